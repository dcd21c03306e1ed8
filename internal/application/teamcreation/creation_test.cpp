/*
 * Runs team creation against an SQLite-backed store and checks the returned conversation as well
 * as the rows read back with raw SQL. Tests go through the CreateTeam helper, which supplies the
 * context, the store and a manual clock. Refused input is compared by error text and, where one
 * exists, by error identity. SQLite triggers force a write to fail halfway, to show that a failed
 * creation leaves neither employees nor a conversation. The last test runs creations and hires
 * from several threads and counts the numbers handed out.
 */
#include "internal/application/teamcreation/creation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <set>
#include <thread>

#include "internal/base/json.h"
#include "internal/domain/numbers.h"
#include "internal/employees/hiring.h"
#include "internal/teammanager/organisation_test_util.h"

namespace velmar::application::teamcreation {
namespace {

using store::testing::At;
using teammanager::testing::MakeTemplate;

class CreateTest : public teammanager::testing::OrganisationFixture {
 protected:
  base::Result<domain::Conversation> CreateTeam(TeamCreationInput input) {
    return Create(ctx_, store_.get(), std::move(input), clock_);
  }

  // At(100) lies 100 seconds after the base time, which the first test sees as 00:01:40 on
  // 2025-03-01. No test here moves the clock, so createdAt and updatedAt come out equal.
  base::ManualClock clock_{At(100)};

  // Puts a company conversation straight into the store so that T0001 and G0001 are taken before
  // any team is created. A failed ASSERT leaves this helper only, not the test that called it.
  void StoreOffice() {
    domain::Conversation office = store::testing::MakeConversation("conv-office");
    office.Kind = domain::kConversationKindCompany;
    office.TeamID = "T0001";
    office.GroupID = "G0001";
    office.Team.Name = "董事长办公室";
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
  }

