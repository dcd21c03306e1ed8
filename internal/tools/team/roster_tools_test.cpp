/*
 * Checks the exact text of the two listing tools and the JSON of the employee status tool over the
 * company fixture. RosterToolsTest adds helpers that alter the stored team or an employee, and
 * ReadEmployeeTest builds on it with turns for the agent qa, who is employee 0003. Most
 * expectations compare whole answers, so a change of field order, separator or fixture data shows
 * up here. Later steps in a test often build on records stored by earlier ones, so their order
 * matters.
 */
#include "internal/tools/team/roster_tools.h"

#include <gtest/gtest.h>

#include "internal/tools/team/company_test_util.h"
#include "internal/tools/team/read_employee_tool.h"

namespace velmar::tools::team {
namespace {

using store::testing::At;

using store::testing::MakeMessage;
using store::testing::MakeRun;
using store::testing::MakeTurn;

class RosterToolsTest : public testing::CompanyFixture {
 protected:
  // Replaces the whole staff list rather than adding to it. As in any googletest helper, a failed
  // ASSERT leaves only this function, and the calling test runs on.
  void SetStaff(std::vector<domain::TeamAgentConfig> staff) {
    ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [&](domain::Conversation c) {
      c.Team.AgentTypes = staff;
      return base::Result<domain::Conversation>(c);
    }));
  }
  // Reads the record back first so that the update changes the status and keeps the other fields.
  void Deactivate(const std::string& id) {
    auto e = store_->GetEmployee(ctx_, id);
    ASSERT_TRUE(e);
    e->Status = "inactive";
    ASSERT_TRUE(store_->UpdateEmployee(ctx_, *e));
  }
};

constexpr std::string_view kGroupLine = "- target_id=G0001; type=group; name=研发群聊";
constexpr std::string_view kDevLine =
    "- target_id=0002; type=employee; employee_id=0002; name=Dev; title=研发工程师; role=employee; team_id=T0002; "
    "team_name=研发; work_directory=/work/conv-a; agent_id=dev";

TEST_F(RosterToolsTest, AnEmployeeListsItsGroupItselfItsTeamAndTheAssistant) {
  // 0003 is in the caller's own team, so its absence from the list below can only come from its
  // status.
  Deactivate("0003");
  ListEmployeesTool tool(store_);
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "dev"),
            std::string(kGroupLine) + "\n" +
                "- target_id=0001; type=employee; employee_id=0001; name=Lead; title=团队负责人; role=team_leader; "
                "team_id=T0002; team_name=研发; work_directory=/work/conv-a; agent_id=lead\n" +
                std::string(kDevLine) + "\n" +
                "- target_id=0009; type=employee; employee_id=0009; name=Ada; title=董事长助理; role=executive_assistant; "
                "team_id=T0009; team_name=; work_directory=/work/conv-office; agent_id=asst");
  EXPECT_EQ(Content(tool, {{"title", " 研发工程师 "}}, "dev"), kDevLine) << "a filter drops the group line";
  // Upper case in the role and the camelCase team key must both be accepted. The role filter is
  // what removes the leader, who is in the same team.
  EXPECT_EQ(Content(tool, {{"role", "EMPLOYEE"}, {"teamName", "研发"}}, "dev"), kDevLine);
  EXPECT_EQ(Content(tool, {{"team_name", "市场"}}, "dev"), "当前没有可联系的员工。") << "another team is out of reach";
  EXPECT_EQ(Content(tool, {{"role", "  "}}, "dev").substr(0, kGroupLine.size()), kGroupLine) << "blanks are no filter";
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "stranger"), "当前员工尚未绑定工号，不能查询员工。");
}

TEST_F(RosterToolsTest, ListEmployeesNeedsTheGroupNumberOnlyWithoutFilters) {
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [](domain::Conversation c) {
    // With the group number gone, the unfiltered call fails while the filtered one, which needs no
    // group line, still answers.
    c.GroupID = "";
    return base::Result<domain::Conversation>(c);
  }));
  ListEmployeesTool tool(store_);
  EXPECT_EQ(Error(tool, base::AnyJson::object(), "dev"), "当前会话缺少群号");
  EXPECT_EQ(Content(tool, {{"position", "研发工程师"}}, "dev"), kDevLine);
}

