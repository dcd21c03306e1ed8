/*
 * Turns a model's tool calls into board changes made by a team leader or the assistant. Each Spec
 * gives the schema the model sees; the creating and editing Execute methods resolve the caller
 * through teamTaskActorScope, check its role, read the arguments and then call the board. Edits
 * carry the expected_revision the caller gives, and once one succeeds the changed task is
 * announced before the assignee is notified. The status actions share one Spec and one Execute,
 * driven by the constant rows at the top. A check or step that fails here ends the call with a
 * refusal.
 */
#include "internal/tools/teamtasks/manager_tools.h"

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/teamtasks/board_arguments.h"
#include "internal/tools/teamtasks/board_schemas.h"

namespace velmar::tools::teamtasks {
namespace {

// TeamTaskStatusActionTool keeps a reference to its row, so a row must live as long as the
// program; a temporary would leave the tool with a dangling reference. Fields left out take the
// defaults of ManagerAction, so here the assistant is admitted.
constexpr ManagerAction kAssign{.Name = "team_task_assign",
                                .Action = "assign",
                                .Description = "把任务指派给团队内指定员工。",
                                .ArgumentKey = "assignee_employee_id",
                                .ArgumentRequired = true};
// The one row that turns AdmitsAssistant off. Without an ArgumentKey, Spec adds no property beyond
// the shared ones.
constexpr ManagerAction kAccept{.Name = "team_task_accept",
                                .Action = "accept",
                                .Description = "验收处于待验收状态的团队任务。",
                                .AdmitsAssistant = false};
constexpr ManagerAction kReject{.Name = "team_task_reject",
                                .Action = "reject",
                                .Description = "驳回待验收任务并把修改意见派发给负责人。",
                                .ArgumentKey = "feedback",
                                .ArgumentRequired = true};
// Uses the same key as kReject, but ArgumentRequired stays false, so the schema offers feedback
// without demanding it.
constexpr ManagerAction kResume{.Name = "team_task_resume",
                                .Action = "resume",
                                .Description = "确认阻塞已解除并重新派发任务。",
                                .ArgumentKey = "feedback",
                                .ArgumentDescription = "可选的恢复说明"};
constexpr ManagerAction kArchive{.Name = "team_task_archive",
                                 .Action = "archive",
                                 .Description = "归档已完成的看板任务，并递归归档其全部已结束后代任务。"};
constexpr ManagerAction kRetryDispatch{.Name = "team_task_retry_dispatch",
                                       .Action = "retry_dispatch",
                                       .Description = "重试失败的任务通知与唤醒，不会重新创建或重新执行任务。"};
constexpr ManagerAction kCancel{.Name = "team_task_cancel",
                                .Action = "cancel",
                                .Description = "取消一张尚未完成的正式任务卡并记录原因。",
                                .ArgumentKey = "reason",
                                .ArgumentRequired = true};

// The separator goes in once text holds something, so {"A", "B"} with "、" gives "A、B". An empty
// list gives an empty string, which callers must replace themselves if they want a word for
// "none".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// Gives the model the task's current revision, the number a later edit has to send as
// expected_revision.
std::string revisionText(const domain::TeamTask& task) { return "revision: " + std::to_string(task.Revision); }

// What the assignee is told after its task's upstream tasks were replaced.
std::string dependencyUpdateMessage(const std::vector<domain::TeamTask>& pending, bool paused,
                                    const domain::TeamTask& task) {
  std::vector<std::string> lines = {"看板任务依赖已调整：[" + task.ID + "] " + task.Title};
  // Without upstream tasks joined would leave the line blank after the colon, so the word for
  // "none" stands in.
  lines.push_back("当前上游依赖：" +
                  (task.DependencyTaskIDs.empty() ? std::string("无") : joined(task.DependencyTaskIDs, "、")));
  // The unfinished upstream tasks are a subset worth naming with titles; with none left, the line
  // is dropped altogether.
  if (!pending.empty()) {
    std::vector<std::string> named;
    for (const domain::TeamTask& upstream : pending) named.push_back("[" + upstream.ID + "] " + upstream.Title);
    lines.push_back("仍未完成的上游：" + joined(named, "、"));
  }
  if (paused) lines.push_back("该任务已暂停并退回待认领；上游完成并重新派发前请停止继续处理。");
  lines.push_back("revision=" + std::to_string(task.Revision) + "。请调用 team_task_read 重新读取完整任务卡。");
  return joined(lines, "\n");
}

// The optional text field under key: absent leaves it alone; any other kind than text refuses.
base::Status readTextField(const toolapi::ToolArguments& args, std::string_view key, std::string_view refusal,
                           bool trim, std::optional<std::string>& field) {
  // Absence is judged by the key alone. A JSON null is a given value that is not text, so it is
  // refused and not taken as "leave it alone".
  const auto found = args.find(std::string(key));
  if (found == args.end()) return base::Ok();
  const base::AnyJson& value = found->second.Get();
  if (!value.is_string()) return base::Fail(base::Error::New(std::string(refusal), base::ErrorKind::kInvalidArgument));
  const std::string& text = value.get_ref<const std::string&>();
  // An empty string still fills the optional. That keeps "set to empty", which clears a task's
  // detail, apart from "not given".
  field = trim ? std::string(base::TrimSpace(text)) : text;
  return base::Ok();
}

// The definition changes of team_task_update, in field order; the first wrong value refuses.
base::Result<teamtask::TeamTaskUpdateInput> definitionChanges(const toolapi::ToolArguments& args) {
  teamtask::TeamTaskUpdateInput input;
  VELMAR_TRY(readTextField(args, "title", "任务标题必须是字符串", false, input.Title));
  VELMAR_TRY(readTextField(args, "detail", "任务说明必须是字符串", false, input.Detail));
  VELMAR_TRY(readTextField(args, "acceptance_criteria", "验收标准必须是字符串", false, input.AcceptanceCriteria));
  // Only the priority is trimmed, so " high " is passed on as "high"; the free texts keep their
  // spaces and line breaks.
  VELMAR_TRY(readTextField(args, "priority", "任务优先级必须是字符串", true, input.Priority));
  // The due time is read into a local first because it must be parsed before it can go into the
  // input.
  std::optional<std::string> due;
  VELMAR_TRY(readTextField(args, "due_at", "截止时间必须是字符串", false, due));
  if (due) {
    // Text that does not parse as a time returns from here with the parser's error, before
    // DueAtSet is touched. The flag records that the key was given, which DueAt alone cannot show
    // when the time is being cleared.
    VELMAR_ASSIGN_OR_RETURN(input.DueAt, parseOptionalTime(*due));
    input.DueAtSet = true;
  }
  // Tests DueAtSet and not DueAt, so a call whose only change is to clear the due time still
  // counts as a change.
  if (!input.Title && !input.Detail && !input.AcceptanceCriteria && !input.Priority && !input.DueAtSet) {
    return base::Fail(base::Error::New("请至少提供一个需要修改的任务字段", base::ErrorKind::kInvalidArgument));
  }
  return input;
}

}  // namespace

// The schema is built with false here and with true for the company tool, which also requires
// team_id.
toolapi::Spec TeamTaskManageCreateTool::Spec() const {
  return boardSpec("team_task_manage_create", "团队负责人创建可验收的团队内部任务或子任务。",
                   boardSchema(teamTaskCreateSchema(false), {"title", "acceptance_criteria"}));
}

base::Result<domain::ToolResult> TeamTaskManageCreateTool::Execute(const base::Context& ctx,
                                                                   const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  // The failed result is tested first, since caller may be dereferenced only when it holds a
  // scope. An unidentified caller and one that is no leader get the same answer.
  if (!caller || !caller->IsLeader()) return refusal(execution, "只有团队负责人可以创建团队内部任务");
  // The last argument is the team; it stays empty because this tool takes no team from the model.
  return executeTeamTaskCreate(ctx, caller->Actor, execution, "");
}

toolapi::Spec CompanyTeamTaskCreateTool::Spec() const {
  return boardSpec("company_team_task_create",
                   "董事长秘书向指定主责团队下发可验收任务。未指定 Agent 时默认派发给团队负责人。",
                   boardSchema(teamTaskCreateSchema(true), {"title", "acceptance_criteria", "team_id"}));
}

base::Result<domain::ToolResult> CompanyTeamTaskCreateTool::Execute(const base::Context& ctx,
                                                                    const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller || !caller->IsAssistant()) return refusal(execution, "只有董事长秘书可以使用公司看板派发能力");
  // Accepts both spellings of the team key, although the schema names just team_id.
  return executeTeamTaskCreate(ctx, caller->Actor, execution,
                               trimmedArg(execution.Call.Arguments, {"team_id", "teamId"}));
}

