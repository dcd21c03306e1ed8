/*
 * Hires an employee for a position into the conversation the call came from. Execute identifies
 * the recruiter, finds an enabled position and leaves the hire to employees::HireEmployee, handing
 * it a check of the role policy. The participant that comes back feeds both the greeting stored in
 * the conversation and the text returned to the recruiter.
 */
#include "internal/tools/team/recruit_employee_tool.h"

#include <string>

#include "internal/agentmanager/manager.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/employees/hiring.h"
#include "internal/permissions/company_role_policy.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::team {
namespace {

// One "key: value" a line after a heading; a blank description drops its line.
std::string renderRecruitedEmployee(const domain::ConversationAgent& participant) {
  std::string text = "已招聘员工\nemployee_id: " + participant.EmployeeID + "\nname: " + participant.Name +
                     "\nposition_type: " + participant.Type;
  if (!base::TrimSpace(participant.Description).empty()) text += "\ndescription: " + participant.Description;
  return text;
}

// Tells the new hire who recruited it and what its name is. The message is addressed by AgentID to
// the recruit but carries the recruiter's run, and being context-only it yields no text in
// visibleMessageText.
domain::Message Greeting(const toolapi::Execution& execution, const domain::ConversationAgent& recruited,
                         base::Time now) {
  const std::string& recruiter = execution.AgentConfig.Name;
  const std::string text = "<system message> 你已被 " + base::Quote(recruiter) + " 招聘进入当前会话。招聘者: " + recruiter +
                           "。你的姓名: " + recruited.Name + "。";
  return domain::Message{.ID = domain::NewID("msg"),
                         .ConversationID = execution.Conversation.ID,
                         .AgentID = recruited.ID,
                         .Role = std::string(domain::kRoleSystem),
                         .Content = {{.Type = std::string(domain::kContentText), .Text = text}},
                         .RunID = execution.RunID,
                         .ContextOnly = true,
                         .CreatedAt = now};
}

}  // namespace

// Position numbers come from list_positions; Execute takes the spelling positionType too, though
// the schema lists only position_type.
toolapi::Spec RecruitEmployeeTool::Spec() const {
  const base::AnyJson properties = {
      {"position_type",
       {{"type", "string"}, {"description", "要招聘的岗位编号，也就是 list_positions 返回的 position_type。"}}}};
  return {.Name = "recruit_employee",
          .Description =
              "按岗位招聘一个员工加入当前团队。传入 position_type 后返回新员工的姓名、岗位类型和介绍。",
          .Parameters = {{"type", "object"},
                         {"properties", properties},
                         {"required", base::AnyJson::array({"position_type"})}},
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> RecruitEmployeeTool::Execute(const base::Context& ctx,
                                                              const toolapi::Execution& execution) const {
  // The right to recruit starts with an employee record: a caller without one is refused before
  // its arguments are read.
  const auto recruiter =
      currentEmployee(ctx, stores_.Employees.get(), execution.AgentConfig.ID, execution.Conversation);
  if (!recruiter) return base::Fail("当前权限不能招聘员工");
  const std::string type(
      base::TrimSpace(toolapi::stringArgAny(execution.Call.Arguments, {"position_type", "positionType"})));
  if (type.empty()) return base::Fail("position_type is required");

  // Every failed lookup gives the same answer, naming the type as it was asked for.
  auto position = agentmanager::Manager(stores_.Settings.get()).FindEnabled(ctx, type);
  if (!position) return base::Fail("岗位类型 " + type + " 当前不可用");
  // Depends on the position alone, so it is settled before a hire is begun; the rules that depend
  // on the team's roster follow in Validate.
  if (!domain::AgentRecruitableByTeamLeader(*position)) return base::Fail("岗位类型 " + type + " 不能由团队负责人招聘");

  // A named copy for the lambda below, which captures it and type by reference; both live until
  // HireEmployee has returned.
  const domain::Employee recruiting = *recruiter;
  VELMAR_ASSIGN_OR_RETURN(
      const employees::Hire hire,
      employees::HireEmployee(
          ctx, stores_.Conversations.get(), stores_.Employees.get(), execution.Conversation.ID,
          {.Config = *position,
           .SourceTemplateID = position->ID,
           .Validate = [&recruiting, &type](const domain::Conversation& conversation) -> base::Status {
             // Judges the conversation that HireEmployee passes in, not the one in the execution,
             // so the decision rests on the roster the hire works with. A refusal's reason becomes
             // the call's error.
             const permissions::RecruitDecision decision = permissions::CompanyRolePolicy().CanRecruitInTeam(
                 conversation.Participants, recruiting, type, conversation.Team);
             if (!decision.Allowed) return base::Fail(decision.Reason);
             return base::Ok();
           }},
          *stores_.Clock));
  // Comes after the hire because it needs the participant's new id and name; it is stamped with
  // the joining time, so both carry the same moment.
  VELMAR_TRY(stores_.Conversations->AddMessage(ctx, Greeting(execution, hire.Participant, hire.Participant.JoinedAt)));
  return toolapi::callResult(execution.Call, renderRecruitedEmployee(hire.Participant));
}

}  // namespace velmar::tools::team
