// The checks of the position and team-template saves: both lists are replaced whole, so a save is
// refused at its first bad entry and nothing of it is stored.
//
// Errors: English texts naming the entry (and the Chinese "岗位编号必须是纯数字: <id>"), each of
// kind kInvalidArgument (400).
// Thread-safety: pure functions.
#pragma once

#include <vector>

#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/settings.h"

namespace velmar::api::settings {

// The positions as they are stored: ID, name and appearance trimmed; the ID decimal digits only and
// not repeated; a custom position's prompt files exactly an enabled "AGENTS.md"; every toolbox cut
// to what the user may configure for the role "employee" (roletools::EditableToolbox).
base::Result<std::vector<domain::AgentConfig>> validatePositions(std::vector<domain::AgentConfig> positions);

// The checks that need nothing stored: a default template ID that is not blank
// ("default team template id is required") and at least one template ("at least one Team is
// required").
base::Status checkTeamSettingsShape(const domain::TeamSettings& teams);

// The team section as it is stored (checkTeamSettingsShape first), checked against the stored settings: ID, name, leader type and
// protocol trimmed; a template without a visibility flag takes the stored one of its ID; the
// default template (the body's ID, compared untrimmed) present, not hidden and enabled; each
// template staffed with enabled positions, none twice, its leader among them.
base::Result<domain::TeamSettings> validateTeamTemplates(domain::TeamSettings teams, const domain::Settings& stored);

}  // namespace velmar::api::settings
