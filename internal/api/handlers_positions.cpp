// The positions and team templates of the settings, replaced whole by their saves, with their
// built-in versions for the screens' "restore", and GET /api/tools, the tools a toolbox can name.
#include <vector>

#include "internal/api/json_response.h"
#include "internal/api/position_settings.h"
#include "internal/api/read_json.h"
#include "internal/api/legacy_routes.h"
#include "internal/api/settings_payload.h"
#include "internal/api/tool_options.h"
#include "internal/base/json.h"
#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"
#include "internal/runtime/runtime.h"

namespace velmar::api {
namespace {

// The answer of GET /api/tools. The list sits under a "tools" key instead of being the bare
// top-level value.
struct ToolOptionsPayload {
  std::vector<ToolOptionPayload> Tools;
};

constexpr auto JsonFields(std::type_identity<ToolOptionsPayload>) {
  return std::tuple{base::JsonField("tools", &ToolOptionsPayload::Tools)};
}

// The load, the defaults and the save all answer through here, so a screen can read the three with
// the same code. The inner braces build the AgentSettings around the list, the outer ones the
// payload around that.
void writePositions(httpserver::ResponseWriter& w, std::vector<domain::AgentConfig> positions) {
  writeJSON(w, 200, SettingsPayload<domain::AgentSettings>{{std::move(positions)}});
}

void writeTeams(httpserver::ResponseWriter& w, domain::TeamSettings teams) {
  writeJSON(w, 200, SettingsPayload<domain::TeamSettings>{std::move(teams)});
}

}  // namespace

void LegacyRoutes::handleGetAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = store_->GetSettings(r.Context());
  if (!settings) return writeError(w, 500, settings.error());
  writePositions(w, std::move(settings->Agents.Items));
}

void LegacyRoutes::handleGetAgentDefaults(httpserver::Request&, httpserver::ResponseWriter& w) {
  // Needs neither the store nor a body and changes nothing: a restored list takes effect only once
  // it comes back through the PUT.
  writePositions(w, resources::BuiltInAgentConfigs());
}

void LegacyRoutes::handlePutAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  domain::AgentSettings body;
  // A body that cannot be read is answered with the status readJSON's error carries, while a
  // readable body with bad positions gets 400 below.
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  auto positions = validatePositions(std::move(body.Items));
  if (!positions) return writeError(w, 400, positions.error());
  // The updater starts from the settings the store hands it and replaces only the positions, so
  // the other sections keep their current values. Capturing by reference is fine because the
  // result is back before positions goes out of scope.
  auto stored = store_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    // Copied, not moved, so the validated list stays whole and the updater gives the same result
    // however often it is called.
    current.Agents.Items = *positions;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, 500, stored.error());
  writePositions(w, std::move(stored->Agents.Items));
}

void LegacyRoutes::handleGetTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = store_->GetSettings(r.Context());
  if (!settings) return writeError(w, 500, settings.error());
  writeTeams(w, std::move(settings->Teams));
}

void LegacyRoutes::handleGetTeamDefaults(httpserver::Request&, httpserver::ResponseWriter& w) {
  writeTeams(w, {.Items = resources::BuiltInTeamConfigs()});
}

void LegacyRoutes::handlePutTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  domain::TeamSettings body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  // The shape is checked on the body alone, before the store is touched, so a malformed save costs
  // no read of the settings.
  if (base::Status shaped = checkTeamSettingsShape(body); !shaped) return writeError(w, 400, shaped.error());
  auto settings = store_->GetSettings(r.Context());
  if (!settings) return writeError(w, 500, settings.error());
  // Validation takes the whole settings besides the body, hence the read just before it. Only the
  // validated result goes into the store, and the answer is built from what the store gives back.
  auto teams = validateTeamTemplates(std::move(body), *settings);
  if (!teams) return writeError(w, 400, teams.error());
  auto stored = store_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    current.Teams = *teams;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, 500, stored.error());
  writeTeams(w, std::move(stored->Teams));
}

void LegacyRoutes::handleListTools(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = store_->GetSettings(r.Context());
  if (!settings) return writeError(w, 500, settings.error());
  // The shared pointer keeps this registry alive until the list is built, even if a recomposition
  // replaces the runtime's tools meanwhile. Without a runtime, listToolOptions is given null and
  // works from the settings.
  std::shared_ptr<const tools::Registry> registry = runtime_ ? runtime_->Tools() : nullptr;
  writeJSON(w, 200, ToolOptionsPayload{listToolOptions(*settings, registry.get())});
}

}  // namespace velmar::api