  // Reads the stored JSON rather than the returned object, so that field names and omitted fields
  // are checked as persisted. A parse failure is recorded with EXPECT and an empty value is
  // returned, because ASSERT works only in functions returning void.
  base::Json StoredConversation(const std::string& id) {
    auto json = base::ParseJson(Sql("SELECT value_json FROM conversations WHERE id = '" + id + "'"));
    EXPECT_TRUE(json) << json.error().Text();
    return json ? *json : base::Json();
  }
};

TEST_F(CreateTest, AnAutomaticallyNamedDevelopmentTeam) {
  // The blanks around the path, the mode pin down that both are trimmed. A name of blanks alone
  // counts as no name, and only AllowAutomaticName turns that into 团队1 instead of a refusal.
  auto created = CreateTeam({.WorkspacePath = " /work/app ", .Name = "  ", .AllowAutomaticName = true,
                             .Mode = " template ", .TemplateID = "dev"});
  ASSERT_TRUE(created) << created.error().Text();
  const base::Json c = StoredConversation(created->ID);

  EXPECT_TRUE(RE2::FullMatch(c["id"].get<std::string>(), "conv-[0-9a-f]{24}"));
  EXPECT_TRUE(RE2::FullMatch(c["threadId"].get<std::string>(), "thread-[0-9a-f]{24}"));
  EXPECT_EQ(c["kind"], "team");
  EXPECT_EQ(c["title"], "团队1");
  EXPECT_EQ(c["team"]["name"], "团队1");
  EXPECT_EQ(c["team"]["teamTemplateId"], "dev");
  // A name the user typed is stored as "manual" instead, as the empty-team test shows.
  EXPECT_EQ(c["nameSource"], "auto_pending");
  EXPECT_EQ(c["workspacePath"], "/work/app");
  EXPECT_EQ(c["createdAt"], "2025-03-01T00:01:40Z");
  EXPECT_EQ(c["updatedAt"], "2025-03-01T00:01:40Z");
  EXPECT_TRUE(RE2::FullMatch(c["teamId"].get<std::string>(), R"(T\d{4})"));
  EXPECT_TRUE(RE2::FullMatch(c["groupId"].get<std::string>(), R"(G\d{4})"));
  // Compared as encoded text, so the order of the keys and the absence of further ones count along
  // with the values.
  EXPECT_EQ(base::EncodeJson(c["team"]["agentTypes"][0]), R"({"type":"001","maxCount":1,"initialCount":1,"autoJoin":true})");

  std::vector<std::string> types;
  std::set<std::string> names;
  std::string expected_rows;
  const base::Json& participants = c["participants"];
  for (std::size_t i = 0; i < participants.size(); ++i) {
    const base::Json& p = participants[i];
    const std::string type = p["type"].get<std::string>();
    types.push_back(type);
    names.insert(p["name"].get<std::string>());
    // The id is the position's type, a dash and six characters from an alphabet without 0, 1, l
    // and o, for example "003-k7m2xq".
    EXPECT_TRUE(RE2::FullMatch(p["id"].get<std::string>(), type + "-[23456789abcdefghijkmnpqrstuvwxyz]{6}"));
    // Reads a missing isLeader as false, so members may omit the key; only the first participant
    // may carry true.
    EXPECT_EQ(p.value("isLeader", false), i == 0) << i;
    // Each member's number and role are those of its employee row; the numbers are the smallest free ones.
    const std::string number = domain::FormatNumber("", static_cast<int>(i) + 1);
    const std::string role = i == 0 ? "team_leader" : "employee";
    EXPECT_EQ(p["employeeId"], number);
    EXPECT_EQ(p["role"], role);
    // Builds the line that the query at the end must return for this member: columns joined by
    // "|", one row per line. Index 0 gives "0001|team_leader|active|" followed by the team,
    // conversation and participant ids.
    expected_rows += number + "|" + role + "|active|" + c["teamId"].get<std::string>() + "|" + created->ID + "|" +
                     p["id"].get<std::string>() + "\n";
  }
  // The dev template brings six members from five positions, with 003 joining twice.
  EXPECT_EQ(types, (std::vector<std::string>{"001", "002", "003", "003", "004", "006"}));
  // Six distinct names for six members, so even the two of type 003 are told apart.
  EXPECT_EQ(names.size(), 6u);
  // One comparison of the whole table also catches a surplus or missing row. The zero-padded ids
  // sort as text in the order in which the participants were walked.
  EXPECT_EQ(Sql("SELECT id, role, status, team_id, conversation_id, json_extract(value_json, '$.participantId') "
                "FROM employees ORDER BY id"),
            expected_rows);
}

TEST_F(CreateTest, Refusals) {
  // The one creation that succeeds before the table runs. It occupies the name A in /work/a and
  // accounts for the 1 conversation and 6 employees counted afterwards.
  ASSERT_TRUE(CreateTeam({.WorkspacePath = "/work/a", .Name = "A", .Mode = "template", .TemplateID = "dev"}));
  AddTemplate([] {
    domain::TeamConfig off = MakeTemplate("off", "001", {{.Type = "001"}});
    off.Enabled = false;
    return off;
  }());
  // A null identity means that only the text is compared. The inputs also pin trimming, since "
  // /work/a " with " A " collides with the stored team and " nope " is reported as "nope". A
  // disabled template is reported like an unknown one. The last row has both a blank name and a
  // blank mode and gets the name's error, so the name is checked first.
  const struct {
    const char* name;
    TeamCreationInput input;
    std::string want;
    const base::Error* identity;
  } cases[] = {
      {"same name in the same folder", {.WorkspacePath = " /work/a ", .Name = " A ", .Mode = "empty"},
       "团队名称已存在：A", &ErrTeamNameExists},
      {"blank mode", {.Name = "B", .Mode = " "}, "请选择空团队或团队模版", nullptr},
      {"no template", {.Name = "B", .Mode = "template", .TemplateID = "  "}, "请选择团队模版", nullptr},
      {"hidden template", {.Name = "B", .Mode = "template", .TemplateID = "company_office"},
       "创建团队不能选择隐藏团队模版", &ErrHiddenTeamTemplate},
      {"unknown template", {.Name = "B", .Mode = "template", .TemplateID = " nope "}, "未知团队模版: nope", nullptr},
      {"disabled template", {.Name = "B", .Mode = "template", .TemplateID = "off"}, "未知团队模版: off", nullptr},
      {"blank name before the mode", {.Name = " ", .Mode = ""}, "请输入团队名称", &ErrTeamNameRequired},
  };
  for (const auto& c : cases) {
    auto created = CreateTeam(c.input);
    ASSERT_FALSE(created) << c.name;
    EXPECT_EQ(created.error().Text(), c.want) << c.name;
    if (c.identity != nullptr) {
      EXPECT_TRUE(base::Is(created.error(), *c.identity)) << c.name;
    }
  }
  // Both counts are still those of team A: no refused creation left a row behind.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "1\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees"), "6\n");

  // Letter case counts, and another folder may have the name.
  EXPECT_TRUE(CreateTeam({.WorkspacePath = "/work/a", .Name = "a", .Mode = "empty"}));
  EXPECT_TRUE(CreateTeam({.WorkspacePath = "/work/b", .Name = "A", .Mode = "empty"}));

  // Passes null for each of the store views, which CreateTeam cannot do because it hands over the
  // fixture's store.
  auto unstored = Create(ctx_, nullptr, nullptr, nullptr, {.Name = "C", .Mode = "empty"}, clock_);
  ASSERT_FALSE(unstored);
  EXPECT_EQ(unstored.error().Text(), "缺少团队存储");

  // Kept for the end of the test, since the successful creations above need position 001 for their
  // leader.
  SetPositionEnabled("001", false);
  auto leaderless = CreateTeam({.Name = "D", .Mode = "empty"});
  ASSERT_FALSE(leaderless);
  EXPECT_EQ(leaderless.error().Text(), "内置负责人岗位当前不可用");
}

TEST_F(CreateTest, AnEmptyTeamStartsWithTheLeaderAlone) {
  auto created = CreateTeam({.WorkspacePath = "/work/app", .Name = "空队", .Mode = "empty"});
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(created->NameSource, "manual");
  ASSERT_EQ(created->Participants.size(), 1u);
  EXPECT_EQ(created->Participants[0].Type, "001");
  EXPECT_TRUE(created->Participants[0].IsLeader);
  EXPECT_EQ(created->Team.TeamTemplateID, "");
  EXPECT_EQ(created->Team.LeaderAgentType, "001");
  // The team lists five positions although only the leader joined. The other four carry nothing
  // but their type and keep the default counts and joining flag.
  EXPECT_EQ(created->Team.AgentTypes,
            (std::vector<domain::TeamAgentConfig>{
                {.Type = "001", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true},
                {.Type = "002"}, {.Type = "003"}, {.Type = "004"}, {.Type = "006"}}));
}

TEST_F(CreateTest, EveryTeamIsLedByTheBuiltInLeader) {
  // The template names 002 as its leader and has no 001 at all, so the leader in the result can
  // only have been put there by the creation.
  AddTemplate(MakeTemplate("design", "002",
                           {{.Type = "002", .MaxCount = 2, .InitialCount = 1, .AutoJoin = true},
                            {.Type = "005", .InitialCount = 1, .AutoJoin = true},
                            {.Type = "003"}}));
  auto created = CreateTeam({.Name = "设计部", .Mode = "template", .TemplateID = "design"});
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(created->Team.LeaderAgentType, "001");
  EXPECT_EQ(created->Team.Name, "设计部");
  // 001 is placed in front and 002 keeps its own counts. 005 is gone even though the template asks
  // for one to join at once; it is absent from the empty team's list too.
  EXPECT_EQ(created->Team.AgentTypes,
            (std::vector<domain::TeamAgentConfig>{
                {.Type = "001", .MaxCount = 1, .InitialCount = 1, .AutoJoin = true},
                {.Type = "002", .MaxCount = 2, .InitialCount = 1, .AutoJoin = true},
                {.Type = "003"}}));
  // The leader plus one 002: InitialCount decides how many join, not the MaxCount of 2.
  ASSERT_EQ(created->Participants.size(), 2u);
  EXPECT_EQ(created->Participants[0].Type, "001");
  EXPECT_TRUE(created->Participants[0].IsLeader);
  EXPECT_EQ(created->Participants[1].Type, "002");
  EXPECT_FALSE(created->Participants[1].IsLeader);
}

TEST_F(CreateTest, AutomaticNamesSkipTakenOnes) {
  StoreOffice();
  // Names typed by hand that look like automatic ones still count as taken. These two teams also
  // use up team and group numbers after the office's, which is why the next one gets number 4.
  ASSERT_TRUE(CreateTeam({.Name = "团队1", .Mode = "empty"}));
  ASSERT_TRUE(CreateTeam({.Name = "团队3", .Mode = "empty"}));
  // The gap at 团队2 is not filled; the next name follows the highest one in use.
  EXPECT_EQ(NextAutomaticTeamName(ctx_, *store_), "团队4");
  auto created = CreateTeam({.AllowAutomaticName = true, .Mode = "empty"});
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Title, "团队4");
  // The office holds T0001 and G0001.
  EXPECT_EQ(created->TeamID, "T0004");
  EXPECT_EQ(created->GroupID, "G0004");
}

TEST_F(CreateTest, AFailedStoreOfTheConversationLeavesNoEmployee) {
  // Every insert into conversations aborts, so whatever the creation did for the six dev employees
  // has to be gone when it returns.
  Sql("CREATE TRIGGER refuse_conversation BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto created = CreateTeam({.Name = "研发部", .Mode = "template", .TemplateID = "dev"});
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().Text().find("disk full"), std::string::npos);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees"), "0\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "0\n");
}