// The schema requires only the id and the revision. That at least one definition field must come
// along is checked by definitionChanges when the call runs.
toolapi::Spec TeamTaskUpdateTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  properties["title"] = stringProperty();
  properties["detail"] = stringProperty("传空字符串可清空任务说明。");
  properties["acceptance_criteria"] = stringProperty();
  properties["priority"] = priorityProperty();
  properties["due_at"] = stringProperty("RFC3339 时间；传空字符串可清除截止时间。");
  return boardSpec("team_task_update", "修改待认领、进行中或受阻任务的定义，并通知当前负责人重新读取任务卡。",
                   boardSchema(properties, {"id", "expected_revision"}));
}

base::Result<domain::ToolResult> TeamTaskUpdateTool::Execute(const base::Context& ctx,
                                                             const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  // Unlike the creating tools, this one passes on the reason why the caller could not be resolved
  // and keeps its own text for the wrong role.
  if (!caller) return refusal(execution, caller.error().Text());
  if (!caller->IsLeader() && !caller->IsAssistant()) return refusal(execution, "只有团队负责人可以编辑任务定义");
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  // All fields are read before the board is called, so one wrong value refuses the whole edit and
  // nothing is changed.
  auto input = definitionChanges(args);
  if (!input) return refusal(execution, input.error().Text());
  auto updated = board().UpdateDefinition(ctx, caller->Actor, trimmedArg(args, {"id"}),
                                          toolapi::integerArg(args, "expected_revision"), *input);
  if (!updated) return refusal(execution, updated.error().Text());
  const domain::TeamTask& task = updated->Task;
  // The update has succeeded by now. Announcing first means the change is announced even if the
  // notice below fails.
  announce(ctx, task);
  const std::string changes = joined(updated->Changes, "、");
  // notifyAssignee returns a value only on failure; an empty result lets the call go on to its
  // answer.
  if (auto failed = notifyAssignee(ctx, task, caller->Actor,
                                   "看板任务已修改：[" + task.ID + "] " + task.Title + "\n修改字段：" + changes +
                                       "\nrevision=" + std::to_string(task.Revision) +
                                       "。请调用 team_task_read 重新读取完整任务卡，并按最新定义继续处理。")) {
    return refusal(execution, failed->Text());
  }
  return toolapi::callResult(execution.Call,
                             "任务已更新：" + task.Title + "（修改：" + changes + "，" + revisionText(task) + "）");
}

