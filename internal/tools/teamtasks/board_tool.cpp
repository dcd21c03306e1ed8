/*
 * Carries a tool call through to the board and turns whatever comes back into one tool result. A
 * status action enters at one of the two gates, which look up the calling employee, test its role
 * and pass the actor to executeTeamTaskAction; creation receives its actor from the caller. Both
 * paths then keep one order: read the arguments, write through a service built for this call,
 * announce the written task, dispatch it where that applies, word the answer. Because the write
 * comes first, a failed dispatch is reported as an error while the change is kept. The shared
 * state is deps_, which these methods only read.
 */
#include "internal/tools/teamtasks/board_tool.h"

#include <string>
#include <vector>

#include "internal/base/text.h"
#include "internal/store/employee_store.h"
#include "internal/teamtask/errors.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/teamtasks/board_arguments.h"

namespace velmar::tools::teamtasks {
namespace {

// The actions after which the task is handed on, each its own dispatch reason.
bool dispatchesAfter(std::string_view action) {
  for (std::string_view reason :
       {teamtask::kReasonAssign, teamtask::kReasonSubmit, teamtask::kReasonAccept, teamtask::kReasonReject,
        teamtask::kReasonResume, teamtask::kReasonRetryDispatch}) {
    // The matched name is also what executeTeamTaskAction passes to dispatch as the reason, so the
    // action strings and these constants must stay equal.
    if (action == reason) return true;
  }
  return false;
}

}  // namespace

domain::ToolResult BoardTool::refusal(const toolapi::Execution& execution, std::string text) {
  return toolapi::callResult(execution.Call, std::move(text), true);
}

teamtask::Service BoardTool::board() const {
  // A new service per call keeps the tool free of state between calls.
  return teamtask::Service(deps_.Tasks, deps_.Conversations, deps_.Employees,
                           deps_.Clock ? *deps_.Clock : base::SystemClock());
}

base::Result<BoardTool::Caller> BoardTool::teamTaskActorScope(const base::Context& ctx,
                                                              const toolapi::Execution& execution) const {
  // Must precede the listing, which dereferences the pointer.
  if (!deps_.Employees) return base::Fail(base::Error::New("看板存储不可用", base::ErrorKind::kUnavailable));
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Employee> employees, deps_.Employees->ListEmployees(ctx));
  // The first match wins, so two active employees with the same participant ID would be told apart
  // only by listing order. The loop variable is not const because the match is moved out below.
  for (domain::Employee& employee : employees) {
    if (employee.Status != domain::kEmployeeStatusActive || employee.ParticipantID != execution.AgentConfig.ID) {
      continue;
    }
    // Braced initializers run in order, so Actor copies its fields out of employee before Employee
    // moves the record away. Swapping these two members of Caller would fill the actor from a
    // moved-from record.
    Caller caller{.Actor = {.TeamID = employee.TeamID,
                            .IsChairman = employee.Role == domain::kEmployeeRoleExecutiveAssistant,
                            .IsLeader = employee.Role == domain::kEmployeeRoleTeamLeader,
                            .EmployeeID = employee.ID},
                  .Employee = std::move(employee)};
    return caller;
  }
  return base::Fail(base::Error::New("无法识别当前 Agent 的员工档案", base::ErrorKind::kNotFound));
}

void BoardTool::announce(const base::Context& ctx, const domain::TeamTask& task) const {
  if (deps_.Hooks) deps_.Hooks->TeamTaskChanged(ctx, task);
}

BoardTool::DispatchStep BoardTool::dispatch(const base::Context& ctx, const domain::TeamTask& task,
                                            std::string_view reason,
                                            const teamtask::TeamTaskActor& actor) const {
  // Starting from the given task means that a caller always has a task to report, even when there
  // are no hooks to run.
  DispatchStep step{.Task = task};
  if (!deps_.Hooks) return step;
  teamtask::DispatchOutcome outcome = deps_.Hooks->DispatchTeamTask(
      ctx, task, {.Reason = std::string(reason), .ActorEmployeeID = actor.EmployeeID});
  // An empty ID means that the hook handed back no task, and the given one stays. Otherwise the
  // returned record wins, also on failure, so the answer quotes the revision the dispatch left
  // behind.
  if (!outcome.Task.ID.empty()) step.Task = std::move(outcome.Task);
  if (!outcome.Status) {
    const base::Error& err = outcome.Status.error();
    // Work that waits for its upstream tasks or for a free assignee has not failed.
    if (!base::Is(err, teamtask::ErrDependenciesPending) && !base::Is(err, teamtask::ErrAssigneeBusy)) {
      step.Failure = err;
    }
    return step;
  }
  // A successful status alone does not count as started; the task's own dispatch status decides.
  step.Started = step.Task.DispatchStatus == domain::kDispatchStarted;
  return step;
}

std::optional<base::Error> BoardTool::notifyAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                                     const teamtask::TeamTaskActor& actor,
                                                     std::string_view text) const {
  // A skipped notice and a delivered one both return nullopt, so callers cannot tell them apart.
  if (!deps_.Hooks || task.AssigneeEmployeeID.empty()) return std::nullopt;
  base::Status sent = deps_.Hooks->NotifyTeamTaskAssignee(ctx, task, actor.EmployeeID, text);
  if (!sent) return sent.error();
  return std::nullopt;
}

