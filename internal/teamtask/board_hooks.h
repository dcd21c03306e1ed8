// BoardHooks: what follows a write of a board task, for whoever writes one outside the board's own
// endpoints (the agents' board tools take it when they are constructed). The program's assembly
// hands out the one implementation (teamtask/dispatch/dispatcher.h), which tells the live board
// and the agents who have to act next.
//
// Callers call TeamTaskChanged after every successful write of a task and then, for the reasons
// of dispatch_request.h, DispatchTeamTask with the task as written.
//
// Thread-safety: implementations may be called from any thread, concurrently.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/team_task.h"
#include "internal/teamtask/dispatch_request.h"

namespace velmar::teamtask {

// A dispatch's answer: the task as it now stands, which is the record written last or the task
// given when nothing was written, or has an empty ID when a write failed (the caller keeps the task
// it holds); and how the dispatch went, with a task kept even when it failed (a dispatch marked
// "failed" comes back as written, with the error that failed it).
struct DispatchOutcome {
  domain::TeamTask Task;
  base::Status Status = base::Ok();
};

class BoardHooks {
 public:
  virtual ~BoardHooks() = default;

  // Publishes the written task on the live board, then sends the notices of a blocked task and of
  // a failed dispatch. Never fails.
  virtual void TeamTaskChanged(const base::Context& ctx, const domain::TeamTask& task) = 0;
  // Hands the task to whoever has to act on it next. ErrDependenciesPending and ErrAssigneeBusy
  // in the outcome mean the task waits, not that it failed.
  virtual DispatchOutcome DispatchTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                           const DispatchRequest& request) = 0;
  // Sends text to the task's assignee as a board message, unless the assignee is the actor.
  virtual base::Status NotifyTeamTaskAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                              std::string_view actor_employee_id, std::string_view text) = 0;
};

}  // namespace velmar::teamtask
