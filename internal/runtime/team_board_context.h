// The short board summary a run shows its agent ahead of the history: the counts of the team's
// board for a team leader, and up to 8 task lines chosen for the viewer's role, with a reminder
// that the whole cards must be read through the board tools.
//
// Thread-safety: reads the employees and the board only; any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/domain/agent_config.h"
#include "internal/store/employee_store.h"
#include "internal/store/team_task_store.h"

namespace velmar::runtime {

inline constexpr size_t kBoardSummaryMaxTasks = 8;

// Empty (no summary) unless the toolbox grants a board tool, an active employee has the agent's
// participant ID (the first in the store's order is the viewer) and both listings succeed. A team
// leader sees every task of the team, the executive assistant the blocked tasks, the tasks in review
// the chairman created and the failed dispatches of every team, anyone else the unclaimed tasks and
// those assigned to or shared with them.
std::string renderTeamBoardContext(const base::Context& ctx, store::EmployeeStore& employees,
                                   store::TeamTaskStore& board, const domain::AgentConfig& agent);

}  // namespace velmar::runtime
