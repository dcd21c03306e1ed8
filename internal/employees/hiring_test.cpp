/*
 * Runs HireEmployee against the fixture's store, with one empty team and one company conversation
 * set up for each test. Results are checked on the returned Hire and again in the database through
 * SQL, so a value that is returned but not stored would show up. The later tests cover refusals,
 * used-up numbers and a record that cannot be stored, each comparing the stored state with what it
 * was before.
 */
#include "internal/employees/hiring.h"

#include <gtest/gtest.h>

#include "internal/resources/appearance.h"
#include "internal/store/errors.h"
#include "internal/teammanager/organisation_test_util.h"

namespace velmar::employees {
namespace {

using store::testing::At;
using store::testing::MakeConversation;

// Has no title of its own; the first test expects its name as the title of an employee hired with
// it.
const domain::AgentConfig kTester{.ID = "003", .Name = "测试工程师", .Description = "验证交付"};

class HireTest : public teammanager::testing::OrganisationFixture {
 protected:
  // The team starts with no participants, a blank leader type and one staff entry, 001, so a first
  // hire from 003 visibly changes all three. The office exists only to be refused.
  void SetUp() override {
    OrganisationFixture::SetUp();
    domain::Conversation team = MakeConversation("conv-team");
    team.TeamID = "T0001";
    team.Participants.clear();
    team.Team = {.TeamTemplateID = "dev", .Name = "研发部", .LeaderAgentType = "", .AgentTypes = {{.Type = "001"}}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, team));
    domain::Conversation office = MakeConversation("conv-office");
    office.Kind = domain::kConversationKindCompany;
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
  }

  base::Result<Hire> HireInto(std::string_view conversation_id, HireInput input) {
    // Only an empty ID is replaced, so a case that sets its own configuration keeps it.
    if (input.Config.ID.empty()) input.Config = kTester;
    return HireEmployee(ctx_, store_.get(), conversation_id, std::move(input), clock_);
  }

  // Stands at one set time, so the conversation's update time after a hire can be compared
  // exactly.
  base::ManualClock clock_{At(10)};

  // The stored team conversation's roster and team, as sqlite3 reads them.
  std::string StoredTeam() {
    // json_array_length gives NULL when the path is absent, so IFNULL makes a missing roster read
    // as 0. Columns are joined with bars: "1|003|[...]" is one participant, leader type 003 and
    // the staff entries.
    return Sql("SELECT IFNULL(json_array_length(value_json, '$.participants'), 0), "
               "json_extract(value_json, '$.team.leaderAgentType'), json_extract(value_json, '$.team.agentTypes') "
               "FROM conversations WHERE id = 'conv-team'");
  }
};

TEST_F(HireTest, TheFirstHireLeadsAndLaterOnesJoin) {
  // This configuration has no name, so the record's title falls back to the leader's default. The
  // blanks around the source must be gone in both AgentType and the new staff entry.
  auto first = HireInto("conv-team", {.Config = {.ID = "003"}, .SourceTemplateID = " 003 "});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_TRUE(first->Participant.IsLeader);
  EXPECT_EQ(first->Participant.Role, "team_leader");
  EXPECT_EQ(first->Participant.EmployeeID, "0001");
  EXPECT_EQ(first->Employee.Title, "团队负责人");
  EXPECT_EQ(first->Employee.AgentType, "003");
  EXPECT_EQ(first->Conversation.Team.LeaderAgentType, "003");
  EXPECT_EQ(first->Conversation.UpdatedAt, At(10).UTC());
  EXPECT_EQ(StoredTeam(), "1|003|[{\"type\":\"001\"},{\"type\":\"003\"}]\n");

  auto second = HireInto("conv-team", {.SourceTemplateID = "003", .Name = " Alice ", .Personality = " 严谨 "});
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_FALSE(second->Participant.IsLeader);
  EXPECT_EQ(second->Participant.Name, "Alice");
  EXPECT_EQ(second->Employee.Role, "employee");
  EXPECT_EQ(second->Employee.Title, "测试工程师");
  EXPECT_EQ(second->Employee.Personality, "严谨");
  EXPECT_EQ(second->Conversation.Participants.size(), 2u);
  // Compares whole participants: the stored one must already carry the number and role that the
  // caller gets back.
  EXPECT_EQ(second->Conversation.Participants.back(), second->Participant);
  // The last column tells whether the row belongs to the second hire, so it is 0 for 0001 and 1
  // for 0002.
  EXPECT_EQ(Sql("SELECT id, role, team_id, conversation_id, json_extract(value_json, '$.participantId') = '" +
                second->Participant.ID + "' FROM employees ORDER BY id"),
            "0001|team_leader|T0001|conv-team|0\n0002|employee|T0001|conv-team|1\n");
  // The staff entry is added once.
  EXPECT_EQ(StoredTeam(), "2|003|[{\"type\":\"001\"},{\"type\":\"003\"}]\n");
}

TEST_F(HireTest, Overrides) {
  // Each value has blanks that must be trimmed. The gender is male although the chosen style-02 is
  // listed as female, so the given gender must win over the appearance.
  auto hired = HireInto("conv-team", {.Title = " 主测 ", .Description = " 负责回归 ", .Gender = " male ",
                                      .Appearance = " style-02 "});
  ASSERT_TRUE(hired) << hired.error().Text();
  EXPECT_EQ(hired->Participant.Title, "主测");
  EXPECT_EQ(hired->Participant.Description, "负责回归");
  EXPECT_EQ(hired->Participant.Appearance, "style-02");
  EXPECT_EQ(hired->Participant.Gender, "male");
  EXPECT_EQ(hired->Employee.Gender, "male");

  // A gender that is not exactly "male" or "female" leaves the drawn appearance's.
  hired = HireInto("conv-team", {.Gender = "Female"});
  ASSERT_TRUE(hired);
  EXPECT_EQ(hired->Participant.Gender, resources::EmployeeGenderFromAppearance(hired->Participant.Appearance));
}

TEST_F(HireTest, ACustomEmployeeAddsNoStaffEntry) {
  // The leader type becomes custom-1 because this is the first hire, yet the staff entries stay as
  // they were: only a source position adds one.
  auto hired = HireInto("conv-team", {.Config = {.ID = "custom-1", .Name = "顾问"}});
  ASSERT_TRUE(hired) << hired.error().Text();
  EXPECT_TRUE(hired->Employee.AgentType.empty());
  EXPECT_EQ(hired->Participant.Type, "custom-1");
  EXPECT_EQ(StoredTeam(), "1|custom-1|[{\"type\":\"001\"}]\n");
}

TEST_F(HireTest, RosterNumbersCountAsUsed) {
  // Puts a member with 0001 into the roster without storing an employee record, so the number is
  // known from the conversation alone.
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-team", [](domain::Conversation c) {
    c.Participants.push_back({.ID = "001-aaaaaa", .EmployeeID = "0001", .Type = "001", .Name = "alice"});
    return base::Result<domain::Conversation>(c);
  }));
  auto hired = HireInto("conv-team", {});
  ASSERT_TRUE(hired) << hired.error().Text();
  EXPECT_EQ(hired->Employee.ID, "0002");
}

