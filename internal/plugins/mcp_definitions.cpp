/*
 * Reads a plugin's server file and builds one settings record for each definition in it. The
 * file's path comes from the manifest or the default name, the JSON becomes a map ordered by key,
 * and each entry is checked and converted in turn. Paths named by the plugin pass through one
 * resolver that confines them to the plugin folder by their text alone. The first invalid entry
 * fails the whole call, so no partial list is returned; a data folder made for an earlier entry
 * stays.
 */
#include "internal/plugins/mcp_definitions.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/plugins/plugin_error.h"

namespace velmar::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultServerFile = ".mcp.json";
constexpr size_t kServerFileReadLimit = 67'108'864;

// One definition as written. Command and URL may both be set, but a record needs at least one of
// them.
struct ServerDefinition {
  std::string Type;
  std::string Command;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Env;
  std::vector<std::string> EnvVars;  // read and not used
  std::string URL;
  std::map<std::string, std::string> Headers;
  std::string Cwd;
};

constexpr auto JsonFields(std::type_identity<ServerDefinition>) {
  using base::JsonField;
  return std::tuple{
      JsonField("type", &ServerDefinition::Type),        JsonField("command", &ServerDefinition::Command),
      JsonField("args", &ServerDefinition::Args),        JsonField("env", &ServerDefinition::Env),
      JsonField("env_vars", &ServerDefinition::EnvVars), JsonField("url", &ServerDefinition::URL),
      JsonField("headers", &ServerDefinition::Headers),  JsonField("cwd", &ServerDefinition::Cwd)};
}

base::Result<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::OSError("open", path, errno));
  // The buffer is allocated at its full size, just over 64 MiB, however small the file is. Its
  // extra byte reveals a file beyond the limit.
  std::string bytes(kServerFileReadLimit + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return base::Fail(base::OSError("read", path, errno));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kServerFileReadLimit) return base::Fail(base::Error::New("file too large"));
  return bytes;
}

// The server definitions by key (in ascending key order), or nullopt when the text is no object of
// the file's shape.
std::optional<std::map<std::string, base::Json>> serverDefinitions(std::string_view text) {
  auto parsed = base::ParseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::Json* servers = &*parsed;
  // Two layouts are accepted: {"mcpServers": {"a": {...}}} and the bare {"a": {...}} both give the
  // key "a". The pointer refers into parsed, which therefore has to live until the copy below is
  // done.
  if (auto it = parsed->find("mcpServers"); it != parsed->end() && !it->is_null()) servers = &*it;
  if (!servers->is_object()) return std::nullopt;
  std::map<std::string, base::Json> out;
  for (auto it = servers->begin(); it != servers->end(); ++it) out[it.key()] = it.value();
  return out;
}

// Looked at without following a symbolic link: a regular file with an execute bit.
bool executableFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // An execute bit of the owner, group or others is enough: 0644 & 0111 is 0, 0744 & 0111 is not.
  return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The folder and its missing parents, each new one 0700; the folder itself made 0700 in any case.
base::Status makePrivateFolder(const std::string& path) {
  fs::path partial;
  for (const fs::path& part : fs::path(path)) {
    partial /= part;
    // EEXIST is the usual answer for the parents that are already there; their modes stay as they
    // are.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return base::Fail(base::OSError("mkdir", partial, errno));
  }
  // mkdir leaves an existing folder's mode alone and its mode is reduced by the umask, so the last
  // folder gets its mode set explicitly.
  if (::chmod(path.c_str(), 0700) != 0) return base::Fail(base::OSError("chmod", path, errno));
  return base::Ok();
}

