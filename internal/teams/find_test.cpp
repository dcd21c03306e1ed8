/*
 * Looks teams up in a store holding one office and one team, covering the match and each refusal
 * the function makes itself.
 */
#include "internal/teams/find.h"

#include <gtest/gtest.h>

#include "internal/store/conversation_test_util.h"
#include "internal/store/errors.h"
#include "internal/teams/errors.h"

namespace velmar::teams {
namespace {

using store::testing::MakeConversation;

class FindByTeamIDTest : public store::testing::StoreFixture {
 protected:
  void SetUp() override {
    // The base set-up runs first, since the conversations below are created through the fixture's
    // store.
    StoreFixture::SetUp();
    domain::Conversation office = MakeConversation("conv-office");
    office.Kind = domain::kConversationKindCompany;
    office.TeamID = "T0001";
    domain::Conversation team = MakeConversation("conv-team");
    // Stored with blanks around it, so a match needs trimming on the stored side too.
    team.TeamID = " T0002 ";
    ASSERT_TRUE(store_->CreateConversation(ctx_, office));
    ASSERT_TRUE(store_->CreateConversation(ctx_, team));
  }
};

TEST_F(FindByTeamIDTest, FindsATeamIgnoringCaseAndBlanks) {
  auto team = FindByTeamID(ctx_, store_.get(), " t0002");
  ASSERT_TRUE(team) << team.error().Text();
  EXPECT_EQ(team->ID, "conv-team");
}

TEST_F(FindByTeamIDTest, Refusals) {
  // The expected error is held by reference, so base::Is is given the sentinel itself. " T0099 "
  // appears trimmed in the message.
  const struct {
    const char* team_id;
    const base::Error& want;
    const char* text;
  } cases[] = {
      {"t0001", ErrCompanyOfficeNotDeletable, "不能删除董事长办公室"},
      {" T0099 ", store::ErrNotFound, "not found: 找不到团队 T0099"},
      {"  ", ErrTeamIDRequired, "请输入团队编号"},
  };
  for (const auto& c : cases) {
    auto team = FindByTeamID(ctx_, store_.get(), c.team_id);
    ASSERT_FALSE(team) << c.team_id;
    EXPECT_TRUE(base::Is(team.error(), c.want)) << c.team_id;
    EXPECT_EQ(team.error().Text(), c.text);
  }
  // The number is a stored one, so the null store alone causes the failure.
  auto team = FindByTeamID(ctx_, nullptr, "T0002");
  ASSERT_FALSE(team);
  EXPECT_EQ(team.error().Text(), "缺少团队存储");
}

}  // namespace
}  // namespace velmar::teams
