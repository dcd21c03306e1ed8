// The team manager: turns a team template of the settings into the team a conversation carries and
// into a new team's starting roster.
//
// Manager holds only the settings and keeps nothing between calls: every operation reads the settings
// afresh, so a change of the templates or positions counts from the next call. Build it where it is
// needed.
//
// Errors: Resolve fails with "missing store" (internal) without the settings and with
// store::ErrNotFound itself (unwrapped, for identity tests) when no enabled template has the ID.
// Conversion and roster failures are the English texts below, invalid argument (the template names
// no team the positions can staff, or has a blank ID); a position lookup failure inside
// InitialParticipants is passed on unchanged (without the settings, "missing store").
//
// Thread-safety: a Manager may be used from any number of threads at once.
#pragma once

#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/settings.h"
#include "internal/domain/team_config.h"

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::teammanager {

class Manager {
 public:
  // settings may be null; it is not owned and must outlive the Manager.
  explicit Manager(store::SettingsReader* settings) : settings_(settings) {}

  // The first template of the settings, in stored order, whose ID equals the trimmed ID exactly and
  // that is enabled (hidden ones included); a blank ID means the settings' default template.
  base::Result<domain::TeamConfig> Resolve(const base::Context& ctx, std::string_view template_id) const;

  // The team of the template: its ID, name, description and protocol, its staff entries with blank
  // and repeated types dropped (the first entry of a type wins, trimmed), and its leader type (the
  // trimmed leaderAgentType, or the first entry's type). Fails with "team template id is required",
  // "unknown Agent type in team <id>: <type>" (an entry whose position is missing or disabled),
  // "team has no enabled Agent: <id>" or "team leader Agent type is not recruitable: <type>".
  base::Result<domain::ConversationTeam> ConversationTeamFromConfig(const base::Context& ctx,
                                                                    const domain::TeamConfig& config) const;

  // The starting roster: the leader first, then for every auto-joining entry initialCount (at least
  // one) participants of its position, one fewer for the leader's own entry; the first of the
  // leader's type is the leader. Made with NewParticipant, so names are unique within the roster.
  // Fails with "team has no leader Agent: <template id>" when the list is empty.
  base::Result<std::vector<domain::ConversationAgent>> InitialParticipants(const base::Context& ctx, base::Time now,
                                                                           const domain::ConversationTeam& team) const;

 private:
  base::Result<domain::Settings> settings(const base::Context& ctx) const;

  store::SettingsReader* settings_;  // not owned; may be null
};

}  // namespace velmar::teammanager