TEST_F(RosterToolsTest, ALeaderListsWhatItsTeamMayRecruit) {
  SetPositionEnabled("002", false);
  // Of five entries two survive: 001 and 005 are excluded by type and 002 was disabled above. The
  // padded 004 must be trimmed to be found, and it is placed before 003 here so that the sorted
  // answer differs from the staff order.
  SetStaff({{.Type = "001", .MaxCount = 1},
            {.Type = "005"},
            {.Type = " 004 ", .AutoJoin = true},
            {.Type = "002"},
            {.Type = "003", .MaxCount = 2}});
  ListPositionsTool tool(OrganisationStores::Of(store_));
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "lead"),
            "- title=测试工程师; position_type=003; max_count=2; auto_join=false\n"
            "- title=研发工程师; position_type=004; max_count=0; auto_join=true");
  SetStaff({{.Type = "001"}, {.Type = "005"}, {.Type = "002"}});
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "lead"), "当前团队没有可招聘岗位。");
}

TEST_F(RosterToolsTest, PositionSummariesFollowTheCallersReach) {
  ListPositionsTool tool(OrganisationStores::Of(store_));
  // The assistant's reach is the whole company, hence two leaders and two developers. The same
  // call from conv-b below counts one of each, plus the assistant, who is visible to everybody.
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "asst", "conv-office"),
            "- title=团队负责人; role=team_leader; count=2\n"
            "- title=测试工程师; role=employee; count=1\n"
            "- title=研发工程师; role=employee; count=2\n"
            "- title=董事长助理; role=executive_assistant; count=1");
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "mdev", "conv-b"),
            "- title=团队负责人; role=team_leader; count=1\n"
            "- title=研发工程师; role=employee; count=1\n"
            "- title=董事长助理; role=executive_assistant; count=1");
  EXPECT_EQ(Content(tool, base::AnyJson::object(), "stranger"), "当前员工尚未绑定工号，不能查询岗位。");
}

class ReadEmployeeTest : public RosterToolsTest {
 protected:
  // Stores a turn for qa together with the message that triggered it. Without text the message
  // keeps whatever content MakeMessage gave it.
  void AddTurn(const std::string& id, int seconds, std::string_view status, const std::string& text = "") {
    domain::ConversationTurn turn = MakeTurn(id, "conv-a", "qa", At(seconds), status);
    domain::Message trigger = MakeMessage("msg-" + id, "conv-a", "qa", domain::kRoleUser, id, At(seconds));
    if (!text.empty()) trigger.Content = {{.Type = "text", .Text = text}};
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, turn, trigger));
  }
  std::string Read(const std::string& caller = "dev", const std::string& conversation = "conv-a",
                   const std::string& id = "0003") {
    return Content(ReadEmployeeTool(ReadEmployeeToolStores::Of(store_)), {{"employee_id", id}}, caller,
                   conversation);
  }
};

TEST_F(ReadEmployeeTest, ReportsTheHighestRankingWorkAndItsSummary) {
  AddTurn("turn-1", 10, domain::kRunQueued, "排队的活");
  // One character over the limit: 301 go in and exactly 300 come out, with no ellipsis. The
  // running turn is reported ahead of the queued one, and its second 11 becomes updated_at.
  AddTurn("turn-2", 11, domain::kRunRunning, std::string(301, 'x'));
  EXPECT_EQ(Read(), R"({"employee_id":"0003","name":"QA","title":"测试工程师","team_id":"T0002","team_name":"研发",)"
                    R"("work_status":"working","needs_attention":false,"current_work_summary":")" +
                        std::string(300, 'x') + R"(","updated_at":"2025-03-01T00:00:11Z"})");

  // A turn waiting for permission takes over from the running one, supplies the summary and raises
  // needs_attention.
  AddTurn("turn-3", 12, domain::kRunWaitingPermission, "要授权");
  EXPECT_NE(Read().find(R"("work_status":"waiting_permission","needs_attention":true,"current_work_summary":"要授权")"),
            std::string::npos);
}

