/*
 * Exercises the hiring tool end to end against the company fixture's store and checks the answer
 * text together with what the hire leaves behind: participant, employee row, greeting and turns.
 * SetUp rebuilds the tool over the opened store with a manual clock, so expected times are exact.
 * The tests share one staffing plan for conv-a and depend on its maximum counts.
 */
#include "internal/tools/team/recruit_employee_tool.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/tools/team/company_test_util.h"

namespace velmar::tools::team {
namespace {

using store::testing::At;

class RecruitEmployeeTest : public testing::CompanyFixture {
 protected:
  // The base SetUp has to run first because it opens store_. clock_ is declared before tool_, so
  // it outlives the tool that points at it.
  void SetUp() override {
    CompanyFixture::SetUp();
    OrganisationStores stores = OrganisationStores::Of(store_);
    stores.Clock = &clock_;
    tool_ = RecruitEmployeeTool(std::move(stores));
    ASSERT_TRUE(store_->UpdateConversationParticipants(ctx_, "conv-a", [](domain::Conversation c) {
      // 001 is on the staff list, so its refusal below cannot come from being absent. 004 sets no
      // maximum.
      c.Team.AgentTypes = {{.Type = "001", .MaxCount = 1}, {.Type = "003", .MaxCount = 1}, {.Type = "004"}};
      c.Participants[2].Type = "004";  // qa, so that the team has no 003 yet
      return base::Result<domain::Conversation>(c);
    }));
  }

  base::ManualClock clock_{At(500)};
  RecruitEmployeeTool tool_{{}};  // over the store once it is open
};

TEST_F(RecruitEmployeeTest, ALeaderHiresAndTheNewcomerIsGreeted) {
  // The camelCase key and the padded value must still be read as position 004. The quote in the
  // recruiter's name shows up escaped in one place of the greeting and raw in the other.
  toolapi::Execution execution = Call(tool_, {{"positionType", " 004 "}}, "lead");
  execution.AgentConfig.Name = "Le\"ad";
  auto result = tool_.Execute(ctx_, execution);
  ASSERT_TRUE(result) << result.error().Text();

  const domain::Conversation team = Conversation("conv-a");
  ASSERT_EQ(team.Participants.size(), 4u);
  const domain::ConversationAgent& hired = team.Participants.back();
  EXPECT_EQ(hired.EmployeeID, "0006");
  EXPECT_EQ(hired.Type, "004");
  EXPECT_EQ(hired.JoinedAt.UnixNano(), At(500).UnixNano()) << "hired at the tool's clock";
  std::string want = "已招聘员工\nemployee_id: 0006\nname: " + hired.Name + "\nposition_type: 004";
  if (!hired.Description.empty()) want += "\ndescription: " + hired.Description;
  EXPECT_EQ(result->Content, want);
  EXPECT_EQ(Sql("SELECT role, status FROM employees WHERE id = '0006';"), "employee|active\n");

  auto messages = store_->ListAgentMessages(ctx_, "conv-a", hired.ID);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1u);
  const domain::Message& greeting = messages->front();
  EXPECT_EQ(greeting.Role, "system");
  EXPECT_TRUE(greeting.ContextOnly);
  EXPECT_EQ(greeting.RunID, "run-1");
  EXPECT_EQ(greeting.CreatedAt.UnixNano(), At(500).UnixNano());
  EXPECT_EQ(greeting.Content.at(0).Text,
            "<system message> 你已被 \"Le\\\"ad\" 招聘进入当前会话。招聘者: Le\"ad。你的姓名: " + hired.Name + "。");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversation_turns WHERE agent_id = '" + hired.ID + "';"), "0\n")
      << "the newcomer does not start by itself";
}

TEST_F(RecruitEmployeeTest, RefusesCallersAndPositionsOutsideTheRules) {
  EXPECT_EQ(Error(tool_, {{"position_type", "004"}}, "stranger"), "当前权限不能招聘员工");
  EXPECT_EQ(Error(tool_, {{"position_type", " "}}, "lead"), "position_type is required");
  EXPECT_EQ(Error(tool_, {{"position_type", "001"}}, "lead"), "岗位类型 001 不能由团队负责人招聘");
  EXPECT_EQ(Error(tool_, {{"position_type", "005"}}, "lead"), "岗位类型 005 不能由团队负责人招聘");
  EXPECT_EQ(Error(tool_, {{"position_type", "nope"}}, "lead"), "岗位类型 nope 当前不可用");
  EXPECT_EQ(Error(tool_, {{"position_type", "004"}}, "dev"), "当前权限不能招聘员工") << "the role policy's refusal";
  // Disabling 001 changes its error from "not for a leader" to "unavailable", which pins that
  // availability is tested first.
  SetPositionEnabled("001", false);
  EXPECT_EQ(Error(tool_, {{"position_type", "001"}}, "lead"), "岗位类型 001 当前不可用");
  EXPECT_EQ(Conversation("conv-a").Participants.size(), 3u);
}

TEST_F(RecruitEmployeeTest, TwoHiresOfOneBatchRespectTheMaximum) {
  const toolapi::Execution execution = Call(tool_, {{"position_type", "003"}}, "lead");
  std::vector<base::Result<domain::ToolResult>> results(2, base::Fail("not run"));
  {
    // Leaving the scope joins both threads before results is read, and each thread writes its own
    // element, so no lock is needed.
    std::jthread first([&] { results[0] = tool_.Execute(ctx_, execution); });
    std::jthread second([&] { results[1] = tool_.Execute(ctx_, execution); });
  }
  const int hired = int(bool(results[0])) + int(bool(results[1]));
  EXPECT_EQ(hired, 1);
  for (const auto& result : results) {
    if (!result) {
      EXPECT_EQ(result.error().Text(), "岗位类型 003 已达到招聘数量上限 1");
    }
  }
  // Three starting employees plus one hire make 4, so the refused call left no employee row.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM employees WHERE conversation_id = 'conv-a';"), "4\n");
}

}  // namespace
}  // namespace velmar::tools::team
