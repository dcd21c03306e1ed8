/*
 * Runs manual compressions end to end against a SQLite-backed store and a scripted model server,
 * then checks the returned result together with what was stored and sent. A typical test seeds
 * history with StoreHistory, adds the trigger message, turn and run with QueueCompression,
 * enqueues the model's replies and only then calls CompressAgentContext. The outcome is read back
 * through the run's events, the run and turn records, the compaction rows and the recorded model
 * requests. The last two tests call the mapping, persisting and payload functions directly.
 */
#include "internal/runtime/context_compression_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "internal/domain/id.h"
#include "internal/runtime/runtime_test_util.h"
#include "internal/store/store_test_util.h"

namespace velmar::runtime::testing {
namespace {

using store::testing::RunSqliteCli;

// A compression run as the compression endpoint starts it: a context-only trigger message and a
// "running" turn stored together, and the run "queued".
class CompressionRunTest : public RunHarness {
 protected:
  // "问题#NN#" and "回答#NN#" are unique, so a request can be searched for any of them.
  static std::string Question(int i) {
    // Any int fits: 6 bytes for the two characters in UTF-8, two '#', at most 11 for the number
    // and the terminator make 20.
    char text[32];
    std::snprintf(text, sizeof text, "问题#%02d#", i);
    return text;
  }

  // n model calls of p1, each a user message and an answer, stored in the past.
  void StoreHistory(int n) {
    // Ids restart at u0 and a0 on every call, so a test that called this twice would repeat them.
    // The timestamps are one second apart, which gives the messages an unambiguous order: u0, a0,
    // u1, a1 and so on.
    for (int i = 0; i < n; ++i) {
      for (const char* role : {"user", "assistant"}) {
        domain::Message m;
        m.ID = std::string(role == std::string_view("user") ? "u" : "a") + std::to_string(i);
        m.ConversationID = kConversation;
        m.AgentID = kAgent;
        m.Role = role;
        const std::string text = role == std::string_view("user") ? Question(i) : "回答#" + std::to_string(i) + "#";
        m.Content = {{.Type = "text", .Text = text}};
        m.CreatedAt = base::Time::FromUnix(1740787200 + messages_stored_++, 0);
        ASSERT_TRUE(store_->AddMessage(ctx_, m));
      }
    }
  }

  // The turn names the trigger through SourceMessageID and the run names the turn through TurnID,
  // so a test can reach the turn from the returned run alone. This returns a value, so it checks
  // with EXPECT: gtest's ASSERT macros need a void function.
  domain::Run QueueCompression() {
    const base::Time now = base::Time::Now().UTC();
    domain::Message trigger;
    trigger.ID = domain::NewID("msg");
    trigger.ConversationID = kConversation;
    trigger.AgentID = kAgent;
    trigger.Role = "system";
    trigger.Content = {{.Type = "text", .Text = "<system message> 用户启动了手动上下文压缩。"}};
    trigger.ContextOnly = true;
    trigger.CreatedAt = now;
    domain::ConversationTurn turn;
    turn.ID = domain::NewID("turn");
    turn.ConversationID = kConversation;
    turn.AgentID = kAgent;
    turn.Source = {.Kind = "system_action", .Channel = "context_compression", .SourceMessageID = trigger.ID};
    turn.Status = "running";
    turn.CreatedAt = now;
    turn.StartedAt = now;
    EXPECT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, turn, trigger));
    domain::Run run{.ID = domain::NewID("run"),
                    .ConversationID = kConversation,
                    .AgentID = kAgent,
                    .TurnID = turn.ID,
                    .Status = "queued",
                    .CreatedAt = now};
    EXPECT_TRUE(store_->CreateRun(ctx_, run));
    return run;
  }

  // Works on the database file without going through store_, so the tests see what was really
  // written, and can also change the schema under the store.
  std::string Sql(const std::string& sql) { return RunSqliteCli(dir_.File("state.db"), sql); }
  // Selects without a WHERE clause, one line per row with the columns joined by '|'. Comparing the
  // whole output therefore also checks how many rows there are.
  std::string CompactionRows() {
    return Sql(
        "SELECT json_extract(value_json, '$.retainedModelCalls'), json_extract(value_json, '$.throughMessageId'), "
        "json_extract(value_json, '$.summarizedMessageCount'), json_extract(value_json, '$.summary') "
        "FROM agent_context_compactions;");
  }

  // The texts of every message of a model request.
  static std::string Sent(const base::Json& request) { return request["messages"].dump(); }

  // Kept in the fixture rather than in StoreHistory so that timestamps go on rising across calls.
  int messages_stored_ = 0;
};

