// The texts the board sends to agents and the keys of its notices. A keyed notice reaches one agent
// of one conversation at most once per key (the gateway derives its message ID from the key), so
// each key names what makes the notice new: a review per revision submitted, a flow once per parent
// task, a block per time it began, a failed dispatch per attempt.
//
// Times in keys are written in UTC, RFC 3339 with up to nine fraction digits and "Z".
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "internal/domain/team_task.h"

namespace velmar::teamtask::dispatch {

std::string reviewNoticeKey(const domain::TeamTask& task);  // at the task's current revision
std::string flowReadyNoticeKey(const domain::TeamTask& parent);
std::string blockedNoticeKey(const domain::TeamTask& task);         // needs BlockedAt
std::string dispatchFailedNoticeKey(const domain::TeamTask& task);  // needs LastDispatchedAt

// To the assignee, with the revision the task had before the dispatch was marked.
std::string dispatchMessageText(const domain::TeamTask& task);
// To the team leader.
std::string reviewNoticeText(const domain::TeamTask& task);
std::string blockedNoticeText(const domain::TeamTask& task);
std::string dispatchFailedNoticeText(const domain::TeamTask& task);
// To the parent task's assignee.
std::string flowReadyNoticeText(const domain::TeamTask& parent);
// To the executive assistant.
std::string companyBlockedMessageText(const domain::TeamTask& task);

}  // namespace velmar::teamtask::dispatch