TEST_F(HireTest, RefusalsChangeNothing) {
  // Takes the name for the first case and leaves the one employee record that the count below
  // expects.
  ASSERT_TRUE(HireInto("conv-team", {.Name = "alice"}));
  const std::string before = Sql("SELECT value_json FROM conversations ORDER BY id");
  const base::Error validate_error = base::Error::Sentinel("团队已满");
  const struct {
    const char* name;
    std::string conversation;
    HireInput input;
    std::string want;
  } cases[] = {
      {"name taken ignoring case and blanks", "conv-team", {.Name = " ALICE "}, "团队中已存在员工：ALICE"},
      {"office", "conv-office", {}, "董事长办公室不能添加普通员工"},
      {"validate", "conv-team", {.Validate = [&](const domain::Conversation&) { return base::Fail(validate_error); }},
       "团队已满"},
      {"blank configuration ID", "conv-team", {.Config = {.ID = "  "}}, "员工运行配置 ID 不能为空"},
      {"missing conversation", "conv-nope", {}, "not found"},
  };
  for (const auto& c : cases) {
    HireInput input = c.input;
    // The blank-ID case uses two spaces, which is not empty, so it reaches HireEmployee
    // unreplaced.
    if (input.Config.ID.empty()) input.Config = kTester;
    auto hired = HireEmployee(ctx_, store_.get(), c.conversation, input, clock_);
    ASSERT_FALSE(hired) << c.name;
    // The name in the message is trimmed but keeps the letter case of the input, hence ALICE and
    // not alice.
    EXPECT_EQ(hired.error().Text(), c.want) << c.name;
  }
  // Compares the full stored values of both conversations once after all cases, so a change left
  // by any refusal fails here.
  EXPECT_EQ(Sql("SELECT value_json FROM conversations ORDER BY id"), before);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees"), "1\n");

  // Calls the overload with separate store views, where both can be null; that check comes before
  // the configuration and the conversation are looked at.
  auto unstored = HireEmployee(ctx_, nullptr, nullptr, "conv-team", {.Config = kTester}, clock_);
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error().Text(), "缺少员工存储");
}

TEST_F(HireTest, ExhaustedNumbers) {
  // Writes 9999 rows straight into the table, with i = 1 stored as 0001 and i = 9999 as 9999. They
  // are inactive and belong to no team, and must still use up every number.
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
      "INSERT INTO employees (id, value_json, status, role, team_id, conversation_id, updated_at, created_at) "
      "SELECT printf('%04d', i), json_object('id', printf('%04d', i), 'name', 'x', 'role', 'employee', "
      "'status', 'inactive', 'createdAt', '2025-03-01T00:00:00Z', 'updatedAt', '2025-03-01T00:00:00Z'), "
      "'inactive', 'employee', '', '', '2025-03-01', '2025-03-01' FROM n;");
  auto hired = HireInto("conv-team", {});
  ASSERT_FALSE(hired);
  EXPECT_EQ(hired.error().Text(), "员工工号已用尽");
  // The numbering error arises inside the roster update, after the leader type was set on the
  // working copy; none of that may reach the database.
  EXPECT_EQ(StoredTeam(), "0||[{\"type\":\"001\"}]\n");
}

TEST_F(HireTest, ARecordThatCannotBeStoredTakesTheParticipantOutAgain) {
  // The trigger lets the roster update through and fails only the insert of the record, which is
  // the one point where HireEmployee has something to undo.
  Sql("CREATE TRIGGER refuse_employee BEFORE INSERT ON employees BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const std::string before = StoredTeam();
  auto hired = HireInto("conv-team", {.SourceTemplateID = "003"});
  ASSERT_FALSE(hired);
  // Looks for a part of the text, so any wording the store puts around the database's message does
  // not matter.
  EXPECT_NE(hired.error().Text().find("disk full"), std::string::npos) << hired.error().Text();
  // This hire had changed all three columns: one participant, leader type 003 and a second staff
  // entry. Equality therefore shows that each of them was taken back.
  EXPECT_EQ(StoredTeam(), before);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees"), "0\n");
}

}  // namespace
}  // namespace velmar::employees
