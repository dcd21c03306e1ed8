// A plugin's MCP server file (by default ".mcp.json" at its root) turned into MCP server records
// that run the plugin's own programs, isolated from the program's environment.
//
// Each record is named "<plugin ID>__<server key>", its command is an executable file inside the
// plugin folder, its working folder inside it too, and its environment is exactly the definition's
// "env" plus PLUGIN_ROOT (the plugin folder) and PLUGIN_DATA (the plugin's data folder, created
// 0700), which win over "env". Thread-safety: functions over the file system; no shared state.
#pragma once

#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/plugins/manifest.h"

namespace velmar::plugins {

// Where one plugin lives while its servers are read.
struct PluginFolders {
  std::string Root;  // the plugin folder (installed or being inspected)
  std::string Data;  // its data folder
};

// The server records in ascending order of their keys, or the first error; an empty list when the
// manifest names no file and ".mcp.json" does not exist.
base::Result<std::vector<domain::McpServerSettings>> readMCPSettings(const PluginFolders& folders,
                                                                     const Manifest& manifest);

// path (one leading "./" removed, trimmed) joined to folder and cleaned; "路径越界" unless it lies
// inside folder. An absolute path is joined like a relative one.
base::Result<std::string> resolvePluginPath(const std::string& folder, std::string_view path);
// Whether path is folder or lies below it (both cleaned, absolute or both relative).
bool pathInside(const std::string& folder, const std::string& path);

}  // namespace velmar::plugins
