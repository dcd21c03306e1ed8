// Dispatcher: the active side of the board. Whenever a task changes it decides who has to act next
// and tells that agent through the messaging gateway: it hands a ready task to its assignee
// (assigning the team leader first when the task has no usable assignee), tells the leader that a
// team task waits for acceptance, tells the assignee of a parent task that all its subtasks are
// accepted, tells the leader about blocked tasks and failed hand-overs, and wakes the executive
// assistant about blocked tasks. At start-up it makes one pass over the whole board.
//
// It never writes a task by itself: every change goes through the board service (its dispatch
// marks, its review and flow marks, the "assign" action), each checked against the revision it
// read, and every write is published (TeamTaskChanged). Routing depends only on the task's status;
// the actor only spares an agent the message about its own change.
//
// Notices that would repeat are keyed (board_notices.h), so that a repeated pass, or two callers
// at once, deliver each at most once. Plain messages (the hand-over, the assistant's wake) are new
// every time; the assistant is not woken by a write it made itself, or an assistant that answers
// each wake by updating the task would wake itself without end.
//
// Ownership: shares the store views, the messenger and the broker with the program; the clock is
// borrowed and must outlive it.
// Errors: dispatch outcomes carry the board service's and the gateway's errors unchanged, plus the
// texts named at each operation; notices that TeamTaskChanged starts fail silently.
// Thread-safety: keeps no state and holds no lock; any number of callers at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/employee.h"
#include "internal/domain/team_task.h"
#include "internal/teamtask/board_hooks.h"
#include "internal/teamtask/dispatch/board_messenger.h"
#include "internal/teamtask/dispatch/team_task_events.h"
#include "internal/teamtask/service.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class TeamTaskStore;
}  // namespace velmar::store

namespace velmar::teamtask::dispatch {

// "主责团队没有可用的负责人或指定 Agent": nobody of the team can take the task.
extern const base::Error ErrNoDispatchTarget;
// "主责团队没有可用的负责人": no team leader can be messaged.
extern const base::Error ErrNoTeamLeader;

struct DispatcherDeps {
  // The board service's views; the employee listing is also where agents are looked up.
  std::shared_ptr<store::TeamTaskStore> Tasks;
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;
  std::shared_ptr<BoardMessenger> Messenger;    // absent: every delivery fails
  std::shared_ptr<TeamTaskEventBroker> Events;  // absent: nothing goes live
  const base::Clock* Clock = nullptr;           // null: base::SystemClock()
};

class Dispatcher final : public BoardHooks {
 public:
  explicit Dispatcher(DispatcherDeps deps);

  // Publishes the task, then, under a context that is never cancelled: for a blocked task the
  // leader's notice (unless the leader blocked it) and the assistant's wake; for a failed dispatch
  // the leader's notice.
  void TeamTaskChanged(const base::Context& ctx, const domain::TeamTask& task) override;
  // By status: "unclaimed" and "in_progress" go to the assignee, "review" to the leader, a
  // "completed" task advances its flow; any other status is left alone.
  DispatchOutcome DispatchTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                   const DispatchRequest& request) override;
  // Errors: "任务已更新，但通知负责人失败: <cause>", "任务已更新，但当前负责人无法接收看板消息".
  base::Status NotifyTeamTaskAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                      std::string_view actor_employee_id, std::string_view text) override;

  // What follows a successful write of the board's endpoints: the task is published and, for
  // "create", "assign", "resume", "retry_dispatch", "reject", "submit" and "accept", dispatched
  // with the action as its reason. Returns the task as it now stands; a dispatch error shows only
  // in the task's dispatch state.
  domain::TeamTask AfterTeamTaskMutation(const base::Context& ctx, std::string_view action,
                                         std::string_view actor_employee_id, const domain::TeamTask& task);

  // The start-up pass, over every task in the board's order: announces reviews not yet announced,
  // blocks and failed hand-overs (keyed, so what was sent before is not sent again), hands out
  // waiting tasks and advances finished flows. Every error is dropped.
  void ResumeTeamTaskFlows(const base::Context& ctx);

 private:
  Service board() const;
  DispatchOutcome dispatchToAssignee(const base::Context& ctx, domain::TeamTask task,
                                     const DispatchRequest& request);
  DispatchOutcome notifyReviewer(const base::Context& ctx, const domain::TeamTask& task,
                                 std::string_view actor_employee_id);
  base::Status advanceFlow(const base::Context& ctx, const domain::TeamTask& completed);
  base::Status notifyFlowReady(const base::Context& ctx, std::string_view parent_id);
  base::Result<bool> assigneeHasActiveTask(const base::Context& ctx, const domain::TeamTask& task);
  // The first active employee of the team with the ID and the role, where given.
  std::optional<domain::Employee> activeTeamEmployee(const base::Context& ctx, std::string_view team_id,
                                                     std::string_view employee_id, std::string_view role);
  base::Status notifyLeader(const base::Context& ctx, const std::string& key, const std::string& text,
                            const domain::TeamTask& task);
  void notifyLeaderOfBlock(const base::Context& ctx, const domain::TeamTask& task);
  void notifyLeaderOfDispatchFailure(const base::Context& ctx, const domain::TeamTask& task);
  void wakeAssistantForBlock(const base::Context& ctx, const domain::TeamTask& task);
  DispatchOutcome markDispatchFailed(const base::Context& ctx, const base::Error& err,
                                     const domain::TeamTask& task);
  base::Status deliver(const base::Context& ctx, const domain::Employee& to, std::string_view content);
  base::Status deliverKeyed(const base::Context& ctx, const domain::Employee& to, std::string_view key,
                            std::string_view content);

  DispatcherDeps deps_;
};

}  // namespace velmar::teamtask::dispatch