TEST_F(CompressionRunTest, SummarisesTheOlderHistoryAndTheNextRunStartsFromTheSummary) {
  StoreHistory(25);
  const domain::Run queued = QueueCompression();
  server_->Enqueue(OpenAIScript::TextAnswer("第一份摘要"));

  auto result = engine().CompressAgentContext(ctx_, queued, "");
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_TRUE(result->Changed);
  EXPECT_TRUE(result->Persisted);

  const auto events = RunEvents(queued.ID);
  ASSERT_EQ(Types(events), (std::vector<std::string>{"run.started", "context_compression.started",
                                                     "context_compression.completed", "run.completed"}));
  EXPECT_EQ(events[0].Payload, (base::AnyJson{{"agentId", kAgent}}));
  EXPECT_EQ(events[1].Payload, (base::AnyJson{{"agentId", kAgent}, {"keepRecentModelCalls", 10}}));
  // Both closing events carry the same payload, so the checks on events[2] below hold for
  // run.completed too.
  EXPECT_EQ(events[2].Payload, events[3].Payload);
  const base::AnyJson& payload = events[2].Payload.Get();
  // The exact key count makes the test fail when a key is added to or dropped from the payload.
  EXPECT_EQ(payload.size(), 13u);
  EXPECT_EQ(payload["strategy"], "llm_summary");
  EXPECT_EQ(payload["changed"], true);
  EXPECT_EQ(payload["persisted"], true);
  EXPECT_EQ(payload["summary"], "第一份摘要");
  EXPECT_EQ(payload["keepRecentModelCalls"], 10);
  EXPECT_EQ(payload["context_window"], 128000);
  // The tenth assistant message from the end is a15: the summary covers u0 to u15.
  EXPECT_EQ(payload["throughMessageId"], "u15");
  // Fifteen full pairs, u0 a0 to u14 a14, make 30 messages, and u15 makes 31. Its answer a15 is
  // the first message kept.
  EXPECT_EQ(payload["summarizedMessageCount"], 31);
  for (const auto& e : events) EXPECT_EQ(e.ConversationID, kConversation) << e.Type;

  EXPECT_EQ(StoredRun(queued.ID).Status, "completed");
  EXPECT_FALSE(StoredRun(queued.ID).FinishedAt.IsZero());
  EXPECT_EQ(StoredTurn(queued.TurnID).Status, "completed");
  EXPECT_EQ(CompactionRows(), "10|u15|31|第一份摘要\n");

  // The next run of the agent sees the summary and the kept calls only.
  server_->Enqueue(OpenAIScript::TextAnswer("好的"));
  ASSERT_TRUE(RunDelivered(Deliver("继续")));
  auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string next = Sent(requests[1]);
  // The request was searched as dumped JSON, where newlines are escaped, so the expected text has
  // to be dumped the same way. The quotes that dump() adds also require the summary block to be a
  // complete string value, not part of a longer one.
  EXPECT_NE(next.find(base::AnyJson("<context_summary>\n旧上下文摘要：\n第一份摘要\n</context_summary>").dump()),
            std::string::npos)
      << next;
  // The two loops need each other: finding questions 16 to 24 shows that the raw text can be found
  // in the dumped request, so not finding 0 to 15 means they were really left out.
  for (int i = 0; i <= 15; ++i) EXPECT_EQ(next.find(Question(i)), std::string::npos) << i;
  for (int i = 16; i < 25; ++i) EXPECT_NE(next.find(Question(i)), std::string::npos) << i;

  // A second compression summarises the first summary with what followed, and replaces the row.
  const domain::Run second = QueueCompression();
  server_->Enqueue(OpenAIScript::TextAnswer("第二份摘要"));
  auto again = engine().CompressAgentContext(ctx_, second, "");
  ASSERT_TRUE(again) << again.error().Text();
  requests = ModelRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(Sent(requests[2]).find("第一份摘要"), std::string::npos);
  // Now a16 is the tenth answer from the end: the older part is the summary, a15 and u16.
  EXPECT_EQ(CompactionRows(), "10|u16|33|第二份摘要\n");
  EXPECT_EQ(again->ThroughMessageID, "u16");
}

TEST_F(CompressionRunTest, AShortHistoryCompletesUnchanged) {
  // Ten calls equal the keep count exactly, the largest history expected to leave nothing to
  // summarise. The run still goes through all four events and ends completed, but it asks the
  // model nothing and stores no row.
  StoreHistory(10);
  const domain::Run queued = QueueCompression();
  auto result = engine().CompressAgentContext(ctx_, queued, "");
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_FALSE(result->Changed);

  const auto events = RunEvents(queued.ID);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].Payload, events[3].Payload);
  EXPECT_EQ(events[3].Payload.Get()["changed"], false);
  EXPECT_EQ(events[3].Payload.Get()["persisted"], false);
  EXPECT_EQ(StoredRun(queued.ID).Status, "completed");
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_context_compactions;"), "0\n");
  EXPECT_TRUE(ModelRequests().empty());
}

