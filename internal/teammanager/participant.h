// Roster entries: one participant of a team conversation, made from a position with a short random
// ID, a display name no one else in the roster has and a random appearance.
//
// NewParticipant reads nothing and cannot fail; the cryptographic random source it draws from
// aborts the process if it ever fails, which the system treats as impossible.
//
// Thread-safety: pure apart from the random source; any thread may call it. Names are unique only
// within the roster passed in: two participants made at once from the same roster may share one.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/conversation.h"

namespace velmar::teammanager {

// The characters of a participant ID's random part: no 0, 1, l or o.
inline constexpr std::string_view kParticipantIDAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";
inline constexpr std::size_t kParticipantIDRandomLength = 6;

// The 136 entries of the name pool, in their fixed order.
std::span<const std::string_view> ParticipantNamePool();
// The eight employee appearances "style-01" ... "style-08".
std::span<const std::string_view> EmployeeAppearances();

// A participant of the position: ID = the trimmed position ID, "-" and six random characters of
// kParticipantIDAlphabet (the six alone for a blank ID); a random name of the pool that no existing
// participant has (trimmed names compared), else the first free "成员N" from 1; a random appearance
// with the gender the appearance manifest gives it; type, title and description = the position's
// ID, name and description; joined at now. EmployeeID, Role and IsLeader are left for the hiring
// or creating caller.
domain::ConversationAgent NewParticipant(const std::vector<domain::ConversationAgent>& existing, base::Time now,
                                         const domain::AgentConfig& position);

}  // namespace velmar::teammanager
