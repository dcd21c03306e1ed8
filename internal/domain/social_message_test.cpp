/*
 * Checks the JSON text of friend and group messages: which keys are written even when unset, and
 * which values must stay out. Each test fills a message, turns it into text with base::ToJsonText
 * and compares the whole text or searches it for fragments.
 */
#include "internal/domain/social_message.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

TEST(SocialMessageJsonTest, FriendMessageAlwaysWritesItsAttachmentsAndNeverItsAccount) {
  FriendMessage m;
  m.ID = "fmsg-1";
  m.AccountUserID = "user-1";
  m.FriendUserID = "friend-1";
  m.Direction = "outgoing";
  m.Content = "hi";
  m.Status = "queued";
  // The whole text is compared, so key order counts too. Attachments and both times were not set
  // above, which is why they appear as [] and the year 1 time.
  EXPECT_EQ(base::ToJsonText(m),
            R"({"id":"fmsg-1","friend_user_id":"friend-1","direction":"outgoing","content":"hi",)"
            R"("attachments":[],"status":"queued","created_at":"0001-01-01T00:00:00Z",)"
            R"("updated_at":"0001-01-01T00:00:00Z"})");
}

TEST(SocialMessageJsonTest, GroupMessageLeavesOutTheTargetAgentAndAnEmptyOwner) {
  SocialGroupMessage m;
  m.ID = "gmsg-1";
  m.AccountUserID = "user-1";
  m.GroupID = "group-1";
  m.SenderKind = "human";
  m.SenderID = "user-2";
  m.SenderName = "二";
  m.TargetAgentID = "secretary";
  m.Direction = "incoming";
  m.Status = "delivered";
  const std::string text = base::ToJsonText(m);
  // The next two searches look for values rather than keys, so a leak under any key name fails.
  // This needs "secretary" and "user-1" to occur in no other field, hence the sender "user-2".
  EXPECT_EQ(text.find("sender_owner_user_id"), std::string::npos) << text;
  EXPECT_EQ(text.find("secretary"), std::string::npos) << text;
  EXPECT_EQ(text.find("user-1"), std::string::npos) << text;
  m.SenderOwnerUserID = "user-3";
  EXPECT_NE(base::ToJsonText(m).find(R"("sender_owner_user_id":"user-3")"), std::string::npos);
}

}  // namespace
}  // namespace velmar::domain
