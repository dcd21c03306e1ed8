// The board's small value rules, shared by the service's files.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"
#include "internal/domain/team_task.h"

namespace velmar::teamtask {

// A refusal of the board: its text as shown to the user, kind kInvalidArgument.
base::Error refusal(std::string text);

// Empty becomes "normal"; otherwise exactly one of the four priorities (untrimmed, case-sensitive),
// else "任务优先级无效".
base::Result<domain::TeamTaskPriority> normalizePriority(std::string_view priority);
// Without empty entries and repeats, in first-seen order; entries are not trimmed.
std::vector<domain::ID> normalizeIDs(const std::vector<domain::ID>& ids);
// Each entry trimmed, then without empty entries and repeats, in order.
std::vector<std::string> normalizeStrings(const std::vector<std::string>& values);
// An absent time stays absent; a present one becomes a UTC copy.
std::optional<base::Time> cloneTime(const std::optional<base::Time>& time);
// Both absent, or both present at the same instant.
bool sameTime(const std::optional<base::Time>& a, const std::optional<base::Time>& b);
// Unordered equality of two cleaned lists.
bool sameIDSet(const std::vector<domain::ID>& a, const std::vector<domain::ID>& b);
// "unclaimed", "in_progress" or "blocked": the statuses whose definition and dependencies may change.
bool taskDefinitionEditable(const domain::TeamTask& task);
// The employee is the task's assignee or one of its collaborators; an empty ID never is.
bool taskActorParticipates(const domain::TeamTask& task, std::string_view employee_id);

}  // namespace velmar::teamtask
