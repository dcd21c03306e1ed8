/*
 * Lets employees read the board and lets team members work on its tasks. Listing, reading and plan
 * updates resolve the caller, call the board service and answer with JSON text, while claim,
 * submit and block pass their execution to one shared member action under the action's name. Only
 * the specs of the two reading tools ask for the readonly permission. Task changes are guarded by
 * the task's revision and plan changes by the plan's own, so the two numbers must not be mixed up.
 */
#include "internal/tools/teamtasks/member_tools.h"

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

// A tool result carries text, so the JSON is encoded here, in one place for the tools that answer
// with data.
domain::ToolResult jsonAnswer(const toolapi::Execution& execution, const base::Json& value) {
  return toolapi::callResult(execution.Call, base::EncodeJson(value));
}

}  // namespace

toolapi::Spec TeamTaskListTool::Spec() const {
  // The doubled braces around type and boolean make an object; a single pair would make an array
  // of two strings, which is no schema.
  const base::AnyJson properties = {{"status", stringProperty("可选状态")},
                                    {"team_id", stringProperty("公司看板可选主责团队")},
                                    {"include_archived", {{"type", "boolean"}}}};
  // Nothing is required, so a call without arguments is valid and lists with an unset filter.
  return boardSpec("team_task_list", "读取当前团队看板任务；董事长秘书可读取全公司任务。",
                   boardSchema(properties, {}), toolapi::kPermissionReadonly);
}

base::Result<domain::ToolResult> TeamTaskListTool::Execute(const base::Context& ctx,
                                                           const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller) return refusal(execution, caller.error().Text());
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  domain::TeamTaskFilter filter{.Status = trimmedArg(args, {"status"}),
                                .IncludeArchived = toolapi::boolArg(args, "include_archived")};
  // Only the company board chooses a team; everybody else sees its own.
  if (caller->IsAssistant()) filter.TeamID = trimmedArg(args, {"team_id", "teamId"});
  teamtask::Service service = board();
  auto listed = service.ListWithProgress(ctx, caller->Actor, filter);
  if (!listed) return refusal(execution, listed.error().Text());
  // Created as an array at once, so a board without matching tasks answers with [] and not with
  // null.
  base::Json summaries = base::Json::array();
  for (const teamtask::TeamTaskListing& listing : *listed) {
    base::Json summary = base::Json::object();
    // Task and progress stay under separate keys, as in the answer of team_task_read, so the model
    // reads both answers alike.
    summary["task"] = base::ToJson(listing.Task);
    summary["progress"] = base::ToJson(listing.Progress);
    summaries.push_back(std::move(summary));
  }
  return jsonAnswer(execution, summaries);
}

toolapi::Spec TeamTaskReadTool::Spec() const {
  return boardSpec("team_task_read", "根据任务 ID 读取完整任务卡，开始工作前必须调用。",
                   boardSchema({{"id", stringProperty()}}, {"id"}), toolapi::kPermissionReadonly);
}

base::Result<domain::ToolResult> TeamTaskReadTool::Execute(const base::Context& ctx,
                                                           const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  if (!caller) return refusal(execution, caller.error().Text());
  teamtask::Service service = board();
  // Get has to come first: it is the only one of the three service calls that is given the caller,
  // and the other two work on the task it returns.
  auto task = service.Get(ctx, caller->Actor, trimmedArg(execution.Call.Arguments, {"id"}));
  if (!task) return refusal(execution, task.error().Text());
  auto plans = service.Plans(ctx, *task);
  // A failure in any of the three calls refuses the whole reading; the model never gets a card
  // that silently lacks its plans or progress.
  if (!plans) return refusal(execution, plans.error().Text());
  auto progress = service.Progress(ctx, *task);
  if (!progress) return refusal(execution, progress.error().Text());
  base::Json detail = base::Json::object();
  detail["task"] = base::ToJson(*task);
  detail["plans"] = base::ToJson(*plans);
  // Keeps plans a list for the model even when the conversion yields null.
  if (detail["plans"].is_null()) detail["plans"] = base::Json::array();
  detail["progress"] = base::ToJson(*progress);
  return jsonAnswer(execution, detail);
}

