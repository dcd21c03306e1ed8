/*
 * Checks the record built from a participant: first every copied field of one team member, then
 * the role and default title for each kind of conversation, and last the order in which a gender
 * is looked up. No store is involved, so the inputs are plain values written out in the tests.
 */
#include "internal/employees/employee_record.h"

#include <gtest/gtest.h>

namespace velmar::employees {
namespace {

const base::Time kNow = base::Time::FromUnix(1740787200, 0);

// Everything but the kind is fixed, so differences in role between the cases come from the kind
// and the leader flag alone.
domain::Conversation Team(std::string_view kind) {
  return {.ID = "conv-1",
          .TeamID = "T0003",
          .Kind = std::string(kind),
          .Team = {.Name = "研发部"},
          .WorkspacePath = "/work/app"};
}

TEST(NewEmployeeTest, CopiesTheParticipantTheTeamAndThePosition) {
  const domain::AgentConfig position{
      .ID = "003",
      .Name = "测试工程师",
      .SystemPrompt = "你负责测试。",
      .PromptSources = {{.Path = "AGENTS.md", .Enabled = true}},
      // send_message is every employee's anyway, so it is not the employee's to store.
      .Toolbox = {.Tools = {"read", "send_message"}, .Skills = {"pptx-craft"}, .DisabledMCPServers = {"files"}},
      .ModelName = "openai/gpt-5",
      .ReasoningEffort = "high",
  };
  // The title has blanks around it and the gender is left out, so the record must show the trimmed
  // title and a gender taken from style-02.
  const domain::ConversationAgent participant{.ID = "003-abcdef", .Type = "003", .Name = "林舟", .Title = " 测试 ",
                                              .Description = "验证", .Appearance = "style-02", .IsLeader = false};
  const domain::Employee e = NewEmployee(kNow, Team("team"), participant, position);
  // Numbering is a separate step, so the record must come back without an ID.
  EXPECT_TRUE(e.ID.empty());
  EXPECT_EQ(e.AgentType, "003");
  EXPECT_EQ(e.ParticipantID, "003-abcdef");
  EXPECT_EQ(e.ConversationID, "conv-1");
  EXPECT_EQ(e.WorkspacePath, "/work/app");
  EXPECT_EQ(e.TeamID, "T0003");
  EXPECT_EQ(e.TeamName, "研发部");
  EXPECT_EQ(e.Name, "林舟");
  EXPECT_EQ(e.Title, "测试");
  EXPECT_EQ(e.Role, "employee");
  EXPECT_EQ(e.Status, "active");
  EXPECT_EQ(e.Appearance, "style-02");
  EXPECT_EQ(e.Gender, "female");
  EXPECT_EQ(e.Description, "验证");
  EXPECT_EQ(e.CreatedAt, kNow);
  EXPECT_EQ(e.UpdatedAt, kNow);
  ASSERT_TRUE(e.RuntimeConfig);
  EXPECT_EQ(e.RuntimeConfig->SystemPrompt, "你负责测试。");
  EXPECT_EQ(e.RuntimeConfig->PromptSources, position.PromptSources);
  // Of the two tools only read is left, while the skills and disabled servers pass through
  // unchanged.
  EXPECT_EQ(e.RuntimeConfig->Toolbox,
            (domain::AgentToolboxConfig{.Tools = {"read"}, .Skills = {"pptx-craft"}, .DisabledMCPServers = {"files"}}));
  EXPECT_EQ(e.RuntimeConfig->ModelName, "openai/gpt-5");
  EXPECT_EQ(e.RuntimeConfig->ReasoningEffort, "high");
}

TEST(NewEmployeeTest, RolesAndDefaultTitles) {
  const struct {
    const char* name;
    std::string_view kind;
    bool leader;
    std::string want_role, want_title;
  } cases[] = {
      {"office participant, even as leader", domain::kConversationKindCompany, true, "executive_assistant", "董事长助理"},
      {"team leader", domain::kConversationKindTeam, true, "team_leader", "团队负责人"},
      {"member", domain::kConversationKindTeam, false, "employee", "员工"},
  };
  for (const auto& c : cases) {
    // The participant has no title, so the title column shows the role's default.
    const domain::Employee e = NewEmployee(kNow, Team(c.kind), {.ID = "p", .Type = "x", .IsLeader = c.leader}, {});
    EXPECT_EQ(e.Role, c.want_role) << c.name;
    EXPECT_EQ(e.Title, c.want_title) << c.name;
  }
  // NewEmployee gives no participant this role, so the title is asked for directly.
  EXPECT_EQ(EmployeeTitle("chairman", {}), "董事长");
}

TEST(EmployeeGenderTest, ParticipantFirstThenTheManifest) {
  // In the second row "Male" fails the exact match, so style-02 decides and gives female. The last
  // row has neither a usable gender nor a listed appearance and ends empty.
  const struct {
    std::string gender, appearance, want;
  } cases[] = {
      {" female ", "style-01", "female"}, {"Male", "style-02", "female"}, {"", "style-01", "male"},
      {"other", "unknown-look", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(employeeGender({.Appearance = c.appearance, .Gender = c.gender}), c.want) << c.gender << c.appearance;
  }
}

}  // namespace
}  // namespace velmar::employees