TEST_F(CompressionRunTest, AnEmptySummaryFailsTheRun) {
  StoreHistory(12);
  const domain::Run queued = QueueCompression();
  // One first attempt and two retries use up three replies. The replies are whitespace, not empty,
  // so the summary must be trimmed before it is tested.
  for (int i = 0; i < 3; ++i) server_->Enqueue(OpenAIScript::TextAnswer("  \n "));
  auto result = engine().CompressAgentContext(ctx_, queued, "high");
  ASSERT_FALSE(result);
  // The caller gets the detailed cause, while the event and the run record below carry only the
  // fixed failure text.
  EXPECT_EQ(result.error().Text(), "上下文摘要策略失败: LLM 兜底总结为空");

  const auto events = RunEvents(queued.ID);
  ASSERT_EQ(Types(events), (std::vector<std::string>{"run.started", "context_compression.started", "run.failed"}));
  EXPECT_EQ(events[2].Payload, (base::AnyJson{{"agentId", kAgent}, {"error", "上下文压缩失败，请稍后重试"}}));
  const domain::Run stored = StoredRun(queued.ID);
  EXPECT_EQ(stored.Status, "failed");
  EXPECT_EQ(stored.Error, "上下文压缩失败，请稍后重试");
  EXPECT_EQ(StoredTurn(queued.TurnID).Status, "failed");
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_context_compactions;"), "0\n");
  EXPECT_EQ(ModelRequests().size(), 3u);
  // The effort asked for served the summary's calls only: the conversation keeps its own.
  auto conversation = store_->GetConversation(ctx_, kConversation);
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->ReasoningEffort, "");
}

TEST_F(CompressionRunTest, CancellingDuringTheSummaryCancelsTheRun) {
  StoreHistory(12);
  const domain::Run queued = QueueCompression();
  // The reply never completes, so the run is still inside its summary call when the cancel
  // arrives.
  server_->Enqueue(OpenAIScript().Stall());
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // Waiting for the first request puts the cancel after context_compression.started; an earlier
  // one could end the run before that event. The cancel function is copied into the thread, and
  // the jthread joins when the test leaves its scope.
  std::jthread canceller([&, cancel = cancel] {
    if (server_->WaitForRequests(1)) cancel();
  });
  auto result = engine().CompressAgentContext(ctx, queued, "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "context canceled");

  const auto events = RunEvents(queued.ID);
  ASSERT_EQ(Types(events), (std::vector<std::string>{"run.started", "context_compression.started", "run.cancelled"}));
  EXPECT_EQ(events[2].Payload, (base::AnyJson{{"agentId", kAgent}, {"error", "上下文压缩已取消"}}));
  // The run, the turn and the final event must still be written although the context passed to the
  // call has already ended.
  EXPECT_EQ(StoredRun(queued.ID).Status, "cancelled");
  EXPECT_EQ(StoredRun(queued.ID).Error, "上下文压缩已取消");
  EXPECT_EQ(StoredTurn(queued.TurnID).Status, "cancelled");
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_context_compactions;"), "0\n");
}

TEST_F(CompressionRunTest, ARunWhoseTurnCannotBeMarkedRunningEndsFailed) {
  StoreHistory(12);
  const domain::Run queued = QueueCompression();
  // Only updates that set the status to 'running' are refused. The insert made by QueueCompression
  // is not affected, and the later update to 'failed' still goes through, which lets the turn end
  // properly.
  Sql("CREATE TRIGGER refuse_running BEFORE UPDATE ON conversation_turns WHEN NEW.status = 'running' "
      "BEGIN SELECT RAISE(ABORT, 'turns are read-only'); END;");
  auto result = engine().CompressAgentContext(ctx_, queued, "");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().Text().find("turns are read-only"), std::string::npos) << result.error().Text();
  EXPECT_EQ(StoredRun(queued.ID).Status, "failed");
  EXPECT_EQ(StoredTurn(queued.TurnID).Status, "failed");
  // The turn is marked before run.started is published, so a refusal there leaves run.failed as
  // the only event and no model request.
  EXPECT_EQ(Types(RunEvents(queued.ID)), (std::vector<std::string>{"run.failed"}));
  EXPECT_TRUE(ModelRequests().empty());
}

