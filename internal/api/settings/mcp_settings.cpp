/*
 * Cleans a posted MCP server list in one pass, building a new list from the entries that have a
 * name.
 */
#include "internal/api/settings/mcp_settings.h"

#include <string>

#include "internal/api/settings/settings_values.h"
#include "internal/base/text.h"

namespace velmar::api::settings {

std::vector<domain::McpServerSettings> normalizeMcpSettings(std::vector<domain::McpServerSettings> servers) {
  std::vector<domain::McpServerSettings> cleaned;
  for (domain::McpServerSettings& server : servers) {
    server.Name = std::string(base::TrimSpace(server.Name));
    if (server.Name.empty()) continue;
    server.Type = std::string(base::TrimSpace(server.Type));
    if (server.Type.empty()) server.Type = "stdio";
    server.Args = cleanStringList(server.Args);
    server.PassEnv = cleanStringList(server.PassEnv);
    // A blank mode, "None" or an unknown word becomes "ask"; the comparison is case-sensitive.
    server.PermissionMode = base::TrimSpace(server.PermissionMode) == "none" ? "none" : "ask";
    // Moving is fine because servers is this function's own copy and the entry is not read again.
    cleaned.push_back(std::move(server));
  }
  return cleaned;
}

}  // namespace velmar::api::settings
