/*
 * Runs BindConversationParticipants against the fixture's store and checks both the conversation
 * it returns and the employee rows it leaves behind. Each case builds a roster in memory, binds
 * it, then reads the employees table with SQL, so returned and stored values are checked
 * separately.
 */
#include "internal/employees/binding.h"

#include <gtest/gtest.h>

#include "internal/store/errors.h"
#include "internal/teammanager/organisation_test_util.h"

namespace velmar::employees {
namespace {

using store::testing::At;
using store::testing::MakeConversation;

class BindTest : public teammanager::testing::OrganisationFixture {
 protected:
  // The conversation is only built here and not stored, which is why the first test can expect an
  // empty conversations table after binding.
  domain::Conversation Roster(std::vector<domain::ConversationAgent> participants) {
    domain::Conversation c = MakeConversation("conv-1");
    c.TeamID = "T0001";
    c.Participants = std::move(participants);
    return c;
  }
};

TEST_F(BindTest, SuccessiveFreeNumbersForMembersWithoutOne) {
  // Takes 0002 out of the free numbers, so the three members without a number get 0001, 0003 and
  // 0004.
  ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0002", .Name = "别队", .Role = "employee", .Status = "active",
                                            .CreatedAt = At(0), .UpdatedAt = At(0)}));
  auto bound = BindConversationParticipants(
      ctx_, *store_, *store_, At(5),
      Roster({{.ID = "001-aaaaaa", .Type = "001", .Name = "甲", .IsLeader = true},
              {.ID = "002-bbbbbb", .EmployeeID = "0042", .Type = "002", .Name = "乙"},
              {.ID = "003-cccccc", .Type = "003", .Name = "丙"},
              {.ID = "004-dddddd", .Type = "004", .Name = "丁"}}));
  ASSERT_TRUE(bound) << bound.error().Text();
  const auto& p = bound->Participants;
  EXPECT_EQ(p[0].EmployeeID, "0001");
  EXPECT_EQ(p[0].Role, "team_leader");
  EXPECT_EQ(p[1].EmployeeID, "0042");
  // A member that arrives with a number keeps it and is given no role; the query below finds no
  // record for 0042 either.
  EXPECT_TRUE(p[1].Role.empty());
  EXPECT_EQ(p[2].EmployeeID, "0003");
  EXPECT_EQ(p[3].EmployeeID, "0004");
  EXPECT_EQ(p[3].Role, "employee");
  // The records, not the conversation, are stored.
  EXPECT_EQ(Sql("SELECT id, role, status, team_id, conversation_id, json_extract(value_json, '$.participantId') "
                "FROM employees WHERE conversation_id = 'conv-1' ORDER BY id"),
            "0001|team_leader|active|T0001|conv-1|001-aaaaaa\n"
            "0003|employee|active|T0001|conv-1|003-cccccc\n"
            "0004|employee|active|T0001|conv-1|004-dddddd\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "0\n");
}

TEST_F(BindTest, StopsAtTheFirstFailureKeepingEarlierRecords) {
  // The middle member's type 999 is not found, so binding ends there: the record 0001 is already
  // stored and stays, and the third member gets none.
  auto bound = BindConversationParticipants(ctx_, *store_, *store_, At(5),
                                            Roster({{.ID = "001-aaaaaa", .Type = "001", .Name = "甲"},
                                                    {.ID = "999-bbbbbb", .Type = "999", .Name = "乙"},
                                                    {.ID = "003-cccccc", .Type = "003", .Name = "丙"}}));
  ASSERT_FALSE(bound);
  EXPECT_TRUE(base::Is(bound.error(), store::ErrNotFound));
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.participantId') FROM employees"), "0001|001-aaaaaa\n");
}

}  // namespace
}  // namespace velmar::employees
