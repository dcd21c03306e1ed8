/*
 * Runs the store's friend and group message calls against a database and checks both what they
 * return and what they leave in the tables. Small builders make messages and attachments with
 * fixed field values, the fixture's Upsert overloads write them, and the tests read them back
 * through the store's lists and single reads. Where the stored text itself matters, Sql reads the
 * tables directly, and Exec plants a row the store would not write. Times come mainly from Moment,
 * which counts seconds from a fixed start, so order and text can be predicted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/domain/social_message.h"
#include "internal/store/errors.h"
#include "internal/store/records_test_util.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::store {
namespace {

using testing::IDsOf;
using testing::Moment;

// Both times start out equal, so a test that needs them to differ sets UpdatedAt itself. The
// default account and friend are the pair that most tests list.
domain::FriendMessage Friend(std::string id, base::Time created, std::string account = "user-1",
                             std::string friend_id = "friend-1") {
  domain::FriendMessage m;
  m.ID = std::move(id);
  m.AccountUserID = std::move(account);
  m.FriendUserID = std::move(friend_id);
  m.Direction = "outgoing";
  m.Content = "你好 " + m.ID;
  m.Status = "sending";
  m.CreatedAt = created;
  m.UpdatedAt = created;
  return m;
}

// The default empty target makes a message addressed to no agent.
domain::SocialGroupMessage Group(std::string id, base::Time created, std::string target_agent = "") {
  domain::SocialGroupMessage m;
  m.ID = std::move(id);
  m.AccountUserID = "user-1";
  m.GroupID = "group-1";
  m.SenderKind = "human";
  m.SenderID = "user-9";
  m.SenderName = "九";
  m.TargetAgentID = std::move(target_agent);
  m.Direction = "incoming";
  m.Content = "大家好";
  m.Status = "delivered";
  m.CreatedAt = created;
  m.UpdatedAt = created;
  return m;
}

// TargetID is the same for both kinds, so tests tell attachments apart by kind and message ID.
// Expiry lies one day (86400 seconds) after Moment(0).
domain::SocialAttachment Attachment(std::string id, std::string_view kind, std::string message,
                                    base::Time created) {
  domain::SocialAttachment a;
  a.ID = std::move(id);
  a.AccountUserID = "user-1";
  a.MessageID = std::move(message);
  a.MessageKind = std::string(kind);
  a.TargetID = "friend-1";
  a.Kind = "file";
  a.Name = a.ID;
  a.Status = "remote";
  a.ExpiresAt = Moment(86400);
  a.CreatedAt = created;
  a.UpdatedAt = created;
  return a;
}

class SocialMessagesTest : public testing::RecordStoreTest {
 protected:
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
  // test goes on, and its later checks may fail as well.
  void Upsert(const domain::FriendMessage& m) {
    auto st = store_->UpsertFriendMessage(ctx_, m);
    ASSERT_TRUE(st) << st.error().Text();
  }
  void Upsert(const domain::SocialGroupMessage& m) {
    auto st = store_->UpsertSocialGroupMessage(ctx_, m);
    ASSERT_TRUE(st) << st.error().Text();
  }
  // Returns a value, so it can only use EXPECT. A failed list is recorded and an empty one handed
  // back, which keeps the caller's size checks meaningful.
  std::vector<domain::FriendMessage> Friends(std::string_view account, std::string_view friend_id) {
    auto list = store_->ListFriendMessages(ctx_, account, friend_id);
    EXPECT_TRUE(list) << list.error().Text();
    return list.value_or(std::vector<domain::FriendMessage>{});
  }
};

TEST_F(SocialMessagesTest, UpsertKeepsTheFirstCreationTimeAndTakesTheRest) {
  Upsert(Friend("fmsg-1", Moment(1)));
  // Same ID with a later creation time. Moment(5) must be ignored, while the content, status and
  // Moment(9) must be taken.
  domain::FriendMessage second = Friend("fmsg-1", Moment(5));
  second.Content = "改过";
  second.Status = "queued";
  second.UpdatedAt = Moment(9);
  Upsert(second);

  const auto list = Friends("user-1", "friend-1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Content, "改过");
  EXPECT_EQ(list[0].Status, "queued");
  // Stored times are UTC text, so the expected value is brought to UTC before comparing.
  EXPECT_EQ(list[0].CreatedAt, Moment(1).UTC());
  EXPECT_EQ(list[0].UpdatedAt, Moment(9).UTC());
  EXPECT_EQ(list[0].AccountUserID, "user-1");
  EXPECT_TRUE(list[0].Attachments.empty());
}

TEST_F(SocialMessagesTest, ZeroTimesAreWrittenInFullAndReadBack) {
  Upsert(Friend("fmsg-zero", base::Time()));
  Upsert(Friend("fmsg-later", Moment(0)));
  // Sorted by ID, "fmsg-later" comes first; the list below sorts by time and gives the opposite
  // order, so the two checks cannot pass for the same reason.
  EXPECT_EQ(Sql("SELECT id, created_at, updated_at FROM friend_messages ORDER BY id"),
            "fmsg-later|2025-03-01T00:00:00.000000000Z|2025-03-01T00:00:00.000000000Z\n"
            "fmsg-zero|0001-01-01T00:00:00.000000000Z|0001-01-01T00:00:00.000000000Z\n");
  const auto list = Friends("user-1", "friend-1");
  EXPECT_EQ(IDsOf(list), (std::vector<std::string>{"fmsg-zero", "fmsg-later"}));  // the zero time sorts first
  EXPECT_TRUE(list.at(0).CreatedAt.IsZero());

  Upsert(Group("gmsg-zero", base::Time()));
  EXPECT_EQ(Sql("SELECT created_at FROM social_group_messages"), "0001-01-01T00:00:00.000000000Z\n");
  auto groups = store_->ListSocialGroupMessages(ctx_, "user-1", "group-1");
  ASSERT_TRUE(groups) << groups.error().Text();
  EXPECT_TRUE(groups->at(0).CreatedAt.IsZero());
}

TEST_F(SocialMessagesTest, HistoriesAreOneAccountsOneFriendOldestFirstWithTheirAttachments) {
  // Written as b, a, 0 and expected back as 0, a, b, so insertion order cannot pass for the right
  // one.
  Upsert(Friend("fmsg-b", Moment(2)));
  Upsert(Friend("fmsg-a", Moment(2)));  // same time: ID order
  Upsert(Friend("fmsg-0", Moment(1)));
  Upsert(Friend("fmsg-other-friend", Moment(1), "user-1", "friend-2"));
  Upsert(Friend("fmsg-other-account", Moment(1), "user-2", "friend-1"));
  // att-2 goes in before att-1 but is created later, so the expected att-1, att-2 is not insertion
  // order either.
  ASSERT_TRUE(store_->UpsertSocialAttachments(
      ctx_, std::vector<domain::SocialAttachment>{
                Attachment("att-2", "friend", "fmsg-a", Moment(4)),
                Attachment("att-1", "friend", "fmsg-a", Moment(3)),
                // A group message's file under the same message ID belongs to the group history.
                Attachment("att-g", "group", "fmsg-a", Moment(3))}));

  const auto list = Friends("user-1", "friend-1");
  ASSERT_EQ(IDsOf(list), (std::vector<std::string>{"fmsg-0", "fmsg-a", "fmsg-b"}));
  EXPECT_TRUE(list[0].Attachments.empty());
  EXPECT_EQ(IDsOf(list[1].Attachments), (std::vector<std::string>{"att-1", "att-2"}));
  // The builder never sets ContentURL; the store derives it from the attachment ID on reading.
  EXPECT_EQ(list[1].Attachments[0].ContentURL, "/api/social/attachments/att-1/content");
  EXPECT_EQ(IDsOf(Friends("user-2", "friend-1")), std::vector<std::string>{"fmsg-other-account"});
  EXPECT_TRUE(Friends("user-3", "friend-1").empty());

  // The JSON form: attachments always written, the owning account never.
  const std::string json = base::ToJsonText(list[0]);
  EXPECT_NE(json.find(R"("attachments":[])"), std::string::npos) << json;
  // No other field of this message contains "user-1", so finding the text anywhere would mean the
  // account had been written.
  EXPECT_EQ(json.find("user-1"), std::string::npos) << json;
}

TEST_F(SocialMessagesTest, GroupUpsertKeepsAStoredTargetAgentWhenTheNewOneIsEmpty) {
  Upsert(Group("gmsg-1", Moment(1), "secretary"));
  Upsert(Group("gmsg-1", Moment(2)));  // the same event again, without a target
  // The second upsert carried Moment(2), yet the stored time still ends in second 01: target and
  // creation time both survive.
  EXPECT_EQ(Sql("SELECT target_agent_id, created_at FROM social_group_messages"),
            "secretary|2025-03-01T00:00:01.000000000Z\n");
  Upsert(Group("gmsg-1", Moment(3), "leader"));
  EXPECT_EQ(Sql("SELECT target_agent_id FROM social_group_messages"), "leader\n");
}

TEST_F(SocialMessagesTest, AGroupMessageIsReadForItsAgentOnly) {
  Upsert(Group("gmsg-1", Moment(1), "secretary"));
  Upsert(Group("gmsg-untargeted", Moment(1)));
  ASSERT_TRUE(store_->UpsertSocialAttachments(
      ctx_, std::vector<domain::SocialAttachment>{Attachment("att-1", "group", "gmsg-1", Moment(1))}));

  auto got = store_->GetSocialGroupMessageForAgent(ctx_, "gmsg-1", "secretary");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->TargetAgentID, "secretary");
  EXPECT_TRUE(got->Attachments.empty());  // attachments are not loaded here

  // A wrong agent, an unknown message, and an empty agent against a message whose target is empty
  // too. A plain SQL comparison would match the last pair, so it tests the early return for empty
  // agent IDs.
  struct Case {
    std::string id, agent;
  } misses[] = {{"gmsg-1", "leader"}, {"gmsg-none", "secretary"}, {"gmsg-untargeted", ""}};
  for (const auto& c : misses) {
    auto miss = store_->GetSocialGroupMessageForAgent(ctx_, c.id, c.agent);
    ASSERT_FALSE(miss) << c.id << "/" << c.agent;
    EXPECT_TRUE(base::Is(miss.error(), ErrNoRows)) << miss.error().Text();
    // The two errors must stay distinct, since a caller that checks for one would not recognise
    // the other.
    EXPECT_FALSE(base::Is(miss.error(), ErrNotFound));
  }

  auto history = store_->ListSocialGroupMessages(ctx_, "user-1", "group-1");
  ASSERT_TRUE(history) << history.error().Text();
  // The attachment does exist, so its absence from the agent read above is a matter of not loading
  // it. Both messages share Moment(1), and "gmsg-1" sorts before "gmsg-untargeted", which puts it
  // at index 0.
  EXPECT_EQ(IDsOf(history->at(0).Attachments), std::vector<std::string>{"att-1"});
}

TEST_F(SocialMessagesTest, OneGroupMessageIsReadByKeyWithItsAttachments) {
  Upsert(Group("gmsg-1", Moment(1)));
  Upsert(Group("gmsg-2", Moment(2)));
  ASSERT_TRUE(store_->UpsertSocialAttachments(
      ctx_, std::vector<domain::SocialAttachment>{Attachment("att-1", "group", "gmsg-2", Moment(2))}));
  auto got = store_->GetSocialGroupMessage(ctx_, "user-1", "group-1", "gmsg-2");
  ASSERT_TRUE(got) << got.error().Text();
  auto history = store_->ListSocialGroupMessages(ctx_, "user-1", "group-1");
  ASSERT_TRUE(history) << history.error().Text();
  // Compares whole messages, attachments included, so the single read and the list must agree on
  // every compared field. gmsg-2 is the later message, hence index 1.
  EXPECT_EQ(*got, history->at(1));
  EXPECT_EQ(IDsOf(got->Attachments), std::vector<std::string>{"att-1"});

  // Each case changes one part of the key and keeps the other two valid, so dropping any one
  // condition from the query would make a case succeed.
  struct Case {
    std::string account, group, id;
  } misses[] = {
      {"user-2", "group-1", "gmsg-1"}, {"user-1", "group-2", "gmsg-1"}, {"user-1", "group-1", "gmsg-x"}};
  for (const auto& c : misses) {
    auto miss = store_->GetSocialGroupMessage(ctx_, c.account, c.group, c.id);
    ASSERT_FALSE(miss) << c.account << "/" << c.group << "/" << c.id;
    EXPECT_TRUE(base::Is(miss.error(), ErrNotFound)) << miss.error().Text();
  }
}

TEST_F(SocialMessagesTest, StatusUpdates) {
  Upsert(Friend("fmsg-1", Moment(1)));
  Upsert(Group("gmsg-1", Moment(1)));
  const base::Time before = base::Time::Now();
  ASSERT_TRUE(store_->UpdateFriendMessageStatus(ctx_, "fmsg-1", "queued"));
  ASSERT_TRUE(store_->UpdateSocialGroupMessageStatus(ctx_, "gmsg-1", "failed"));
  const auto list = Friends("user-1", "friend-1");
  EXPECT_EQ(list.at(0).Status, "queued");
  // The row was written with Moment(1), so this holds only if the update stored a fresh time. The
  // second of slack allows for small differences between this clock reading and the store's.
  EXPECT_FALSE(list.at(0).UpdatedAt.Before(before.UTC().Add(-std::chrono::seconds(1))));
  EXPECT_EQ(Sql("SELECT status FROM social_group_messages"), "failed\n");

  // Both updates run while the list is being built, before the first check.
  for (auto st : {store_->UpdateFriendMessageStatus(ctx_, "nope", "queued"),
                  store_->UpdateSocialGroupMessageStatus(ctx_, "nope", "queued")}) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
  }
  // An update of an unknown ID must not create a row.
  EXPECT_EQ(Sql("SELECT count(*) FROM friend_messages"), "1\n");
}

TEST_F(SocialMessagesTest, ATimeThatDoesNotParseFailsTheList) {
  // Written past the store, with values in table order, because an upsert would never store an
  // empty created_at.
  Exec(
      "INSERT INTO friend_messages VALUES ('fmsg-bad', 'user-1', 'friend-1', 'incoming', 'x', 'delivered', "
      "'', '2025-03-01T00:00:00Z')");
  // One unreadable time fails the whole list instead of dropping the row or reading it as the zero
  // time.
  EXPECT_FALSE(store_->ListFriendMessages(ctx_, "user-1", "friend-1"));
}

}  // namespace
}  // namespace velmar::store