TEST_F(CreateTest, AFailedBindingLeavesNoEmployee) {
  // The third record cannot be stored.
  Sql("CREATE TRIGGER refuse_third BEFORE INSERT ON employees WHEN NEW.id = '0003' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto created = CreateTeam({.Name = "研发部", .Mode = "template", .TemplateID = "dev"});
  ASSERT_FALSE(created);
  // Merely stopping at the refused record would leave 0001 and 0002 in the table.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees"), "0\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "0\n");
}

// Creations and hires at once, in new teams and in one shared team, never give a team, group or
// employee number twice.
TEST_F(CreateTest, ConcurrentCreationsAndHiresNeverShareANumber) {
  // Starts with its leader alone, which is the 1 in the employee count below. Every thread then
  // hires into it.
  auto shared = CreateTeam({.Name = "共享", .Mode = "empty"});
  ASSERT_TRUE(shared);
  constexpr int kThreads = 8;
  // One slot per thread, sized before the threads start, so that they can write their results
  // without a lock.
  std::vector<std::string> failures(kThreads);
  {
    // A jthread joins when destroyed, so the end of this block waits for all eight. The checks
    // after it therefore see finished work, and the captured locals outlive the threads.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The index is captured by value because the loop goes on changing t while the threads run.
      threads.emplace_back([&, t] {
        const domain::AgentConfig tester{.ID = "003", .Name = "测试工程师"};
        // The names 队0 to 队7 differ within the one folder, so no creation can be refused over its
        // name.
        auto created = Create(ctx_, store_.get(),
                              {.WorkspacePath = "/work",
                               .Name = "队" + std::to_string(t),
                               .Mode = "template",
                               .TemplateID = "dev"},
                              clock_);
        if (!created) {
          failures[t] = created.error().Text();
          return;
        }
        // Two hires per thread: one into a team that no other thread touches, one into the team
        // they all compete for.
        for (const std::string& team : {created->ID, shared->ID}) {
          auto hired = employees::HireEmployee(ctx_, store_.get(), team, {.Config = tester}, clock_);
          if (!hired) failures[t] = hired.error().Text();
        }
      });
    }
  }
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // The shared team and the eight new ones. Equal totals and distinct counts mean that no team or
  // group number occurs twice.
  EXPECT_EQ(Sql("SELECT COUNT(*), COUNT(DISTINCT json_extract(value_json, '$.teamId')), "
                "COUNT(DISTINCT json_extract(value_json, '$.groupId')) FROM conversations"),
            "9|9|9\n");
  // 1 + 8 × (6 + 2) employees, numbered 0001 to 0065 without a gap.
  EXPECT_EQ(Sql("SELECT COUNT(*), MIN(id), MAX(id) FROM employees"), "65|0001|0065\n");
  // The leader and one hire from each of the eight threads. A hire that overwrote another's update
  // of the conversation would leave fewer than 9.
  EXPECT_EQ(Sql("SELECT json_array_length(value_json, '$.participants') FROM conversations WHERE id = '" +
                shared->ID + "'"),
            "9\n");
}

}  // namespace
}  // namespace velmar::application::teamcreation