TEST_F(CompressionRunTest, WithoutAModelClientNothingIsTouched) {
  const domain::Run queued = QueueCompression();
  // Has to come before engine() is called. The missing client must be noticed before the first
  // write: the run stays queued and has no events.
  options_.LLM = nullptr;
  auto result = engine().CompressAgentContext(ctx_, queued, "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "missing runtime dependency");
  EXPECT_EQ(StoredRun(queued.ID).Status, "queued");
  EXPECT_TRUE(RunEvents(queued.ID).empty());
}

TEST_F(CompressionRunTest, ThroughMessagesMapOntoTheStoredHistory) {
  StoreHistory(2);  // u0 a0 u1 a1
  domain::AgentState state;
  state.Conversation.ID = kConversation;
  state.AgentConfig.ID = kAgent;
  state.Run.ID = "run-x";
  domain::Message previous_summary{.ID = "msg-old-summary", .Role = "user"};
  domain::Message context{.ID = "ctx-1", .Role = "user"};  // never stored
  state.Messages = {previous_summary, context};
  // Stands for an earlier compaction that covered u0 and a0. Without this row the old summary's id
  // could not be traced to a stored message.
  ASSERT_TRUE(store_->UpsertAgentContextCompaction(
      ctx_, {.ConversationID = kConversation,
             .AgentID = kAgent,
             .Summary = "旧",
             .SummaryMessage = previous_summary,
             .ThroughMessageID = "a0",
             .SummarizedMessageCount = 2}));

  struct Case {
    const char* through;
    int64_t count;
    const char* stored;
  };
  // u1 is stored, so it maps to itself and counts u0, a0 and u1. The old summary stands for what
  // its row covers, a0 and 2. ctx-1 was never stored, so it falls back to what precedes it in the
  // state's list, the old summary, and gives a0 and 2 as well.
  for (const Case& c : {Case{"u1", 3, "u1"}, Case{"msg-old-summary", 2, "a0"}, Case{"ctx-1", 2, "a0"}}) {
    auto mapped = engine().resolveCompactedRawMessages(ctx_, state, c.through);
    ASSERT_TRUE(mapped) << c.through << ": " << mapped.error().Text();
    EXPECT_EQ(mapped->Count, c.count) << c.through;
    EXPECT_EQ(mapped->ThroughMessageID, c.stored) << c.through;
  }
  // An id found neither in the state's list nor in the store is an error, not a count of 0.
  auto missing = engine().resolveCompactedRawMessages(ctx_, state, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "上下文压缩截止消息不存在: nope");

  // The cut-off u1 exists and the summary message has an id, so the blank summary alone causes the
  // refusal.
  ContextCompressionResult unpersistable{.Summary = " ", .ThroughMessageID = "u1"};
  unpersistable.SummaryMessage.ID = "msg-new";
  auto refused = engine().persistContextCompaction(ctx_, state, 10, unpersistable);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "上下文压缩结果缺少可持久的摘要或截止点");
}

TEST(ContextCompressionEventPayloadTest, CountsWhatIsLeftOfTheWindow) {
  struct Case {
    int64_t window, post, left;
    double percent;
  };
  // 40000 of 128000 is 31.25 percent used, leaving 68.75, which a double holds exactly, so plain
  // equality works. An overfull window (1500 of 1000) is clamped to 0 in both fields, and a window
  // of 0 avoids the division and reports 100 percent.
  for (const Case& c : {Case{128000, 40000, 88000, 68.75}, Case{1000, 1500, 0, 0}, Case{0, 10, 0, 100}}) {
    const base::AnyJson payload = contextCompressionEventPayload(
        "p1", 10, {.Strategy = "llm_summary", .PreTokens = 90000, .PostTokens = c.post, .ContextWindow = c.window});
    EXPECT_EQ(payload["tokens_left"], c.left) << c.window;
    EXPECT_EQ(payload["tokens_left_percent"].get<double>(), c.percent) << c.window;
    EXPECT_EQ(payload.size(), 13u);
  }
  // Compares the whole encoded text: keys come out sorted, and empty strings, zeros and false
  // values are written rather than left out.
  const base::AnyJson payload = contextCompressionEventPayload("p1", 10, {.PostTokens = 40000, .ContextWindow = 128000});
  EXPECT_EQ(base::EncodeJson(payload),
            R"({"agentId":"p1","changed":false,"context_window":128000,"keepRecentModelCalls":10,"persisted":false,)"
            R"("postTokens":40000,"preTokens":0,"strategy":"","summarizedMessageCount":0,"summary":"",)"
            R"("throughMessageId":"","tokens_left":88000,"tokens_left_percent":68.75})");
}

}  // namespace
}  // namespace velmar::runtime::testing
