/*
 * Compares the whole output of InjectIdentity with literal text, first with every value filled in,
 * then with values missing. The headings are spelled out again here, so a change of wording in the
 * prompt fails the tests until both places agree.
 */
#include "internal/agentbuilder/identity_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::agentbuilder {
namespace {

// Ends without a newline, as each identity line brings its own in front; the personality heading
// below ends with one instead.
constexpr std::string_view kIdentityHead =
    "# 当前 Agent 身份\n"
    "你当前在会话中的身份如下。回复、协作和接收其他 Agent 消息时必须使用该身份；不要把自己误认为用户或其他 Agent。";
constexpr std::string_view kPersonalityHead =
    "# 性格\n以下内容只描述你的表达和工作风格，不改变岗位职责、权限、安全边界或必须遵守的规则。\n";

domain::Conversation Team() {
  domain::Conversation c;
  // Set although no expected text contains it: the conversation's ID stays out of the prompt.
  c.ID = "conv-1";
  c.Team = {.TeamTemplateID = "dev", .Name = "研发部"};
  return c;
}

domain::Employee Employee() {
  // The padded personality, like the padded name in Participant, must come out trimmed.
  return {.ID = "e1", .Title = "后端工程师", .Role = "employee", .Gender = "female", .Personality = "  沉稳  "};
}

domain::ConversationAgent Participant() {
  return {.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = " 小林 ", .Description = "写服务端"};
}

TEST(InjectIdentity, PutsTheIdentityAndPersonalityBeforeTheTrimmedPrompt) {
  const std::string prompt = InjectIdentity("\n  你是研发工程师。 \n", Employee(), Team(), Participant());
  EXPECT_EQ(prompt, std::string(kIdentityHead) +
                        "\n- 姓名：小林"
                        "\n- 会话内 ID：p1"
                        "\n- 员工工号：e1"
                        "\n- Agent 类型：004"
                        "\n- 岗位：后端工程师"
                        "\n- 性别：女"
                        "\n- 权限角色：employee"
                        "\n- 所属团队：研发部"
                        "\n- 团队 ID：dev"
                        "\n- 介绍：写服务端"
                        "\n\n" +
                        std::string(kPersonalityHead) + "沉稳\n\n你是研发工程师。");
}

TEST(InjectIdentity, LeavesOutWhatIsEmpty) {
  struct Case {
    const char* name;
    domain::Employee employee;
    domain::ConversationAgent participant;
    std::string prompt;
    std::string want;
  };
  // Yields only the employee ID line: "other" has no label, and a personality of whitespace gives
  // no block.
  domain::Employee plain{.ID = "e1", .Gender = "other", .Personality = " \n\t "};
  const std::vector<Case> cases = {
      {"an empty prompt gives the blocks alone",
       plain, {.ID = "p1"}, "",
       std::string(kIdentityHead) + "\n- 会话内 ID：p1\n- 员工工号：e1"},
      {"a blank name keeps the ID line; a blank prompt is dropped",
       {.ID = "e1", .Gender = "male"}, {.ID = "p1", .Name = "  "}, " \n ",
       std::string(kIdentityHead) + "\n- 会话内 ID：p1\n- 员工工号：e1\n- 性别：男"},
      {"personality alone",
       {.Personality = "急性子"}, {}, "提示",
       std::string(kPersonalityHead) + "急性子\n\n提示"},
      {"no blocks leaves the prompt exactly as it was",
       {.Gender = "other", .Personality = " "}, {}, "  原样 \n",
       "  原样 \n"},
  };
  // An empty team removes both team lines in every row; in the last two rows employee and
  // participant have no IDs either, so the identity block vanishes altogether.
  domain::Conversation no_team;
  for (const Case& c : cases) {
    EXPECT_EQ(InjectIdentity(c.prompt, c.employee, no_team, c.participant), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::agentbuilder