toolapi::Spec TeamTaskPlanUpdateTool::Spec() const {
  const base::AnyJson todo = {
      {"type", "object"},
      {"properties",
       {{"id", stringProperty("已有 Todo 必填；新增 Todo 不传，由系统生成。")},
        {"content", stringProperty()},
        {"status", {{"type", "string"}, {"enum", {"pending", "in_progress", "completed", "cancelled"}}}},
        {"note", stringProperty("取消时必填原因。")}}},
      {"required", {"content", "status"}},
      {"additionalProperties", false}};
  // The task goes by task_id here and not by id as in the other tools, and the revision asked for
  // is that of the plan.
  const base::AnyJson properties = {{"task_id", stringProperty()},
                                    {"expected_plan_revision", integerProperty(0)},
                                    {"todos", {{"type", "array"}, {"items", todo}}}};
  return boardSpec("team_task_plan_update",
                   "用完整快照创建或更新当前 Agent 在任务下的 Todo 计划；计划本身拥有独立 revision。",
                   boardSchema(properties, {"task_id", "expected_plan_revision", "todos"}));
}

base::Result<domain::ToolResult> TeamTaskPlanUpdateTool::Execute(const base::Context& ctx,
                                                                 const toolapi::Execution& execution) const {
  auto caller = teamTaskActorScope(ctx, execution);
  // Refuses the assistant but not a leader, who may keep a plan like other members. The failed
  // result is tested first because caller may not be dereferenced then.
  if (!caller || caller->IsAssistant()) return refusal(execution, "只有团队任务参与者可以维护自己的计划");
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  auto todos = parseTeamTaskPlanTodos(args);
  if (!todos) return refusal(execution, todos.error().Text());
  teamtask::Service service = board();
  auto updated = service.UpdatePlan(ctx, caller->Actor, trimmedArg(args, {"task_id"}),
                                    toolapi::integerArg(args, "expected_plan_revision"), *todos);
  if (!updated) return refusal(execution, updated.error().Text());
  // The plan is saved either way; only the board's live view misses the change when the task
  // cannot be read again.
  if (deps_.Hooks) {
    // UpdatePlan returns the plan and the progress but no task, so the task is read again for
    // announce. Without hooks that extra read is spared.
    if (auto task = service.Get(ctx, caller->Actor, updated->Plan.TaskID)) announce(ctx, *task);
  }
  base::Json answer = base::Json::object();
  answer["plan"] = base::ToJson(updated->Plan);
  answer["progress"] = base::ToJson(updated->Progress);
  return jsonAnswer(execution, answer);
}

// Needs nothing beyond the shared id and revision, as the one who claims is the caller.
toolapi::Spec TeamTaskClaimTool::Spec() const {
  return boardSpec("team_task_claim", "认领一张未开始的看板任务卡。",
                   boardSchema(taskRevisionProperties(), {"id", "expected_revision"}));
}

base::Result<domain::ToolResult> TeamTaskClaimTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  // Neither the caller nor the arguments are examined here; the action name tells the shared
  // function what to do with the execution.
  return executeMemberTeamTaskAction(ctx, "claim", execution);
}

toolapi::Spec TeamTaskSubmitTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  properties["result_summary"] = stringProperty();
  properties["verification_evidence"] = stringListProperty();
  // Summary and evidence are both required, so the reviewer gets something to check the result
  // against. Execute does not read them itself; they travel inside the execution.
  return boardSpec("team_task_submit", "提交已完成的看板任务，等待负责人验收。",
                   boardSchema(properties, {"id", "expected_revision", "result_summary", "verification_evidence"}));
}

base::Result<domain::ToolResult> TeamTaskSubmitTool::Execute(const base::Context& ctx,
                                                             const toolapi::Execution& execution) const {
  return executeMemberTeamTaskAction(ctx, "submit", execution);
}

toolapi::Spec TeamTaskBlockTool::Spec() const {
  base::AnyJson properties = taskRevisionProperties();
  // The reason is required, so the schema does not let the model block a task without saying why.
  properties["blocker"] = stringProperty();
  return boardSpec("team_task_block", "记录阻塞原因并把任务标记为受阻。",
                   boardSchema(properties, {"id", "expected_revision", "blocker"}));
}

base::Result<domain::ToolResult> TeamTaskBlockTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  return executeMemberTeamTaskAction(ctx, "block", execution);
}

}  // namespace velmar::tools::teamtasks
