/*
 * Composes the text that opens an employee's system prompt. InjectIdentity renders the identity
 * and personality blocks, joins them, and puts the result before the trimmed prompt. Empty pieces
 * drop out at each level, from single lines to whole blocks, so no bare heading or stray blank
 * line is left.
 */
#include "internal/agentbuilder/identity_prompt.h"

#include <initializer_list>
#include <utility>

#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"

namespace velmar::agentbuilder {
namespace {

// Joins the non-empty parts with sep.
std::string JoinNonEmpty(std::initializer_list<std::string_view> parts, std::string_view sep) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    // The separator goes in only once there is text before it: "", "a", "b" give a, separator, b.
    if (!out.empty()) out.append(sep);
    out.append(part);
  }
  return out;
}

}  // namespace

std::string IdentityBlock(const domain::Employee& employee, const domain::Conversation& conversation,
                          const domain::ConversationAgent& participant) {
  // Kept in a named string because lines holds only views, which must stay valid through the loop.
  const std::string gender = domain::EmployeeGenderLabel(employee.Gender);
  const std::pair<std::string_view, std::string_view> lines[] = {
      {"- 姓名：", participant.Name},
      {"- 会话内 ID：", participant.ID},
      {"- 员工工号：", employee.ID},
      {"- Agent 类型：", participant.Type},
      {"- 岗位：", employee.Title},
      {"- 性别：", gender},
      {"- 权限角色：", employee.Role},
      {"- 所属团队：", conversation.Team.Name},
      {"- 团队 ID：", conversation.Team.TeamTemplateID},
      {"- 介绍：", participant.Description},
  };
  std::string body;
  for (const auto& [label, value] : lines) {
    const std::string_view trimmed = base::TrimSpace(value);
    if (trimmed.empty()) continue;
    // The newline leads each line, so the body attaches directly to the rule sentence and ends
    // without one.
    body.append("\n").append(label).append(trimmed);
  }
  if (body.empty()) return {};
  return "# 当前 Agent 身份\n"
         "你当前在会话中的身份如下。回复、协作和接收其他 Agent 消息时必须使用该身份；不要把自己误认为用户或其他 Agent。" +
         body;
}

std::string PersonalityBlock(const domain::Employee& employee) {
  const std::string_view personality = base::TrimSpace(employee.Personality);
  if (personality.empty()) return {};
  return "# 性格\n以下内容只描述你的表达和工作风格，不改变岗位职责、权限、安全边界或必须遵守的规则。\n" +
         std::string(personality);
}

std::string InjectIdentity(std::string_view system_prompt, const domain::Employee& employee,
                           const domain::Conversation& conversation, const domain::ConversationAgent& participant) {
  // The block strings are temporaries; they live until this full statement ends, long enough for
  // the views passed on.
  const std::string blocks =
      JoinNonEmpty({IdentityBlock(employee, conversation, participant), PersonalityBlock(employee)}, "\n\n");
  if (blocks.empty()) return std::string(system_prompt);
  return JoinNonEmpty({blocks, base::TrimSpace(system_prompt)}, "\n\n");
}

}  // namespace velmar::agentbuilder