TEST_F(ReadEmployeeTest, ReportsTheLatestRunAndResult) {
  AddTurn("turn-1", 10, domain::kRunCompleted);
  domain::Message answer = MakeMessage("msg-answer", "conv-a", "qa", domain::kRoleAssistant, "turn-1", At(20));
  // Each text part is trimmed and the parts are joined by a line break, which the raw literal
  // below shows as its JSON escape \n.
  answer.Content = {{.Type = "text", .Text = " 测完了 "}, {.Type = "text", .Text = "全部通过"}};
  ASSERT_TRUE(store_->AddMessage(ctx_, answer));
  domain::Run failed = MakeRun("run-b", "conv-a", "qa", "turn-1", domain::kRunFailed, At(30));
  failed.Error = "  模型超时  ";
  // Both runs carry second 30, so time alone cannot choose between them. The failed run, with the
  // higher ID and stored last, has to be the one reported.
  ASSERT_TRUE(store_->CreateRun(ctx_, MakeRun("run-a", "conv-a", "qa", "turn-1", domain::kRunCompleted, At(30))));
  ASSERT_TRUE(store_->CreateRun(ctx_, failed));
  EXPECT_EQ(Read(), R"({"employee_id":"0003","name":"QA","title":"测试工程师","team_id":"T0002","team_name":"研发",)"
                    R"("work_status":"idle","needs_attention":false,"latest_run_status":"failed",)"
                    R"("latest_result":"测完了\n全部通过","failure_summary":"模型超时","updated_at":"2025-03-01T00:00:30Z"})");

  // The newer failure has no error text, so failure_summary must disappear instead of repeating
  // the message of run-b.
  ASSERT_TRUE(store_->CreateRun(ctx_, MakeRun("run-c", "conv-a", "qa", "turn-1", domain::kRunFailed, At(40))));
  EXPECT_NE(Read().find(R"("latest_run_status":"failed","latest_result":"测完了\n全部通过","updated_at")"),
            std::string::npos)
      << "a failure without text has no summary";
}

TEST_F(ReadEmployeeTest, NothingTimedReportsTheEarliestTime) {
  auto qa = store_->GetEmployee(ctx_, "0003");
  ASSERT_TRUE(qa);
  // The employee's and the conversation's times are both cleared and no turn or run is added, so
  // no time is left to report and the zero time is printed.
  qa->UpdatedAt = {};
  ASSERT_TRUE(store_->UpdateEmployee(ctx_, *qa));
  ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [](domain::Conversation c) {
    c.UpdatedAt = {};
    return base::Result<domain::Conversation>(c);
  }));
  EXPECT_NE(Read().find(R"("work_status":"idle","needs_attention":false,"updated_at":"0001-01-01T00:00:00Z"})"),
            std::string::npos)
      << Read();
}

TEST_F(ReadEmployeeTest, OnlyVisibleEmployeesWithAWorkplaceAreRead) {
  ReadEmployeeTool tool(ReadEmployeeToolStores::Of(store_));
  // An employee of another team and an unknown ID get the same answer, so the reply does not
  // reveal whether the ID exists.
  EXPECT_EQ(Error(tool, {{"employee_id", "0005"}}, "dev"), "员工不存在或当前不可查看") << "another team";
  EXPECT_EQ(Error(tool, {{"employee_id", "0777"}}, "dev"), "员工不存在或当前不可查看") << "nobody";
  EXPECT_NE(Read("asst", "conv-office", "0005").find(R"("employee_id":"0005")"), std::string::npos)
      << "the assistant sees everyone";
  EXPECT_EQ(Error(tool, {{"employeeId", " "}}, "dev"), "employee_id is required");
  EXPECT_EQ(Error(tool, {{"employee_id", "0003"}}, "stranger"), "当前员工尚未绑定工号，不能查看员工状态");

  auto qa = store_->GetEmployee(ctx_, "0003");
  ASSERT_TRUE(qa);
  // The employee stays visible but its participant ID no longer matches anyone in the
  // conversation, which gives the separate "no readable state" error.
  qa->ParticipantID = "someone-else";
  ASSERT_TRUE(store_->UpdateEmployee(ctx_, *qa));
  EXPECT_EQ(Error(tool, {{"employee_id", "0003"}}, "dev"), "员工当前没有可读取的工作状态");
  // The participant ID is still wrong at this point, yet the answer changes to "not visible",
  // which shows that visibility is tested before the workplace.
  Deactivate("0003");
  EXPECT_EQ(Error(tool, {{"employee_id", "0003"}}, "dev"), "员工不存在或当前不可查看");
}

}  // namespace
}  // namespace velmar::tools::team
