/*
 * Pins the exact mapping from urgency to mode, the hint's JSON text and the fields and metadata of
 * a whole entry.
 */
#include "internal/gateway/mailbox_hint.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/base/time.h"

namespace velmar::gateway {
namespace {

TEST(MailboxHintTest, UrgencyPicksTheModeExactly) {
  const struct {
    // "Steer" and " silent" guard against case folding and trimming: both must end up as queued.
    std::string_view urgency, mode;
  } cases[] = {{"steer", "steer"}, {"silent", "silent"}, {"queued", "queued"}, {"", "queued"},
               {"urgent", "queued"}, {"Steer", "queued"}, {" silent", "queued"}};
  for (const auto& c : cases) EXPECT_EQ(inboxModeForUrgency(c.urgency), c.mode) << c.urgency;
}

TEST(MailboxHintTest, TheHintNamesOnlyTheMessageAndTheMode) {
  EXPECT_EQ(mailboxHint("queued", "m"), R"({"delivery_mode":"queued","message_ids":["m"],"type":"mailbox_hint"})");

  const base::Time now = base::Time::FromUnix(1740787200, 0, 8 * 3600);
  // The source leaves several fields unset and the context is empty, so the entry also shows what
  // is written when there is nothing to carry over.
  const domain::AgentInboxMessage entry =
      mailboxHintEntry({}, "conv-1", "a2", "msg-1", "steer", "employee_message",
                       {.Kind = "agent", .Channel = "group", .ChannelName = "研发部", .SenderAgentID = "a1"}, now);
  EXPECT_TRUE(entry.ID.starts_with("inbox-"));
  EXPECT_EQ(entry.Content, R"({"delivery_mode":"steer","message_ids":["msg-1"],"type":"mailbox_hint"})");
  EXPECT_EQ(entry.Mode, "steer");
  EXPECT_EQ(entry.Source, "employee_message");
  EXPECT_TRUE(entry.ContextOnly);
  EXPECT_EQ(entry.AvailableAt, now);
  EXPECT_EQ(entry.CreatedAt, now);
  // Comparing the whole JSON text catches an extra or dropped key as well as a wrong value. Unset
  // fields appear as empty strings, and the empty context gives a capture level of "summary" with
  // an empty traceparent.
  EXPECT_EQ(base::EncodeJson(base::ToAnyJson(entry.Metadata)),
            R"({"channel":"group","channel_name":"研发部","diagnostics_capture":"summary","parent_turn_id":"",)"
            R"("reply_target_id":"","sender_appearance":"","sender_id":"a1","sender_name":"","source_kind":"agent",)"
            R"("source_message_id":"msg-1","traceparent":""})");
}

}  // namespace
}  // namespace velmar::gateway