base::Result<domain::McpServerSettings> serverRecord(const PluginFolders& folders,
                                                     const std::string& plugin_id, const std::string& key,
                                                     const base::Json& value) {
  ServerDefinition definition;
  if (!base::FromJson(value, definition)) return base::Fail(packageError("MCP " + key + " 配置无效"));
  domain::McpServerSettings server{.Name = plugin_id + "__" + key, .Enabled = true, .RestrictEnv = true};
  if (!base::TrimSpace(definition.Command).empty()) {
    const std::string command = base::ReplaceAll(base::TrimSpace(definition.Command), "\\", "/");
    // The "./" is required, so a bare name such as "node", which would be looked up on the search
    // path, is refused. Backslashes were turned into slashes first, so ".\bin\run" is read as
    // "./bin/run".
    if (command.starts_with('/') || !command.starts_with("./")) {
      return base::Fail(packageError("插件 MCP 命令必须位于插件目录内"));
    }
    auto resolved = resolvePluginPath(folders.Root, command);
    if (!resolved) return base::Fail(packageError("插件 MCP 命令路径无效"));
    if (!executableFile(*resolved)) return base::Fail(packageError("插件 MCP 命令不可执行"));
    server.Command = std::move(*resolved);
  }
  server.URL = std::string(base::TrimSpace(definition.URL));
  if (server.Command.empty() && server.URL.empty())
    return base::Fail(packageError("插件 MCP " + key + " 缺少可用连接"));
  // A type in the definition is taken as written. Otherwise a URL decides for "http", even when
  // there is a command as well.
  server.Type = definition.Type.empty() ? (server.URL.empty() ? "stdio" : "http") : definition.Type;
  server.Cwd = folders.Root;
  if (!base::TrimSpace(definition.Cwd).empty()) {
    auto cwd = resolvePluginPath(folders.Root, definition.Cwd);
    if (!cwd) return base::Fail(packageError("插件 MCP 工作目录无效"));
    server.Cwd = std::move(*cwd);
  }
  // Comes after the checks, so a definition that is refused does not create the data folder
  // itself.
  VELMAR_TRY(makePrivateFolder(folders.Data));
  server.Args = std::move(definition.Args);
  // Assigned after the definition was read, so these replace entries of the same name. The map
  // then yields the variables in name order.
  definition.Env["PLUGIN_ROOT"] = folders.Root;
  definition.Env["PLUGIN_DATA"] = folders.Data;
  for (auto& [name, env_value] : definition.Env) server.Env.push_back({name, std::move(env_value)});
  for (auto& [name, header] : definition.Headers) server.Headers.push_back({name, std::move(header)});
  return server;
}

}  // namespace

bool pathInside(const std::string& folder, const std::string& path) {
  // Purely textual: for folder "/p/a", the path "/p/a/x" gives "x", "/p/a" itself gives "." and
  // "/p/b" gives "../b". An empty result means the two cannot be related, such as one absolute and
  // one relative path.
  const fs::path relative = fs::path(path).lexically_relative(folder);
  if (relative.empty()) return false;
  auto first = relative.begin();
  // The whole first component is compared, so a file named "..x" still counts as inside.
  return first == relative.end() || *first != "..";
}

base::Result<std::string> resolvePluginPath(const std::string& folder, std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  // Leading slashes have to go, because joining an absolute path with fs::path would replace the
  // folder instead of extending it.
  std::string relative(base::TrimSpace(path));
  while (relative.starts_with('/')) relative.erase(0, 1);
  // Normalising comes before the check, so ".." parts are already resolved: with "/p/a",
  // "bin/../x" becomes "/p/a/x" and passes, "../b" becomes "/p/b" and fails. Symbolic links are
  // not resolved. An empty path yields the folder itself, whose trailing slash is cut below.
  const std::string joined = (fs::path(folder) / relative).lexically_normal().string();
  std::string cleaned =
      joined.size() > 1 && joined.ends_with('/') ? joined.substr(0, joined.size() - 1) : joined;
  if (!pathInside(fs::path(folder).lexically_normal().string(), cleaned))
    return base::Fail(base::Error::New("路径越界"));
  return cleaned;
}

base::Result<std::vector<domain::McpServerSettings>> readMCPSettings(const PluginFolders& folders,
                                                                     const Manifest& manifest) {
  std::string file(base::TrimSpace(manifest.MCPServers));
  if (file.empty()) {
    std::error_code ec;
    // Only the default file may be missing. A file the manifest names explicitly has to be
    // readable, or the call fails further down.
    if (!fs::exists(fs::path(folders.Root) / kDefaultServerFile, ec))
      return std::vector<domain::McpServerSettings>{};
    file = kDefaultServerFile;
  }
  auto path = resolvePluginPath(folders.Root, file);
  if (!path) return base::Fail(packageError("插件 MCP 配置路径无效"));
  auto text = readSmallFile(*path);
  if (!text) return base::Fail(packageError("插件 MCP 配置不可用"));
  auto definitions = serverDefinitions(*text);
  if (!definitions) return base::Fail(packageError(".mcp.json 格式无效"));
  std::vector<domain::McpServerSettings> servers;
  for (const auto& [key, value] : *definitions) {
    VELMAR_ASSIGN_OR_RETURN(auto server, serverRecord(folders, manifest.ID, key, value));
    servers.push_back(std::move(server));
  }
  return servers;
}

}  // namespace velmar::plugins
