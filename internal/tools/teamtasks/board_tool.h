// BoardTool: what the eighteen board tools share. A board tool turns one call of a model into one
// call of the board service (teamtask::Service) for the calling employee, then announces the
// written task and hands it to dispatch through the board hooks, and answers with one result.
//
// The caller is the active employee whose participant ID is the calling agent's ID; the actor it
// acts as takes that employee's team and ID, the team leader's role, and the chairman's authority
// for the executive assistant. The role checks are the tools' own, made on every call whatever the
// toolbox offered.
//
// Ownership: shares the store views and the hooks with the program; the clock is borrowed and
// must outlive the tool.
// Errors: Execute never fails. Every refusal (of the tool's gate, of the arguments, of the board
// service, of a hook) is a result with IsError set carrying the refusal's own text, so that a
// refused call never ends the run; a change saved before a later step failed stays saved.
// Thread-safety: keeps no per-call state; any number of calls at once, the revisions settle
// competing changes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/error.h"
#include "internal/domain/employee.h"
#include "internal/domain/team_task.h"
#include "internal/teamtask/actor.h"
#include "internal/teamtask/board_hooks.h"
#include "internal/teamtask/service.h"
#include "internal/toolapi/tool.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class TeamTaskStore;
}  // namespace velmar::store

namespace velmar::tools::teamtasks {

struct BoardToolDeps {
  // The board service's views; the employee listing is also where the caller is found.
  std::shared_ptr<store::TeamTaskStore> Tasks;
  std::shared_ptr<store::ConversationStore> Conversations;
  std::shared_ptr<store::EmployeeStore> Employees;  // absent: every call answers "看板存储不可用"
  // What follows a write (teamtask/board_hooks.h). Absent: nothing is announced, dispatched or
  // told the assignee, and each of those steps counts as skipped, not failed.
  std::shared_ptr<teamtask::BoardHooks> Hooks;
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

class BoardTool : public toolapi::Tool {
 public:
  explicit BoardTool(BoardToolDeps deps) : deps_(std::move(deps)) {}

 protected:
  // The calling employee and the actor it acts as.
  struct Caller {
    teamtask::TeamTaskActor Actor;
    domain::Employee Employee;
    bool IsAssistant() const { return Employee.Role == domain::kEmployeeRoleExecutiveAssistant; }
    bool IsLeader() const { return Employee.Role == domain::kEmployeeRoleTeamLeader; }
  };
  // The task after the dispatch step, whether the hand-over started, and the failure of the step
  // (waiting for dependencies or for a busy assignee is no failure).
  struct DispatchStep {
    domain::TeamTask Task;
    bool Started = false;
    std::optional<base::Error> Failure;
  };

  // "看板存储不可用" without the employee view, "无法识别当前 Agent 的员工档案" without an active
  // employee record for the agent; the store's listing error unchanged.
  base::Result<Caller> teamTaskActorScope(const base::Context& ctx, const toolapi::Execution& execution) const;
  // The board service for this call.
  teamtask::Service board() const;
  void announce(const base::Context& ctx, const domain::TeamTask& task) const;
  DispatchStep dispatch(const base::Context& ctx, const domain::TeamTask& task, std::string_view reason,
                        const teamtask::TeamTaskActor& actor) const;
  // Sends text to the task's assignee when it has one; the hook's error, if any.
  std::optional<base::Error> notifyAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                            const teamtask::TeamTaskActor& actor, std::string_view text) const;

  // One status action for an actor past its tool's gate: the action, the announcement, the
  // dispatch step for the actions that hand work on, and "看板已更新：…" or, when the dispatch
  // failed, "任务已更新，但派发失败：…" as an error.
  domain::ToolResult executeTeamTaskAction(const base::Context& ctx, const teamtask::TeamTaskActor& actor,
                                           const toolapi::Execution& execution, std::string_view action) const;
  // The gate of claim, submit and block: any identified employee but the executive assistant.
  domain::ToolResult executeMemberTeamTaskAction(const base::Context& ctx, std::string_view action,
                                                 const toolapi::Execution& execution) const;
  // The gate of the managing status actions: a team leader, or the executive assistant when the
  // action admits it.
  domain::ToolResult executeManagerTeamTaskAction(const base::Context& ctx, std::string_view action,
                                                  bool admits_assistant,
                                                  const toolapi::Execution& execution) const;
  // A new task in team_id (empty: the actor's own team), announced and dispatched.
  domain::ToolResult executeTeamTaskCreate(const base::Context& ctx, const teamtask::TeamTaskActor& actor,
                                           const toolapi::Execution& execution, std::string_view team_id) const;

  static domain::ToolResult refusal(const toolapi::Execution& execution, std::string text);

  BoardToolDeps deps_;
};

}  // namespace velmar::tools::teamtasks
