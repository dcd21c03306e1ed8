/*
 * Tests reminders and board messages through the Service's public methods, reading the results
 * back from the store with SQL. They cover three rules: a keyed message is stored once per agent
 * and conversation, a busy agent's message waits as a queued turn, and a refused call writes
 * nothing. The recorder stands in for the run engine, so a run ends when the test finishes it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "internal/gateway/gateway_test_util.h"
#include "internal/gateway/service.h"

namespace velmar::gateway {
namespace {

using testing::At;

const std::vector<domain::ContentBlock> kHello{{.Type = "text", .Text = "你好"}};
// The ID below depends on this key together with conv-1 and a1; changing any of them calls for a
// newly computed ID.
constexpr std::string_view kReviewKey = "team-task-review:t1:2";
// boardNotificationMessageID("conv-1", "a1", kReviewKey), as Python's hashlib computes it.
constexpr std::string_view kReviewMessageID = "msg-board-90ff8b036af7a7baa1cfdc901cd38730";

using ScheduledMessagesTest = testing::GatewayTest;

// Sends one key again while the first turn runs and after it has ended, then varies agent and
// conversation to show that both are part of a notice's identity.
TEST_F(ScheduledMessagesTest, AKeyedBoardNoticeReachesEachAgentOnce) {
  Service service(Deps());
  // The spaces around agent and content are deliberate: the stored row must show both trimmed, and
  // the later calls without them must still count as repeats.
  auto first = service.DeliverBoardNotificationToAgent(ctx_, "conv-1", " a1 ", kReviewKey, " 请审核任务 t1 ");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_FALSE(first->empty());
  const std::string id(kReviewMessageID);
  // The mark is put before the trimmed text, and the row's ID must equal the one computed outside
  // this code, which pins the way the ID is derived.
  EXPECT_EQ(Sql("SELECT id, agent_id, json_extract(value_json, '$.role'), json_array_length(value_json, '$.content'), "
                "json_extract(value_json, '$.content[0].type'), json_extract(value_json, '$.content[0].text') "
                "FROM messages;"),
            id + "|a1|user|1|text|<system message> 请审核任务 t1");
  // The turn's ID is the message's ID with turn- before it, so a message's ID also fixes its turn.
  EXPECT_EQ(Sql("SELECT id, status, json_extract(value_json, '$.source') FROM conversation_turns;"),
            "turn-" + id + R"(|running|{"kind":"board","channel":"board","sourceMessageId":")" + id + R"("})");

  auto again = service.DeliverBoardNotificationToAgent(ctx_, "conv-1", "a1", kReviewKey, "请审核任务 t1");
  ASSERT_TRUE(again) << again.error().Text();
  // A repeat is a success with an empty run ID, not an error.
  EXPECT_TRUE(again->empty());
  // Ending the run rules out that the repeat was held back merely because the agent was busy.
  FinishRun(*first);
  auto after_done = service.DeliverBoardNotificationToAgent(ctx_, "conv-1", "a1", kReviewKey, "请审核任务 t1");
  ASSERT_TRUE(after_done) << after_done.error().Text();
  EXPECT_TRUE(after_done->empty()) << "also once the first turn has completed";
  // Three calls so far have left one message, one turn and one started run.
  EXPECT_EQ(Count("messages"), 1);
  EXPECT_EQ(Count("conversation_turns"), 1);
  EXPECT_EQ(recorder_.Count(), 1u);

  // The same key for another agent, or in another conversation, is another notice.
  domain::Conversation other = store::testing::MakeConversation("conv-2");
  // The second conversation has a1 as participant too, so that the conversation is the one thing
  // that differs in the call for it.
  other.Participants = {{.ID = "a1", .Name = "Lead", .JoinedAt = At(0)}};
  ASSERT_TRUE(store_->CreateConversation(ctx_, other));
  auto other_agent = service.DeliverBoardNotificationToAgent(ctx_, "conv-1", "a2", kReviewKey, "请审核任务 t1");
  auto other_conversation = service.DeliverBoardNotificationToAgent(ctx_, "conv-2", "a1", kReviewKey, "请审核任务 t1");
  ASSERT_TRUE(other_agent && other_conversation);
  EXPECT_FALSE(other_agent->empty());
  EXPECT_FALSE(other_conversation->empty());
  EXPECT_EQ(Count("conversation_turns"), 3);
  // The prefix msg-board- has 10 characters and the hash part 32, which makes 42. The three rows
  // are the first notice, the one for a2 and the one in conv-2.
  EXPECT_EQ(Count("messages", "id LIKE 'msg-board-%' AND length(id) = 42"), 3);
}

// The same rule for reminders: one occurrence key yields one message, while another time in the
// key, or no key, yields a further one.
TEST_F(ScheduledMessagesTest, AReminderOccurrenceReachesItsAgentOnce) {
  Service service(Deps());
  constexpr std::string_view kOccurrence = "reminder:remtask-1:2026-03-01T10:00:00.5Z";
  const std::string id = "msg-reminder-c8d15ba5b154181963b03a8bc9b8d815";
  auto first = service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", "🔔 定时提醒：写周报", kOccurrence);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_FALSE(first->empty());
  auto again = service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", "🔔 定时提醒：写周报", kOccurrence);
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.content[0].text') FROM messages;"),
            id + "|<system message> 🔔 定时提醒：写周报");
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.source.kind') FROM conversation_turns;"),
            "turn-" + id + "|schedule");
  // The next occurrence, and a reminder without a key, are messages of their own.
  ASSERT_TRUE(service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", "x", "reminder:remtask-1:2026-03-01T10:01:00.5Z"));
  ASSERT_TRUE(service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", "x"));
  // Here the prefix has 13 characters, so the length is 13 + 32 = 45. Two rows match, one for each
  // occurrence; the reminder without a key has an ID of another form and appears only in the total
  // of three below.
  EXPECT_EQ(Count("messages", "id LIKE 'msg-reminder-%' AND length(id) = 45"), 2);
  EXPECT_EQ(Count("messages"), 3);
  // Turns are counted whether running or queued: the first reminder's run is never finished here,
  // yet the later ones still get their turns.
  EXPECT_EQ(Count("conversation_turns"), 3);
}

// Keeps a1 busy with a user message, checks that the reminder is stored but not started, then ends
// the run and starts the next turn.
TEST_F(ScheduledMessagesTest, AReminderForABusyAgentWaitsQueued) {
  Service service(Deps());
  // This message asks for high effort and the default permission mode on purpose, so that the
  // checks further down can show that the reminder's turn inherits neither.
  auto busy = service.DeliverUserMessage(ctx_, "conv-1", "a1", "high", kHello, "default");
  ASSERT_TRUE(busy);

  auto reminder = service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", " x ");
  ASSERT_TRUE(reminder) << reminder.error().Text();
  EXPECT_TRUE(reminder->empty());
  // The join finds the message that triggers the queued turn. The comparison with m.id gives 1
  // when the turn's source names that same message, and the status filter leaves out the running
  // user turn.
  EXPECT_EQ(Sql("SELECT t.status, json_extract(t.value_json, '$.source.kind'), "
                "json_extract(t.value_json, '$.source.channel'), json_extract(t.value_json, '$.source.sourceMessageId') = "
                "m.id, json_extract(m.value_json, '$.content[0].text') FROM conversation_turns t "
                "JOIN messages m ON m.id = json_extract(t.value_json, '$.triggerMessageId') WHERE t.status = 'queued';"),
            "queued|schedule|schedule|1|<system message> x");

  // It starts once the agent's turn has ended, without effort and with full tool access.
  FinishRun(busy->RunID);
  auto started = service.StartNextTurn(ctx_, "conv-1", "a1");
  ASSERT_TRUE(started) << started.error().Text();
  // The last recorded start belongs to the reminder, as the user message's start came before it.
  const runcontract::RunInput input = recorder_.Starts().back().input;
  EXPECT_EQ(input.TurnID, started->TurnID);
  EXPECT_EQ(input.ReasoningEffort, "");
  EXPECT_EQ(input.ToolPermissionMode, "");

  // Goes to a2, which has had no message so far, with a text that already bears the mark; the
  // stored text must hold it once.
  auto board = service.DeliverBoardMessageToAgent(ctx_, "conv-1", "a2", "<system message> 已派发任务");
  ASSERT_TRUE(board) << board.error().Text();
  EXPECT_EQ(Json("conversation_turns", "$.source.kind", "agent_id = 'a2'"), "board");
  EXPECT_EQ(Json("messages", "$.content[0].text", "agent_id = 'a2'"), "<system message> 已派发任务");
  EXPECT_TRUE(Sql("SELECT id FROM messages WHERE agent_id = 'a2';").starts_with("msg-"));
}

// Each case breaks one precondition and expects the exact error text. The two with the bare
// Service also fix the order of checks: a blank key is reported even when there are no stores.
TEST_F(ScheduledMessagesTest, RefusalsStoreNothing) {
  Service service(Deps());
  // Built from empty dependencies, so any call that gets past the input checks meets the missing
  // stores.
  Service bare({});
  using store::testing::StatusOf;
  const struct {
    std::string name;
    std::function<base::Status()> call;
    std::string text;
  } cases[] = {
      {"a blank key, even without a store",
       [&] { return StatusOf(bare.DeliverBoardNotificationToAgent(ctx_, "conv-1", "a1", "  ", "x")); },
       "notification_key is required"},
      {"no store", [&] { return StatusOf(bare.DeliverBoardMessageToAgent(ctx_, "conv-1", "a1", "x")); },
       "missing conversation gateway"},
      {"a blank agent", [&] { return StatusOf(service.DeliverScheduledMessageToAgent(ctx_, "conv-1", " ", "x")); },
       "target_agent_id is required"},
      {"a blank content", [&] { return StatusOf(service.DeliverScheduledMessageToAgent(ctx_, "conv-1", "a1", " ")); },
       "content is required"},
      {"a stranger", [&] { return StatusOf(service.DeliverBoardMessageToAgent(ctx_, "conv-1", "a9", "x")); },
       "Agent a9 is not in the current discussion"},
      {"an unknown conversation",
       [&] { return StatusOf(service.DeliverBoardNotificationToAgent(ctx_, "conv-none", "a1", "k", "x")); },
       "not found"},
  };
  for (const auto& c : cases) {
    auto st = c.call();
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.text) << c.name;
  }
  // Counted once after all cases, so a single row left by any of them fails the test.
  EXPECT_EQ(Count("messages"), 0);
  EXPECT_EQ(Count("conversation_turns"), 0);
}

}  // namespace
}  // namespace velmar::gateway
