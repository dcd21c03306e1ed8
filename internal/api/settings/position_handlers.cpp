// The positions and team templates of the settings, replaced whole by their saves, with their
// built-in versions for the screens' "restore", and GET /api/tools, the tools a toolbox can name.
#include <vector>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/position_settings.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_payload.h"
#include "internal/api/settings/tool_options.h"
#include "internal/base/json.h"
#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

// Wraps the list in an object under "tools", so the reply is an object and not a bare array.
struct ToolOptionsPayload {
  std::vector<ToolOptionPayload> Tools;
};

constexpr auto JsonFields(std::type_identity<ToolOptionsPayload>) {
  return std::tuple{base::JsonField("tools", &ToolOptionsPayload::Tools)};
}

// Shared by the read, the defaults and the save, so a client gets one shape from all three. The
// inner braces build the AgentSettings around the list.
void writePositions(httpserver::ResponseWriter& w, std::vector<domain::AgentConfig> positions) {
  writeJSON(w, 200, SettingsPayload<domain::AgentSettings>{{std::move(positions)}});
}

void writeTeams(httpserver::ResponseWriter& w, domain::TeamSettings teams) {
  writeJSON(w, 200, SettingsPayload<domain::TeamSettings>{std::move(teams)});
}

}  // namespace

void SettingsRoutes::handleGetAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writePositions(w, std::move(settings->Agents.Items));
}

// Reads no settings and stores nothing: a restore takes effect only when the client sends the list
// back through handlePutAgentSettings.
void SettingsRoutes::handleGetAgentDefaults(httpserver::Request&, httpserver::ResponseWriter& w) {
  writePositions(w, resources::BuiltInAgentConfigs());
}

void SettingsRoutes::handlePutAgentSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The body is a bare AgentSettings, while the reply wraps one in SettingsPayload.
  domain::AgentSettings body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  // Yields the trimmed and normalised list, which is what gets stored. A single bad position
  // rejects the whole save before the update starts.
  auto positions = validatePositions(std::move(body.Items));
  if (!positions) return writeError(w, positions.error());
  auto stored = settings_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    // Replaces the list whole, so a position missing from the body is removed. The list is copied
    // in, which leaves positions intact if the callback runs again.
    current.Agents.Items = *positions;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, stored.error());
  // Answers from the settings the update returned, so the client sees the normalised list and not
  // its own input.
  writePositions(w, std::move(stored->Agents.Items));
}

void SettingsRoutes::handleGetTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeTeams(w, std::move(settings->Teams));
}

void SettingsRoutes::handleGetTeamDefaults(httpserver::Request&, httpserver::ResponseWriter& w) {
  // Sets just the items; the remaining fields of TeamSettings keep their initial values.
  writeTeams(w, {.Items = resources::BuiltInTeamConfigs()});
}

void SettingsRoutes::handlePutTeamSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  domain::TeamSettings body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  // Refuses a body without a default template or teams before the store is read.
  // validateTeamTemplates repeats the test for its own callers.
  if (base::Status shaped = checkTeamSettingsShape(body); !shaped) return writeError(w, shaped.error());
  // Validation needs the stored settings for the enabled positions and for the visibility of
  // existing teams. A team can therefore name a new position only after that position has been
  // saved and enabled.
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  auto teams = validateTeamTemplates(std::move(body), *settings);
  if (!teams) return writeError(w, teams.error());
  auto stored = settings_->UpdateSettings(r.Context(), [&](domain::Settings current) {
    // Replaces the team section whole, default template included, and leaves the positions and
    // other sections as the update found them.
    current.Teams = *teams;
    return base::Result<domain::Settings>(std::move(current));
  });
  if (!stored) return writeError(w, stored.error());
  writeTeams(w, std::move(stored->Teams));
}

void SettingsRoutes::handleListTools(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  // The shared_ptr keeps this registry alive while listToolOptions works on the raw pointer, even
  // if tools_ moves on to another one. Without a tool source the pointer is null and the options
  // are listed without a registry.
  std::shared_ptr<const toolapi::Registry> registry = tools_ ? tools_->Current() : nullptr;
  writeJSON(w, 200, ToolOptionsPayload{listToolOptions(*settings, registry.get())});
}

}  // namespace velmar::api::settings