domain::ToolResult BoardTool::executeTeamTaskAction(const base::Context& ctx,
                                                    const teamtask::TeamTaskActor& actor,
                                                    const toolapi::Execution& execution,
                                                    std::string_view action) const {
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  // Every field is read whatever the action is; judging which ones matter is left to the service.
  // IDs are trimmed, while free text goes on as the model wrote it. A missing expected_revision
  // reads as 0.
  const teamtask::TeamTaskActionInput input{
      .Action = std::string(action),
      .ExpectedRevision = toolapi::integerArg(args, "expected_revision"),
      .AssigneeEmployeeID = trimmedArg(args, {"assignee_employee_id", "assigneeEmployeeId"}),
      .ResultSummary = toolapi::stringArgAny(args, {"result_summary", "resultSummary"}),
      .VerificationEvidence = toolapi::stringSliceArg(args, "verification_evidence"),
      .Blocker = toolapi::stringArgAny(args, {"blocker"}),
      .Feedback = toolapi::stringArgAny(args, {"feedback"}),
      .CancelReason = toolapi::stringArgAny(args, {"reason"})};
  auto acted = board().Action(ctx, actor, trimmedArg(args, {"id"}), input);
  if (!acted) return refusal(execution, acted.error().Text());
  // Announced before the move on the next line empties acted, and before dispatch, so listeners
  // get the revision the action itself produced.
  announce(ctx, *acted);
  domain::TeamTask task = std::move(*acted);
  if (dispatchesAfter(action)) {
    DispatchStep step = dispatch(ctx, task, action, actor);
    task = std::move(step.Task);
    // The change is already stored here. The quoted revision is the one after the dispatch
    // attempt, which the next call needs as its expected_revision.
    if (step.Failure) {
      return refusal(execution, "任务已更新，但派发失败：" + step.Failure->Text() +
                                    "（revision: " + std::to_string(task.Revision) + "）");
    }
  }
  return toolapi::callResult(execution.Call, "看板已更新：" + task.Title + "（" + task.Status +
                                                 ", revision: " + std::to_string(task.Revision) + "）");
}

domain::ToolResult BoardTool::executeMemberTeamTaskAction(const base::Context& ctx, std::string_view action,
                                                          const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller) return refusal(execution, caller.error().Text());
  // An identified employee of another role, a team leader included, passes this gate; whether the
  // task is theirs to act on is not decided here.
  if (caller->IsAssistant()) return refusal(execution, "董事长秘书不能代替团队成员操作任务");
  return executeTeamTaskAction(ctx, caller->Actor, execution, action);
}

domain::ToolResult BoardTool::executeManagerTeamTaskAction(const base::Context& ctx, std::string_view action,
                                                           bool admits_assistant,
                                                           const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller) return refusal(execution, caller.error().Text());
  // The assistant is handled first because it is no team leader and would otherwise get the leader
  // refusal. When admitted, it skips the leader check altogether.
  if (caller->IsAssistant()) {
    if (!admits_assistant) return refusal(execution, "董事长秘书不能执行该操作");
  } else if (!caller->IsLeader()) {
    return refusal(execution, "只有团队负责人可以执行该操作");
  }
  return executeTeamTaskAction(ctx, caller->Actor, execution, action);
}

domain::ToolResult BoardTool::executeTeamTaskCreate(const base::Context& ctx, const teamtask::TeamTaskActor& actor,
                                                    const toolapi::Execution& execution,
                                                    std::string_view team_id) const {
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  // Parsed before the service is called, so a bad time such as a bare date refuses the creation
  // with nothing stored.
  auto due = parseOptionalTime(toolapi::stringArgAny(args, {"due_at", "dueAt"}));
  if (!due) return refusal(execution, due.error().Text());
  const teamtask::TeamTaskCreateInput input{
      .TeamID = std::string(team_id),
      .ParentTaskID = trimmedArg(args, {"parent_task_id", "parentTaskId"}),
      .DependencyTaskIDs = stringIDsArg(args, "dependency_task_ids"),
      .Title = toolapi::stringArgAny(args, {"title"}),
      .Detail = toolapi::stringArgAny(args, {"detail"}),
      .AcceptanceCriteria = toolapi::stringArgAny(args, {"acceptance_criteria", "acceptanceCriteria"}),
      .Priority = trimmedArg(args, {"priority"}),
      .AssigneeEmployeeID = trimmedArg(args, {"assignee_employee_id", "assigneeEmployeeId"}),
      .DueAt = *due};
  auto created = board().Create(ctx, actor, input);
  if (!created) return refusal(execution, created.error().Text());
  announce(ctx, *created);
  // Creation has no list of dispatching actions to consult: each new task goes to the dispatch
  // step, and one that waits for upstream work comes back neither started nor failed.
  DispatchStep step = dispatch(ctx, *created, teamtask::kReasonCreate, actor);
  const domain::TeamTask& task = step.Task;
  // Built from the task after dispatch, not from created, whose revision may be out of date by
  // now.
  const std::string place = "（ID: " + task.ID + ", revision: " + std::to_string(task.Revision) + "）";
  // Marked as an error although the task exists; the ID in the text lets the model go on with it
  // instead of creating a second one.
  if (step.Failure) return refusal(execution, "任务已保留，但派发失败：" + step.Failure->Text() + place);
  return toolapi::callResult(execution.Call,
                             "任务" + std::string(step.Started ? "已创建并派发" : "已创建") + "：" + task.Title + place);
}

}  // namespace velmar::tools::teamtasks
