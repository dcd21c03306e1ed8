/*
 * Normalises and checks posted positions and team templates before the settings handlers store
 * them. Both validators take their input by value, trim it in place and return either the cleaned
 * value or the first error found, so a rejected list is not partly applied. Positions are checked
 * by themselves, whereas teams are checked against stored settings, which supply the enabled
 * positions and the visibility of known teams.
 */
#include "internal/api/settings/position_settings.h"

#include <map>
#include <set>
#include <string>

#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"
#include "internal/roletools/toolbox.h"

namespace velmar::api::settings {
namespace {

constexpr std::string_view kPositionPromptFile = "AGENTS.md";

base::Error invalid(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument); }

// TrimSpace yields a view into value, so a new string is built from it before value is
// overwritten.
void trim(std::string& value) { value = std::string(base::TrimSpace(value)); }

// "007" passes and "12a" does not. An empty string passes too, so validatePositions refuses blank
// IDs first.
bool decimalDigits(std::string_view id) { return id.find_first_not_of("0123456789") == std::string_view::npos; }

// Expects IDs and types already trimmed, since it compares them exactly with the enabled position
// IDs.
base::Status checkTeamStaff(const domain::TeamConfig& team, const std::set<std::string, std::less<>>& enabled) {
  if (team.AgentTypes.empty()) {
    return base::Fail(invalid("Team must contain at least one recruitable Agent type: " + team.ID));
  }
  std::set<std::string, std::less<>> seen;
  for (const domain::TeamAgentConfig& entry : team.AgentTypes) {
    if (entry.Type.empty() || !enabled.contains(entry.Type)) {
      return base::Fail(invalid("unknown Agent type in Team " + team.ID + ": " + entry.Type));
    }
    if (!seen.insert(entry.Type).second) {
      return base::Fail(invalid("duplicate Agent type in Team " + team.ID + ": " + entry.Type));
    }
  }
  // Every type in seen passed the enabled test above, so a leader found there is an enabled
  // position as well.
  if (!seen.contains(team.LeaderAgentType)) {
    return base::Fail(invalid("Team leader Agent type is not recruitable: " + team.LeaderAgentType));
  }
  return base::Ok();
}

}  // namespace

base::Result<std::vector<domain::AgentConfig>> validatePositions(std::vector<domain::AgentConfig> positions) {
  if (positions.empty()) return base::Fail(invalid("at least one Agent is required"));
  std::set<std::string, std::less<>> seen;
  for (domain::AgentConfig& position : positions) {
    trim(position.ID);
    trim(position.Name);
    trim(position.Appearance);
    if (position.ID.empty() || position.Name.empty()) return base::Fail(invalid("Agent id and name are required"));
    if (!decimalDigits(position.ID)) return base::Fail(invalid("岗位编号必须是纯数字: " + position.ID));
    // Compared after trimming, so "7" and " 7" collide; "7" and "07" are different strings and
    // both stay.
    if (!seen.insert(position.ID).second) return base::Fail(invalid("duplicate Agent id: " + position.ID));
    // A position not marked built-in gets exactly one prompt source, whatever was posted; a
    // built-in one keeps the sources it came with.
    if (!position.BuiltIn) position.PromptSources = {{.Path = std::string(kPositionPromptFile), .Enabled = true}};
    const domain::AgentToolboxConfig& box = position.Toolbox;
    // box refers to the toolbox being replaced; the call has finished reading it before the
    // assignment. The employee role is used for each position.
    position.Toolbox = roletools::EditableToolbox(domain::kEmployeeRoleEmployee, box.ToolGroups, box.Tools,
                                                  box.DisabledTools, box.Skills, box.DisabledMCPServers);
  }
  return positions;
}

base::Status checkTeamSettingsShape(const domain::TeamSettings& teams) {
  if (base::TrimSpace(teams.DefaultTeamTemplateID).empty()) {
    return base::Fail(invalid("default team template id is required"));
  }
  if (teams.Items.empty()) return base::Fail(invalid("at least one Team is required"));
  return base::Ok();
}

base::Result<domain::TeamSettings> validateTeamTemplates(domain::TeamSettings teams, const domain::Settings& stored) {
  VELMAR_TRY(checkTeamSettingsShape(teams));
  // Keeps the optional as stored, so "never set" stays distinct from visible or hidden. emplace
  // keeps the first entry if an ID occurs twice.
  std::map<std::string, std::optional<bool>, std::less<>> stored_visibility;
  for (const domain::TeamConfig& team : stored.Teams.Items) stored_visibility.emplace(team.ID, team.UserVisible);
  std::set<std::string, std::less<>> enabled_positions;
  for (const domain::AgentConfig& position : stored.Agents.Items) {
    if (position.Enabled) enabled_positions.insert(position.ID);
  }

  std::set<std::string, std::less<>> seen;
  bool default_found = false;
  for (domain::TeamConfig& team : teams.Items) {
    // Has to come before the visibility lookup and the duplicate check, which both go by the
    // trimmed ID.
    for (std::string* field : {&team.ID, &team.Name, &team.LeaderAgentType, &team.CollaborationProtocol}) trim(*field);
    // A client that leaves visibility out does not reveal a hidden team: the stored value is
    // carried over. A team with a new ID stays unset.
    if (!team.UserVisible.has_value()) {
      if (auto it = stored_visibility.find(team.ID); it != stored_visibility.end()) team.UserVisible = it->second;
    }
    if (team.ID.empty() || team.Name.empty()) return base::Fail(invalid("Team id and name are required"));
    if (!seen.insert(team.ID).second) return base::Fail(invalid("duplicate Team id: " + team.ID));
    if (team.ID == teams.DefaultTeamTemplateID) {
      // True only when the optional holds false; an unset visibility passes.
      if (team.UserVisible == false) {
        return base::Fail(invalid("default team template must be user visible: " + teams.DefaultTeamTemplateID));
      }
      // The default template is switched on even if it was posted as disabled, so the default is a
      // usable team.
      team.Enabled = true;
      default_found = true;
    }
    for (domain::TeamAgentConfig& entry : team.AgentTypes) trim(entry.Type);
    VELMAR_TRY(checkTeamStaff(team, enabled_positions));
  }
  // Reached when no team's trimmed ID equals the default ID, for example a default of "b" with
  // only team "a" posted.
  if (!default_found) {
    return base::Fail(invalid("default team template not found: " + teams.DefaultTeamTemplateID));
  }
  return teams;
}

}  // namespace velmar::api::settings
