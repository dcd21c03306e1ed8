// The MCP settings (GET and PUT /api/settings/mcp) and the recomposition of the agents' tool
// registry that a save, or a change of the plugins, sets off.
#include "internal/api/json_response.h"
#include "internal/api/mcp_settings.h"
#include "internal/api/read_json.h"
#include "internal/api/legacy_routes.h"
#include "internal/api/settings_values.h"
#include "internal/extensions/registry.h"
#include "internal/mcp/load_tools.h"
#include "internal/runtime/runtime.h"
#include "internal/tools/builtins.h"

namespace velmar::api {

void LegacyRoutes::handleCompatMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = store_->GetSettings(r.Context());
  if (!settings) return writeError(w, 500, settings.error());
  writeSettingsSection(w, base::ToJson(settings->MCP));
}

void LegacyRoutes::handleCompatSaveMcpSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  domain::McpSettings req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  const std::vector<domain::McpServerSettings> next = normalizeMcpSettings(std::move(req.Servers));
  // The save and the place in line of its recomposition are taken together, so that of two quick
  // saves the later one's tools are the ones left in the registry.
  uint64_t generation = 0;
  base::Result<domain::Settings> saved = [&] {
    std::lock_guard lock(tool_refresh_mu_);
    auto updated = store_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
      current.MCP.Servers = next;
      return current;
    });
    if (updated) generation = ++tool_refresh_started_;
    return updated;
  }();
  if (!saved) return writeError(w, 500, saved.error());
  recomposeRuntimeTools(r.Context(), saved->MCP.Servers, generation);
  writeSettingsSection(w, base::ToJson(saved->MCP));
}

void LegacyRoutes::refreshRuntimeTools(const base::Context& ctx, const std::vector<domain::McpServerSettings>& servers) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(tool_refresh_mu_);
    generation = ++tool_refresh_started_;
  }
  recomposeRuntimeTools(ctx, servers, generation);
}

void LegacyRoutes::recomposeRuntimeTools(const base::Context& ctx, const std::vector<domain::McpServerSettings>& servers,
                                   uint64_t generation) {
  if (!runtime_) return;
  tools::StaticRegistry next = tools::NewStaticRegistry(tools::Builtins());
  if (runtime_->Extensions()) {
    // The contributors do not change after start-up, where a failure here already ended the
    // program; should one fail now, its layer is left out like a failing MCP layer.
    if (auto contributed = runtime_->Extensions()->Tools()) next = next.With(*contributed);
  }
  // One failing server fails the whole layer; the save still succeeds.
  if (auto loaded = mcp::LoadTools(ctx, servers)) next = next.With(*loaded);
  next = next.With(gateway_tools_);
  std::lock_guard lock(tool_refresh_mu_);
  if (generation < tool_refresh_published_) return;  // a later recomposition has already landed
  tool_refresh_published_ = generation;
  runtime_->ReplaceTools(std::make_shared<const tools::StaticRegistry>(std::move(next)));
}

}  // namespace velmar::api
