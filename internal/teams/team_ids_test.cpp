/*
 * Checks team numbering through the store fixture, and the exhausted range on a set built in
 * memory. The store tests add conversations and employees step by step and ask for the next number
 * after each step, so later expectations depend on the rows stored earlier in the same test.
 */
#include "internal/teams/team_ids.h"

#include <gtest/gtest.h>

#include "internal/store/conversation_test_util.h"

namespace velmar::teams {
namespace {

using store::testing::At;
using store::testing::MakeConversation;

class TeamIDsTest : public store::testing::StoreFixture {
 protected:
  // A failed ASSERT leaves this helper but not the test that called it.
  void StoreConversation(const std::string& id, const std::string& team_id) {
    domain::Conversation c = MakeConversation(id);
    c.TeamID = team_id;
    auto st = store_->CreateConversation(ctx_, c);
    ASSERT_TRUE(st) << st.error().Text();
  }

  void StoreEmployee(const std::string& id, const std::string& team_id, std::string_view status) {
    domain::Employee e{.ID = id, .TeamID = team_id, .Name = "员工" + id, .Role = "employee",
                       .Status = std::string(status), .CreatedAt = At(0), .UpdatedAt = At(0)};
    auto st = store_->CreateEmployee(ctx_, e);
    ASSERT_TRUE(st) << st.error().Text();
  }

  // The fixture's single store serves as both arguments. An error is recorded as a failure and
  // yields "", which then fails the caller's comparison too.
  std::string Next() {
    auto id = NextTeamID(ctx_, *store_, *store_);
    EXPECT_TRUE(id) << id.error().Text();
    return id ? *id : "";
  }
};

TEST_F(TeamIDsTest, NumbersOfConversationsAndEveryEmployeeAreTaken) {
  EXPECT_EQ(Next(), "T0001");
  StoreConversation("conv-1", "T0001");
  StoreConversation("conv-2", "T0002");
  // A dismissed employee still holds the number of the team it was in.
  StoreEmployee("0001", "T0003", domain::kEmployeeStatusInactive);
  EXPECT_EQ(Next(), "T0004");
  // The leading space and lower case still take T0004, so the next number is T0005.
  StoreConversation("conv-4", " t0004");
  EXPECT_EQ(Next(), "T0005");

  // Next() above stored nothing, so T0005 is still free and is handed out here.
  auto assigned = AssignTeamID(ctx_, *store_, *store_, MakeConversation("conv-5"));
  ASSERT_TRUE(assigned) << assigned.error().Text();
  EXPECT_EQ(assigned->TeamID, "T0005");

  domain::Conversation numbered = MakeConversation("conv-6");
  numbered.TeamID = " t0001 ";
  assigned = AssignTeamID(ctx_, *store_, *store_, numbered);
  ASSERT_TRUE(assigned);
  EXPECT_EQ(assigned->TeamID, " t0001 ");
}

TEST_F(TeamIDsTest, ListingFailureIsReturned) {
  // With the store closed the listing fails, and its error text must come through unwrapped.
  ASSERT_TRUE(store_->Close());
  auto id = NextTeamID(ctx_, *store_, *store_);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "sql: database is closed");
}

TEST(NextTeamIDFromUsedTest, ExhaustedRange) {
  domain::NumberSet used;
  for (int n = 1; n <= kTeamIDLimit; ++n) used.insert(domain::FormatNumber("T", n));
  auto id = NextTeamIDFromUsed(used);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "团队编号已用尽（T0001~T9999），如需扩展请修改 teamIDLimit 常量并重新编译");
  // The one gap lies far below the highest number, so the search must look for gaps and not count
  // on from the maximum.
  used.erase("T0042");
  EXPECT_EQ(NextTeamIDFromUsed(used), "T0042");
}

}  // namespace
}  // namespace velmar::teams
