/*
 * Builds a team from a template in stages that callers chain: Resolve picks the template,
 * ConversationTeamFromConfig checks it against the positions and normalises it, and
 * InitialParticipants expands the normalised team into roster entries. The stages share just the
 * settings pointer and hand their results on by value. Positions are looked up again for the
 * roster, so one disabled after the conversion still makes that stage fail.
 */
#include "internal/teammanager/manager.h"

#include <algorithm>
#include <set>
#include <string>

#include "internal/agentmanager/manager.h"
#include "internal/base/text.h"
#include "internal/store/errors.h"
#include "internal/store/settings_store.h"
#include "internal/teammanager/participant.h"

namespace velmar::teammanager {
namespace {

// A template that the current positions cannot staff. Invalid argument: whoever names the template
// asks for a team that cannot be made, as team creation has always answered it.
base::Error unstaffable(std::string text) {
  return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument);
}

// The position types of a starting roster, in roster order.
std::vector<std::string> initialAgentTypes(const domain::ConversationTeam& team) {
  std::vector<std::string> types;
  const std::string leader(base::TrimSpace(team.LeaderAgentType));
  // The leader goes in first, whether or not its own entry auto-joins.
  if (!leader.empty()) types.push_back(leader);
  for (const domain::TeamAgentConfig& entry : team.AgentTypes) {
    const std::string type(base::TrimSpace(entry.Type));
    if (type.empty() || !entry.AutoJoin) continue;
    int64_t count = std::max<int64_t>(entry.InitialCount, 1);
    // The leader's own entry already has one place filled by the push above. With leader "002" and
    // InitialCount 3 the loop adds two more, three in all; with InitialCount 0 the count becomes
    // 1, then 0, and nothing is added.
    if (type == leader) --count;
    for (int64_t i = 0; i < count; ++i) types.push_back(type);
  }
  return types;
}

}  // namespace

base::Result<domain::Settings> Manager::settings(const base::Context& ctx) const {
  if (settings_ == nullptr) return base::Fail(base::Error::New("missing store", base::ErrorKind::kInternal));
  return settings_->GetSettings(ctx);
}

base::Result<domain::TeamConfig> Manager::Resolve(const base::Context& ctx, std::string_view template_id) const {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings current, settings(ctx));
  std::string id(base::TrimSpace(template_id));
  if (id.empty()) id = base::TrimSpace(current.Teams.DefaultTeamTemplateID);
  for (domain::TeamConfig& config : current.Teams.Items) {
    // A disabled template with the same ID does not end the search. The move takes the template
    // out of the local settings copy; returning the reference plainly would copy it.
    if (config.ID == id && config.Enabled) return std::move(config);
  }
  return base::Fail(store::ErrNotFound);
}

base::Result<domain::ConversationTeam> Manager::ConversationTeamFromConfig(const base::Context& ctx,
                                                                           const domain::TeamConfig& config) const {
  if (base::TrimSpace(config.ID).empty()) {
    return base::Fail(base::Error::New("team template id is required", base::ErrorKind::kInvalidArgument));
  }
  const agentmanager::Manager positions(settings_);
  std::vector<domain::TeamAgentConfig> kept;
  std::set<std::string, std::less<>> seen;
  for (const domain::TeamAgentConfig& entry : config.AgentTypes) {
    std::string type(base::TrimSpace(entry.Type));
    // The insert both tests and records the type, so a repeat is skipped before its position is
    // looked up a second time.
    if (type.empty() || !seen.insert(type).second) continue;
    // The lookup serves as a check: the position found is dropped, and a failure is replaced by a
    // text naming the template and the type.
    if (!positions.FindEnabled(ctx, type)) {
      return base::Fail(unstaffable("unknown Agent type in team " + config.ID + ": " + type));
    }
    kept.push_back({.Type = std::move(type),
                    .MaxCount = entry.MaxCount,
                    .InitialCount = entry.InitialCount,
                    .AutoJoin = entry.AutoJoin});
  }
  // Must come before the leader fallback, which reads kept.front().
  if (kept.empty()) return base::Fail(unstaffable("team has no enabled Agent: " + config.ID));
  std::string leader(base::TrimSpace(config.LeaderAgentType));
  if (leader.empty()) leader = kept.front().Type;
  // Every type in seen also has an entry in kept, because a failed lookup has returned by now; a
  // leader found here is therefore staffed.
  if (!seen.contains(leader)) {
    return base::Fail(unstaffable("team leader Agent type is not recruitable: " + leader));
  }
  return domain::ConversationTeam{
      .TeamTemplateID = config.ID,
      .Name = config.Name,
      .Description = config.Description,
      .CollaborationProtocol = config.CollaborationProtocol,
      .LeaderAgentType = std::move(leader),
      .AgentTypes = std::move(kept),
  };
}

base::Result<std::vector<domain::ConversationAgent>> Manager::InitialParticipants(
    const base::Context& ctx, base::Time now, const domain::ConversationTeam& team) const {
  const std::vector<std::string> types = initialAgentTypes(team);
  // Reached when the leader type is blank and no entry with a type auto-joins.
  if (types.empty()) return base::Fail(unstaffable("team has no leader Agent: " + team.TeamTemplateID));
  const agentmanager::Manager positions(settings_);
  const std::string_view leader = base::TrimSpace(team.LeaderAgentType);
  std::vector<domain::ConversationAgent> roster;
  bool leader_chosen = false;
  for (const std::string& type : types) {
    // One failed lookup ends the whole call, so no partial roster is returned.
    VELMAR_ASSIGN_OR_RETURN(const domain::AgentConfig position, positions.FindEnabled(ctx, type));
    // The roster built so far is passed in so that the new name differs from those already given.
    domain::ConversationAgent participant = NewParticipant(roster, now, position);
    // The flag keeps later participants of the leader's type ordinary members.
    if (!leader_chosen && participant.Type == leader) {
      participant.IsLeader = true;
      leader_chosen = true;
    }
    roster.push_back(std::move(participant));
  }
  return roster;
}

}  // namespace velmar::teammanager
