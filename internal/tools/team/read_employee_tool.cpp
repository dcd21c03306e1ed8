/*
 * Answers one call by narrowing step by step: the caller's own record, the requested employee,
 * whether the one may see the other, then the conversation the employee is bound to. Only after
 * that are turns and runs read, and WorkReport turns them into JSON with the functions of
 * employee_work.h. Each step returns its error at once, so later steps can rely on the earlier
 * ones.
 */
#include "internal/tools/team/read_employee_tool.h"

#include <string>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/team/employee_work.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::team {
namespace {

constexpr std::string_view kNotVisible = "员工不存在或当前不可查看";
// Given when the record names no conversation or participant, when the conversation is gone, and
// when its roster doesn't list the employee.
constexpr std::string_view kNoWorkState = "员工当前没有可读取的工作状态";
// Bounds how far back the report looks: a result older than the page is not found and
// latest_result is then left out.
constexpr int kTurnsRead = 100;

// Both ids must match on the same participant. In a roster with dev as 0002, a record 0007 that
// also names dev is not bound, so it can't be shown another's work.
bool BoundTo(const domain::Conversation& conversation, const domain::Employee& employee) {
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    if (participant.ID == employee.ParticipantID && participant.EmployeeID == employee.ID) return true;
  }
  return false;
}

base::Result<domain::Conversation> EmployeeConversation(const base::Context& ctx,
                                                        store::ConversationStore& conversations,
                                                        const domain::Employee& employee) {
  // Checked before the store is asked, as an employee without a place in a conversation has no
  // turns to look up.
  if (employee.ConversationID.empty() || base::TrimSpace(employee.ParticipantID).empty()) {
    return base::Fail(std::string(kNoWorkState));
  }
  auto conversation = conversations.GetConversation(ctx, employee.ConversationID);
  // Only a missing conversation becomes the plain message; other store errors pass through on the
  // next line.
  if (!conversation && base::Is(conversation.error(), store::ErrNotFound)) return base::Fail(std::string(kNoWorkState));
  if (!conversation) return base::Fail(conversation.error());
  if (!BoundTo(*conversation, employee)) return base::Fail(std::string(kNoWorkState));
  return conversation;
}

base::Json WorkReport(const domain::Employee& employee, const domain::Conversation& conversation,
                      const std::vector<domain::ConversationTurnSnapshot>& turns,
                      const std::vector<domain::Run>& runs) {
  const CurrentWork work = employeeCurrentWork(turns);
  // work.Turn points into turns, which outlives this call; when idle it is nullptr and the summary
  // comes back empty.
  const std::string summary = currentWorkSummary(work.Turn);
  const std::optional<domain::Run> latest_run = latestEmployeeRun(runs, employee.ParticipantID);
  const VisibleResult result = latestVisibleEmployeeResult(turns, employee.ParticipantID);

  base::Json report = {{"employee_id", employee.ID},   {"name", employee.Name},
                       {"title", employee.Title},      {"team_id", employee.TeamID},
                       {"team_name", employee.TeamName}, {"work_status", work.State},
                       {"needs_attention", work.State == "waiting_permission"}};
  // Optional facts are left out instead of sent empty, so a reader must test for the key. An idle
  // employee without runs gets only the fixed keys and updated_at.
  if (!summary.empty()) report["current_work_summary"] = summary;
  if (latest_run) report["latest_run_status"] = latest_run->Status;
  if (!result.Text.empty()) report["latest_result"] = result.Text;
  // Looks at the latest run alone: a failure followed by a newer completed run is no longer
  // reported.
  if (latest_run && latest_run->Status == domain::kRunFailed) {
    if (std::string failure = truncateRunes(latest_run->Error, 1000); !failure.empty()) {
      report["failure_summary"] = failure;
    }
  }
  const base::Time updated =
      employeeWorkUpdatedAt(turns, runs, employee.ParticipantID, result.At, employee, conversation);
  report["updated_at"] = updated.UTC().FormatRFC3339Nano();
  return report;
}

}  // namespace

toolapi::Spec ReadEmployeeTool::Spec() const {
  const base::AnyJson properties = {
      {"employee_id", {{"type", "string"}, {"description", "list_employees 返回的员工工号。"}}}};
  return {.Name = "read_employee",
          .Description =
              "读取一名员工当前是否空闲、排队、工作中、等待授权或正在取消，并返回当前工作摘要和最近成果。"
              "employee_id 必须来自 list_employees。",
          .Parameters = toolapi::objectSchema(properties, {"employee_id"}),
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> ReadEmployeeTool::Execute(const base::Context& ctx,
                                                           const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  // Accepts employeeId as well, a spelling the schema does not mention.
  const std::string id(
      base::TrimSpace(toolapi::stringArgAny(execution.Call.Arguments, {"employee_id", "employeeId"})));
  if (id.empty()) return base::Fail("employee_id is required");
  // The caller is taken from the execution, not from the arguments, so the model can't ask in
  // another's name.
  const auto caller =
      currentEmployee(ctx, stores_.Employees.get(), execution.AgentConfig.ID, execution.Conversation);
  // Must stay ahead of the first use of a store: with an incomplete record all views are null, and
  // this return keeps the code below from dereferencing them.
  if (!caller) return base::Fail("当前员工尚未绑定工号，不能查看员工状态");

  auto employee = stores_.Employees->GetEmployee(ctx, id);
  if (!employee && base::Is(employee.error(), store::ErrNotFound)) return base::Fail(std::string(kNotVisible));
  if (!employee) return base::Fail(employee.error());
  // Same text as for an unknown number, so the two cases can't be told apart.
  if (!employeeVisibleTo(*caller, *employee)) return base::Fail(std::string(kNotVisible));

  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation conversation,
                          EmployeeConversation(ctx, *stores_.Conversations, *employee));
  // The page is requested for this participant, which employeeWorkUpdatedAt relies on.
  VELMAR_ASSIGN_OR_RETURN(
      const domain::ConversationTurnPage page,
      stores_.TurnHistory->ListConversationTurnPage(
          ctx, conversation.ID, {.Limit = kTurnsRead, .AgentID = employee->ParticipantID}));
  // These are the runs of the whole conversation; WorkReport's helpers pick out the employee's
  // own.
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Run> runs,
                          stores_.Runs->ListRunsByConversation(ctx, conversation.ID));
  return toolapi::callResult(execution.Call,
                             base::EncodeJson(WorkReport(*employee, conversation, page.Turns, runs)));
}

}  // namespace velmar::tools::team
