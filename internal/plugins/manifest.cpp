/*
 * Turns the bytes of plugin.json into a checked Manifest. The JSON is first read into private
 * structs that mirror its nesting, the checks run on those, and only then are the values moved
 * into the flat public type. Reading from disk adds a size limit and ends in the same parser, so
 * both entry points apply the same rules. The first failed check decides the message.
 */
#include "internal/plugins/manifest.h"

#include <fstream>
#include <iterator>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/plugins/package_paths.h"
#include "internal/plugins/plugin_error.h"

namespace velmar::plugins {
namespace {

// The manifest as written; the checks turn it into a Manifest.
struct AuthorSection {
  std::string Name;
};
struct InterfaceSection {
  std::string DisplayName;
  std::string Category;
  std::vector<std::string> Capabilities;
};
struct VelmarSection {
  std::vector<std::string> Platforms;
  std::vector<std::string> Permissions;
  std::string ApprovalMode;
  std::string PublisherKeyID;
};
struct ManifestFile {
  std::string Name;
  std::string Version;
  std::string Description;
  AuthorSection Author;
  std::string Skills;
  std::string MCPServers;
  InterfaceSection Interface;
  VelmarSection Velmar;
};

// Ties JSON keys to members. The type_identity argument carries only the type, so no object is
// needed and the overload is chosen by the struct. A new member is not read until it is also
// listed in its struct's overload.
constexpr auto JsonFields(std::type_identity<AuthorSection>) {
  return std::tuple{base::JsonField("name", &AuthorSection::Name)};
}
constexpr auto JsonFields(std::type_identity<InterfaceSection>) {
  using base::JsonField;
  return std::tuple{JsonField("displayName", &InterfaceSection::DisplayName),
                    JsonField("category", &InterfaceSection::Category),
                    JsonField("capabilities", &InterfaceSection::Capabilities)};
}
// The spelling differs between the two sides: the key is "publisherKeyId", the member
// PublisherKeyID.
constexpr auto JsonFields(std::type_identity<VelmarSection>) {
  using base::JsonField;
  return std::tuple{JsonField("platforms", &VelmarSection::Platforms),
                    JsonField("permissions", &VelmarSection::Permissions),
                    JsonField("approvalMode", &VelmarSection::ApprovalMode),
                    JsonField("publisherKeyId", &VelmarSection::PublisherKeyID)};
}
constexpr auto JsonFields(std::type_identity<ManifestFile>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &ManifestFile::Name),
                    JsonField("version", &ManifestFile::Version),
                    JsonField("description", &ManifestFile::Description),
                    JsonField("author", &ManifestFile::Author),
                    JsonField("skills", &ManifestFile::Skills),
                    JsonField("mcpServers", &ManifestFile::MCPServers),
                    JsonField("interface", &ManifestFile::Interface),
                    JsonField("velmar", &ManifestFile::Velmar)};
}

bool blank(std::string_view text) { return base::TrimSpace(text).empty(); }

}  // namespace

// A display name of "  " gives the ID, and " Notes " gives "Notes". The view points into
// DisplayName, so the result is copied out as a string of its own.
std::string Manifest::ShownName() const {
  const std::string_view shown = base::TrimSpace(DisplayName);
  return shown.empty() ? ID : std::string(shown);
}

bool Manifest::Supports(std::string_view platform) const {
  for (const std::string& p : Platforms) {
    // Only the manifest's entry is trimmed; the argument has to come without surrounding blanks
    // and in the same letter case. " linux " in the manifest matches "linux", while "Linux" does
    // not.
    if (base::TrimSpace(p) == platform) return true;
  }
  return false;
}

base::Result<Manifest> parseManifest(std::string_view bytes) {
  auto parsed = base::ParseJson(bytes);
  ManifestFile file;
  // The order matters: parsed is dereferenced only after it is known to hold a value, and a
  // top-level array or string is refused before the fields are read.
  if (!parsed || !parsed->is_object() || !base::FromJson(*parsed, file)) {
    return base::Fail(packageError("plugin.json 格式无效"));
  }
  auto id = validPluginID(file.Name);
  // From here on the ID is the value validPluginID returned, not the text in file.Name. Version
  // and description only have to be non-blank; they are kept as written, surrounding blanks
  // included.
  if (!id || blank(file.Version) || blank(file.Description)) {
    return base::Fail(packageError("plugin.json 缺少有效的 name、version 或 description"));
  }
  // "plugin-grant" is the one approval mode accepted, compared exactly. For platforms only an
  // empty list is refused here; whether an entry fits is left to Supports.
  if (blank(file.Velmar.PublisherKeyID) || file.Velmar.ApprovalMode != "plugin-grant" ||
      file.Velmar.Platforms.empty()) {
    return base::Fail(packageError("plugin.json 缺少有效的 Velmar 平台、发布者或授权模式"));
  }
  // One of the two is enough. Whether the named skills or server file exist is not looked at here.
  if (blank(file.Skills) && blank(file.MCPServers)) {
    return base::Fail(packageError("插件至少需要一个 Skill 或 MCP server"));
  }
  // The author's name, the display name and the permissions are passed on without a check, so
  // users of a Manifest have to expect them empty.
  return Manifest{.ID = std::move(*id),
                  .Version = std::move(file.Version),
                  .Description = std::move(file.Description),
                  .AuthorName = std::move(file.Author.Name),
                  .Skills = std::move(file.Skills),
                  .MCPServers = std::move(file.MCPServers),
                  .DisplayName = std::move(file.Interface.DisplayName),
                  .Platforms = std::move(file.Velmar.Platforms),
                  .Permissions = std::move(file.Velmar.Permissions),
                  .ApprovalMode = std::move(file.Velmar.ApprovalMode),
                  .PublisherKeyID = std::move(file.Velmar.PublisherKeyID)};
}

base::Result<Manifest> readManifestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::OSError("open", path, errno));
  std::string bytes;
  // One byte more than the limit is asked for, which tells a full file from an oversized one:
  // 1,048,576 bytes pass, while a larger file yields 1,048,577 and is refused.
  bytes.resize(kManifestReadLimit + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets the stream's end and fail flags, which is the normal case
  // here. Only bad() means a real read error, and gcount() gives the length.
  if (in.bad()) return base::Fail(base::OSError("read", path, errno));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kManifestReadLimit) return base::Fail(packageError("插件文件过大"));
  return parseManifest(bytes);
}

}  // namespace velmar::plugins