toolapi::Spec TeamTaskDependenciesUpdateTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  // The list replaces the old one as a whole, so the model must repeat the upstream tasks it wants
  // to keep.
  properties["dependency_task_ids"] = stringListProperty("完整的上游任务 ID 列表；空数组表示清除依赖。");
  return boardSpec("team_task_dependencies_update", "完整替换待认领、进行中或受阻任务的上游依赖，并通知当前负责人。",
                   boardSchema(properties, {"id", "expected_revision", "dependency_task_ids"}));
}

base::Result<domain::ToolResult> TeamTaskDependenciesUpdateTool::Execute(const base::Context& ctx,
                                                                         const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller) return refusal(execution, caller.error().Text());
  if (!caller->IsLeader() && !caller->IsAssistant()) return refusal(execution, "只有团队负责人可以调整任务依赖");
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  auto updated = board().UpdateDependencies(ctx, caller->Actor, trimmedArg(args, {"id"}),
                                            toolapi::integerArg(args, "expected_revision"),
                                            stringIDsArg(args, "dependency_task_ids"));
  if (!updated) return refusal(execution, updated.error().Text());
  announce(ctx, updated->Task);
  // Starts out with the updated task and no hand-over, so the code below can read step whether or
  // not dispatch runs.
  DispatchStep step{.Task = updated->Task};
  // Both conditions are needed: a task somebody is working on must not be handed out again, and an
  // unclaimed one has to wait while an upstream task is unfinished.
  if (step.Task.Status == domain::kTaskUnclaimed && updated->PendingTasks.empty()) {
    // Replaces step as a whole. From here on step.Task is the task to report, as updated->Task may
    // hold the revision from before the hand-over.
    step = dispatch(ctx, step.Task, teamtask::kReasonDependencyUpdated, caller->Actor);
    if (step.Failure) {
      // The new dependencies are already stored, so the text says so and gives the revision from
      // which the caller can go on.
      return refusal(execution, "任务依赖已更新，但派发失败：" + step.Failure->Text() + "（" + revisionText(step.Task) + "）");
    }
  }
  // A hand-over that started told the assignee what to do already.
  if (!step.Started) {
    if (auto failed = notifyAssignee(ctx, step.Task, caller->Actor,
                                     dependencyUpdateMessage(updated->PendingTasks, updated->Paused, step.Task))) {
      return refusal(execution, failed->Text());
    }
  }
  // Paused is tested first. An unclaimed task whose list is emptied has no pending tasks, is
  // dispatched and, once started, reports a new hand-over; a task paused for an unfinished
  // upstream skips dispatch and reports waiting; the rest report a plain update.
  const std::string_view outcome = updated->Paused  ? "依赖已更新，任务已暂停等待上游"
                                   : step.Started ? "依赖已更新并重新派发"
                                                  : "依赖已更新";
  return toolapi::callResult(execution.Call,
                             std::string(outcome) + "：" + step.Task.Title + "（" + revisionText(step.Task) + "）");
}

