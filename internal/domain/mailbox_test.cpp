/*
 * Pins the JSON form of the mailbox types by comparing whole texts, so a renamed key, a changed
 * key order or a different rule for empty fields in JsonFields fails here. Parsing the text back
 * then shows that the values survive.
 */
#include "internal/domain/mailbox.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

TEST(MailboxMessageJsonTest, LeavesOutEmptyOptionalKeys) {
  const MailboxMessage message{.ID = "mail-1",
                               .ConversationID = "conv-1",
                               .Scope = std::string(kMailboxScopeEmployee),
                               .Sender = {.Kind = "agent"},
                               .Content = {{.Type = std::string(kContentText), .Text = "hi"}},
                               .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00.5Z")};
  // The source message, group and metadata are empty and marked kEmpty, so their keys vanish, as
  // do all sender keys but "kind". The half second keeps its single digit, ".5".
  EXPECT_EQ(base::ToJsonText(message),
            R"({"id":"mail-1","conversationId":"conv-1","scope":"employee","sender":{"kind":"agent"},)"
            R"("content":[{"type":"text","text":"hi"}],"createdAt":"2025-03-01T00:00:00.5Z"})");
}

TEST(MailboxMessageJsonTest, FullMessageRoundTrips) {
  // Every field of the message and its sender is set, so one that JsonFields lost would come back
  // empty and break the equality below.
  const MailboxMessage message{
      .ID = "mail-1",
      .SourceMessageID = "msg-9",
      .ConversationID = "conv-1",
      .GroupID = "G0001",
      .Scope = std::string(kMailboxScopeGroup),
      .Sender = {.Kind = "agent", .AgentID = "leader", .EmployeeID = "emp-1", .UserID = "u1", .Name = "Lead"},
      .Content = {{.Type = std::string(kContentText), .Text = "周会"}},
      .Metadata = {{"replyTo", "leader"}},
      .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00Z"),
  };
  auto back = base::FromJsonText<MailboxMessage>(base::ToJsonText(message));
  // ASSERT ends the test on a parse error, because *back may only be read when a value is there.
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, message);
}

TEST(MailboxReadBatchJsonTest, ClaimIDIsLeftOutWhenEmpty) {
  // The two fields treat emptiness differently: claimId is dropped, while messages keeps its key
  // and becomes null.
  EXPECT_EQ(base::ToJsonText(MailboxReadBatch{}), R"({"messages":null})");
  EXPECT_EQ(base::ToJsonText(MailboxReadBatch{.ClaimID = "mail-claim-1"}),
            R"({"claimId":"mail-claim-1","messages":null})");
}

TEST(MessageRecipientJsonTest, KeysAreSnakeCase) {
  const MessageRecipient secretary{
      .Kind = std::string(kRecipientSecretary), .OwnerUserID = "u-owner", .SecretaryID = "sec-1"};
  EXPECT_EQ(base::ToJsonText(secretary),
            R"({"kind":"secretary","owner_user_id":"u-owner","secretary_id":"sec-1"})");
  // The reader does not tie fields to the kind: user_id is kept although the kind is "employee".
  auto back =
      base::FromJsonText<MessageRecipient>(R"({"kind":"employee","employee_id":"emp-2","user_id":"u"})");
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, (MessageRecipient{.Kind = "employee", .EmployeeID = "emp-2", .UserID = "u"}));
}

}  // namespace
}  // namespace velmar::domain
