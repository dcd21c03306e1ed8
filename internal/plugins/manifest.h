// The plugin manifest (".codex-plugin/plugin.json" at the package root) and its checks.
// Thread-safety: plain values and pure functions (readManifestFile reads one file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::plugins {

struct Manifest {
  std::string ID;  // "name" trimmed, which the plugin ID rule accepted
  std::string Version;
  std::string Description;
  std::string AuthorName;
  std::string Skills;      // only its being non-blank counts
  std::string MCPServers;  // the server file's path inside the package; blank: ".mcp.json"
  std::string DisplayName;
  std::vector<std::string> Platforms;
  std::vector<std::string> Permissions;
  std::string ApprovalMode;
  std::string PublisherKeyID;  // as written

  // The trimmed display name, or the ID when it is blank.
  std::string ShownName() const;
  // Whether one trimmed platform is platform.
  bool Supports(std::string_view platform) const;
};

// The manifest's size limit, for reading it from a package or a folder.
inline constexpr size_t kManifestReadLimit = 1'048'576;

// Parses and checks, in this order: the JSON shape ("plugin.json 格式无效"); name, version and
// description ("plugin.json 缺少有效的 name、version 或 description"); the "velmar" section
// ("plugin.json 缺少有效的 Velmar 平台、发布者或授权模式"); skills or servers
// ("插件至少需要一个 Skill 或 MCP server").
base::Result<Manifest> parseManifest(std::string_view bytes);

// An installed plugin's manifest file, read (the system's error when it cannot be) and parsed.
base::Result<Manifest> readManifestFile(const std::string& path);

}  // namespace velmar::plugins