toolapi::Spec TeamTaskCollaboratorsUpdateTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  properties["collaborator_employee_ids"] = stringListProperty();
  return boardSpec("team_task_collaborators_update", "团队负责人更新任务协作者名单；每名协作者可维护自己的 Agent 计划。",
                   boardSchema(properties, {"id", "expected_revision", "collaborator_employee_ids"}));
}

base::Result<domain::ToolResult> TeamTaskCollaboratorsUpdateTool::Execute(const base::Context& ctx,
                                                                          const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller || !caller->IsLeader()) return refusal(execution, "只有团队负责人可以更新任务协作者");
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  // Only the collaborators are set and the other fields keep their defaults. The list is sent
  // whole, not as additions and removals.
  const teamtask::TeamTaskUpdateInput input{.CollaboratorEmployeeIDs =
                                                toolapi::stringSliceArg(args, "collaborator_employee_ids")};
  auto updated = board().Update(ctx, caller->Actor, trimmedArg(args, {"id"}),
                                toolapi::integerArg(args, "expected_revision"), input);
  if (!updated) return refusal(execution, updated.error().Text());
  // Announced only; this edit sends the assignee no notice, unlike the two above.
  announce(ctx, *updated);
  return toolapi::callResult(execution.Call, "协作者已更新：" + updated->Title + "（" + revisionText(*updated) + "）");
}

toolapi::Spec TeamTaskStatusActionTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  // Rows without an argument must skip this, or the schema would gain a property with an empty
  // name.
  if (!action_.ArgumentKey.empty()) properties[std::string(action_.ArgumentKey)] = stringProperty(action_.ArgumentDescription);
  // kReject requires id, expected_revision and feedback; kResume shows feedback but requires only
  // the first two; kArchive has just the shared properties.
  const auto required = action_.ArgumentRequired
                            ? boardSchema(properties, {"id", "expected_revision", action_.ArgumentKey})
                            : boardSchema(properties, {"id", "expected_revision"});
  return boardSpec(action_.Name, action_.Description, required);
}

base::Result<domain::ToolResult> TeamTaskStatusActionTool::Execute(const base::Context& ctx,
                                                                   const toolapi::Execution& execution) const {
  // The row's own argument is not read here. The whole execution is handed on together with the
  // action's name and whether the assistant may use it.
  return executeManagerTeamTaskAction(ctx, action_.Action, action_.AdmitsAssistant, execution);
}

// These constructors are defined here and not in the header because the rows are visible only in
// this source file. Each tool differs from its siblings by its row alone.
TeamTaskAssignTool::TeamTaskAssignTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kAssign) {}
TeamTaskAcceptTool::TeamTaskAcceptTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kAccept) {}
TeamTaskRejectTool::TeamTaskRejectTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kReject) {}
TeamTaskResumeTool::TeamTaskResumeTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kResume) {}
TeamTaskArchiveTool::TeamTaskArchiveTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kArchive) {}
TeamTaskRetryDispatchTool::TeamTaskRetryDispatchTool(BoardToolDeps deps)
    : TeamTaskStatusActionTool(std::move(deps), kRetryDispatch) {}
TeamTaskCancelTool::TeamTaskCancelTool(BoardToolDeps deps) : TeamTaskStatusActionTool(std::move(deps), kCancel) {}

}  // namespace velmar::tools::teamtasks
