/*
 * Checks the tagging and the exact ID strings against literals, so a change to the digest's input,
 * field order or length shows up as a mismatch.
 */
#include "internal/gateway/system_messages.h"

#include <gtest/gtest.h>

namespace velmar::gateway {
namespace {

TEST(RenderSystemMessageTest, TagsTrimmedTextOnce) {
  EXPECT_EQ(renderSystemMessage(" x "), "<system message> x");
  // Only the outer blanks go; the two between the tag and the text stay as written.
  EXPECT_EQ(renderSystemMessage("  <system message>  已提醒 "), "<system message>  已提醒");
  // The tag counts even with no blank after it.
  EXPECT_EQ(renderSystemMessage("<system message>x"), "<system message>x");
  // The comparison is case-sensitive: a capital "S" is ordinary text and gets the real tag in
  // front.
  EXPECT_EQ(renderSystemMessage("<System message> x"), "<system message> <System message> x");
}

TEST(BoardNotificationMessageIDTest, DerivesFromConversationTrimmedAgentAndKey) {
  constexpr std::string_view kKey = "team-task-review:t1:2";
  // The first two rows share one ID because the agent is trimmed. Each later row changes one input
  // of the first and must get another digest.
  const struct {
    std::string name, conversation, agent, key, want;
  } cases[] = {
      {"the notice", "conv-1", "a1", std::string(kKey), "msg-board-90ff8b036af7a7baa1cfdc901cd38730"},
      {"blanks around the agent do not count", "conv-1", " a1 ", std::string(kKey),
       "msg-board-90ff8b036af7a7baa1cfdc901cd38730"},
      {"another agent", "conv-1", "a2", std::string(kKey), "msg-board-6c54e89672e3d4bb2879867216a5bfcb"},
      {"another conversation", "conv-2", "a1", std::string(kKey), "msg-board-908741e2c35f3d83610427e94b8cc204"},
      {"blanks around the key count", "conv-1", "a1", " " + std::string(kKey),
       "msg-board-ddb48b471b9d29d6d8a8e0a29147cc76"},
      {"blanks around the conversation count", " conv-1", "a1", std::string(kKey),
       "msg-board-7c633976fd7e6961b57087a7bbadd6fa"},
  };
  for (const auto& c : cases) EXPECT_EQ(boardNotificationMessageID(c.conversation, c.agent, c.key), c.want) << c.name;
}

// The same digest as a board notice's over the same key, behind a prefix of its own (as Python's
// hashlib computes it).
TEST(ReminderOccurrenceMessageIDTest, DerivesFromConversationTrimmedAgentAndKey) {
  constexpr std::string_view kKey = "reminder:remtask-1:2026-03-01T10:00:00.5Z";
  // The agent is padded here and bare in the next check, yet the 32 digits agree.
  EXPECT_EQ(reminderOccurrenceMessageID("conv-1", " a1 ", kKey), "msg-reminder-c8d15ba5b154181963b03a8bc9b8d815");
  EXPECT_EQ(boardNotificationMessageID("conv-1", "a1", kKey), "msg-board-c8d15ba5b154181963b03a8bc9b8d815");
}

}  // namespace
}  // namespace velmar::gateway
