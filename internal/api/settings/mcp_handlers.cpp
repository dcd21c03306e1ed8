// The MCP settings: GET and PUT /api/settings/mcp. A save rebuilds the agents' tool registry with
// the stored servers before it answers, so the next run already has their tools.
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/mcp_settings.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_values.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {

void SettingsRoutes::handleGetMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeSettingsSection(w, base::ToJson(settings->MCP));
}

void SettingsRoutes::handleSaveMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  domain::McpSettings req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  const std::vector<domain::McpServerSettings> next = normalizeMcpSettings(std::move(req.Servers));
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        current.MCP.Servers = next;
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  if (tools_) tools_->Refresh(r.Context());
  writeSettingsSection(w, base::ToJson(saved->MCP));
}

}  // namespace velmar::api::settings
