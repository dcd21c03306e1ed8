/*
 * Deletes teams of three through the public entry point and checks the store afterwards with raw
 * SQL. Teams are made by the real creation code, so numbers and records are those the program
 * would store. SQLite triggers refuse a chosen delete or insert to drive the rollback and its own
 * failure.
 */
#include "internal/application/teamdeletion/deletion.h"

#include <gtest/gtest.h>

#include "internal/application/teamcreation/creation.h"
#include "internal/store/errors.h"
#include "internal/teammanager/organisation_test_util.h"
#include "internal/teams/errors.h"

namespace velmar::application::teamdeletion {
namespace {

using store::testing::At;
using teammanager::testing::MakeTemplate;

class DeleteTest : public teammanager::testing::OrganisationFixture {
 protected:
  void SetUp() override {
    OrganisationFixture::SetUp();
    // A team of three: the leader, a designer and a tester.
    AddTemplate(MakeTemplate("trio", "001",
                             {{.Type = "001", .AutoJoin = true}, {.Type = "002", .AutoJoin = true},
                              {.Type = "003", .AutoJoin = true}}));
  }

  // Returns an empty conversation when the creation failed. The failure is already recorded by
  // then, so the test fails even though it runs on.
  domain::Conversation CreateTeam(const std::string& name) {
    auto created = teamcreation::Create(ctx_, store_.get(),
                                        {.Name = name, .Mode = "template", .TemplateID = "trio"}, clock_);
    EXPECT_TRUE(created) << created.error().Text();
    return created ? *created : domain::Conversation();
  }

  base::ManualClock clock_{At(10)};
};

TEST_F(DeleteTest, TakesTheEmployeesAndEveryRecordOfTheTeam) {
  const domain::Conversation doomed = CreateTeam("甲");
  const domain::Conversation kept = CreateTeam("乙");
  AddWork(doomed);
  AddWork(kept);
  // Shows that each count is above zero beforehand; without this the zeros after the deletion
  // would prove nothing.
  ASSERT_EQ(WorkRows(doomed.ID), "3|1|1|2|1|1\n");

  auto deleted = DeleteByConversationID(ctx_, store_.get(), doomed.ID);
  ASSERT_TRUE(deleted) << deleted.error().Text();
  EXPECT_EQ(deleted->ID, doomed.ID);
  EXPECT_EQ(deleted->TeamID, "T0001");
  EXPECT_EQ(WorkRows(doomed.ID), "0|0|0|0|0|0\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations WHERE id = '" + doomed.ID + "'"), "0\n");
  // The other team has the same kinds of rows, so a delete that was not limited to one
  // conversation would show here.
  EXPECT_EQ(WorkRows(kept.ID), "3|1|1|2|1|1\n");

  // The freed team, group and employee numbers are given out again.
  const domain::Conversation next = CreateTeam("丙");
  EXPECT_EQ(next.TeamID, "T0001");
  EXPECT_EQ(next.GroupID, "G0001");
  // The first participant is the leader, who receives the lowest freed number while 乙 keeps its
  // own.
  EXPECT_EQ(next.Participants.front().EmployeeID, "0001");
}

TEST_F(DeleteTest, Refusals) {
  domain::Conversation office = store::testing::MakeConversation("conv-office");
  office.Kind = domain::kConversationKindCompany;
  ASSERT_TRUE(store_->CreateConversation(ctx_, office));

  auto refused = DeleteByConversationID(ctx_, store_.get(), "conv-office");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), teams::ErrCompanyOfficeNotDeletable));
  EXPECT_EQ(refused.error().Text(), "不能删除董事长办公室");

  refused = DeleteByConversationID(ctx_, store_.get(), "conv-nope");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), store::ErrNotFound));

  // The id exists, so the refusal can only be about the missing stores.
  refused = DeleteByConversationID(ctx_, nullptr, nullptr, "conv-office");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "缺少团队存储");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations"), "1\n");
}

TEST_F(DeleteTest, AFailedEmployeeDeleteRestoresTheOnesDeletedBefore) {
  const domain::Conversation team = CreateTeam("甲");
  // Takes value_json along with the id, so the restored record must match the old one in full and
  // not just exist again.
  const std::string before = Sql("SELECT id, value_json FROM employees ORDER BY id");
  // The record 0001 has been deleted by the time 0002 is refused, so there is something to put
  // back.
  Sql("CREATE TRIGGER refuse_second BEFORE DELETE ON employees WHEN OLD.id = '0002' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");

  auto deleted = DeleteByConversationID(ctx_, store_.get(), team.ID);
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().Text().find("disk full"), std::string::npos) << deleted.error().Text();
  EXPECT_EQ(Sql("SELECT id, value_json FROM employees ORDER BY id"), before);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversations WHERE id = '" + team.ID + "'"), "1\n");
}

TEST_F(DeleteTest, AFailedRestoreIsReportedWithTheFailure) {
  const domain::Conversation team = CreateTeam("甲");
  // Both triggers are set after the team exists, because the second would also have stopped its
  // creation. All three employees are deleted, the conversation refuses, and then each restore is
  // refused too.
  Sql("CREATE TRIGGER refuse_conversation BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'busy'); END;"
      "CREATE TRIGGER refuse_restore BEFORE INSERT ON employees BEGIN SELECT RAISE(ABORT, 'full'); END;");

  auto deleted = DeleteByConversationID(ctx_, store_.get(), team.ID);
  ASSERT_FALSE(deleted);
  // The conversation's failure, then one line per record that could not be restored.
  const std::string text = deleted.error().Text();
  // One line for the conversation and three for the employees make four lines, hence three line
  // breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find("busy"), std::string::npos) << text;
  EXPECT_LT(text.find("busy"), text.find("full")) << text;
}

}  // namespace
}  // namespace velmar::application::teamdeletion
