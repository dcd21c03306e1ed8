/*
 * Executes complete runs against a scripted model server and a SQLite store to check when inbox
 * entries are drained, in what order, and what is left after a failure. Each test puts entries in
 * the inbox, delivers a message, runs it, and then compares the run's events, the requests the
 * model server received and the rows left in the database. Where an entry must arrive during a
 * model call, the script stalls its stream, the run goes on in a second thread, and the test
 * releases the stall once the entry is stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "internal/runtime/runtime_test_util.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::runtime {
namespace {

using namespace std::chrono_literals;
using testing::OpenAIScript;

// Passes events on to the bus, except that the n-th "runtime.context_injected" fails (only that one:
// later runs announce theirs).
class FailingInjectionPublisher final : public events::Publisher {
 public:
  FailingInjectionPublisher(std::shared_ptr<events::Publisher> bus, int fail_at) : bus_(std::move(bus)), fail_at_(fail_at) {}
  base::Status Publish(const base::Context& ctx, const domain::Event& event) override {
    // The type test comes first, so other events do not advance the count. With fail_at 2 the
    // first injection reaches the bus, the second is refused without reaching it, and the third
    // and later ones pass again.
    if (event.Type == domain::kEventContextInjected && ++injected_ == fail_at_) return base::Fail("bus is down");
    return bus_->Publish(ctx, event);
  }

 private:
  std::shared_ptr<events::Publisher> bus_;
  int fail_at_;
  std::atomic<int> injected_{0};
};

class InboxDrainTest : public testing::RunHarness {
 protected:
  void SetUp() override {
    RunHarness::SetUp();
    inbox_ = std::make_shared<StoreAgentInbox>(store_);
    // A runtime without an inbox drains nothing and reports zero, so without this line the entries
    // would stay where they are and no test here could see an injection.
    options_.Inbox = inbox_;
  }

  // The defaults describe an entry created now and available at once. The creation time decides
  // the order within a drain, so tests that check order pass it explicitly instead of relying on
  // the order of the calls.
  void Enqueue(std::string content, std::string_view mode, base::Time created = base::Time::Now().UTC(),
               base::Time available = {}, bool context_only = true) {
    ASSERT_TRUE(inbox_->AddInboxMessage(ctx_, {.ConversationID = kConversation,
                                               .AgentID = kAgent,
                                               .Role = "user",
                                               .Content = std::move(content),
                                               .Source = "human_steer",
                                               .Mode = std::string(mode),
                                               .ContextOnly = context_only,
                                               .AvailableAt = available,
                                               .CreatedAt = created}));
  }

  // The first model request has arrived (the model catalog is asked too).
  bool WaitForModelRequest() {
    // Waits for one more request of any kind on each pass, then looks whether a model request is
    // among them. If the catalog is asked first, n = 1 finds none and n = 2 finds the model's.
    // Nine requests without one count as failure.
    for (size_t n = 1; n < 10; ++n) {
      if (!server_->WaitForRequests(n)) return false;
      if (!ModelRequests().empty()) return true;
    }
    return false;
  }

  // Reads the database file with the command line tool, bypassing the store's code. Each row comes
  // back as a line ending in "\n", with "|" between columns.
  std::string Sql(const std::string& sql) { return testsupport::RunSqliteCli(dir_.File("state.db"), sql); }

  std::vector<domain::Event> Injected(const std::vector<domain::Event>& events) {
    std::vector<domain::Event> found;
    for (const auto& e : events) {
      if (e.Type == domain::kEventContextInjected) found.push_back(e);
    }
    return found;
  }

  std::shared_ptr<StoreAgentInbox> inbox_;
};

// The provider's count of the first call stays below the compaction trigger (64000); the steering
// drained after it is counted on top, so the next call compacts.
TEST_F(InboxDrainTest, DrainedSteeringCountsTowardTheCompactionTrigger) {
  // 63990 + 5 = 63995 tokens are reported, 5 below the trigger; the 26 of the steering bring the
  // count to 64021. The stall keeps the call open until the steering is in the inbox.
  server_->Enqueue(OpenAIScript()
                       .Text("先这样")
                       .Stall()
                       .Finish("stop")
                       .Usage(R"({"prompt_tokens":63990,"completion_tokens":5})")
                       .Done());
  server_->Enqueue(OpenAIScript::TextAnswer("好的"));
  const auto d = Deliver("开始");
  // Starts as an error, so a run that never assigns its result fails the check below. The thread
  // writes it and the test reads it only after join.
  base::Result<domain::Run> run = base::Fail("not run");
  std::thread runner([&] { run = RunDelivered(d); });
  ASSERT_TRUE(WaitForModelRequest());
  Enqueue(std::string(100, 'x'), "steer");  // estimated at 26 tokens
  server_->ReleaseStalls();
  runner.join();
  ASSERT_TRUE(run) << run.error().Text();
  // The first answer ends with "stop", yet the steering drained after it makes the run go on to a
  // second request.
  ASSERT_EQ(ModelRequests().size(), 2u);
  const auto types = Types(RunEvents(d.result.RunID));
  const auto injected_at = std::find(types.begin(), types.end(), "runtime.context_injected");
  const auto compact_at = std::find(types.begin(), types.end(), "runtime.auto_compact_start");
  ASSERT_NE(compact_at, types.end()) << "the steering was not counted";
  // A missing injection event would leave injected_at at the end of the list, behind compact_at,
  // and fail here too.
  EXPECT_LT(injected_at, compact_at);
}

TEST_F(InboxDrainTest, SteeringTypedWhileTheModelStreamsReachesTheNextModelCall) {
  OpenAIScript asks_tool;
  asks_tool.ToolCall(0, "call-1", "read", "{}").Stall().Finish("tool_calls").Done();
  server_->Enqueue(asks_tool);
  server_->Enqueue(OpenAIScript::TextAnswer("按方案B继续"));
  const auto d = Deliver("做方案A");

  base::Result<domain::Run> run = base::Fail("not run");
  std::thread runner([&] { run = RunDelivered(d); });
  ASSERT_TRUE(WaitForModelRequest());
  // One entry of each mode arrives during the same call; the run start has already drained its
  // three modes, so what happens now depends on the drain after the call alone.
  Enqueue("改用方案B", "steer");
  Enqueue("稍后再看", "silent");
  Enqueue("下一轮的事", "queued");
  server_->ReleaseStalls();
  runner.join();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");

  std::vector<domain::Message> steering;
  for (const auto& m : AgentMessages()) {
    if (!m.Content.empty() && m.Content[0].Text == "改用方案B") steering.push_back(m);
  }
  ASSERT_EQ(steering.size(), 1u);
  EXPECT_EQ(steering[0].Role, "user");
  EXPECT_TRUE(steering[0].ContextOnly);
  EXPECT_EQ(steering[0].RunID, d.result.RunID);
  EXPECT_EQ(steering[0].TurnID, d.result.TurnID);

  const auto events = RunEvents(d.result.RunID);
  const auto injected = Injected(events);
  ASSERT_EQ(injected.size(), 1u);
  const base::AnyJson& payload = injected[0].Payload.Get();
  EXPECT_EQ(payload["title"], "方向调整");
  EXPECT_EQ(payload["mode"], "steer");
  EXPECT_EQ(payload["batchIndex"], 0);
  EXPECT_EQ(payload["batchSize"], 1);
  EXPECT_EQ(payload["content"], "改用方案B");
  EXPECT_EQ(payload["messageId"], steering[0].ID);
  const auto types = Types(events);
  const auto completed = std::find(types.begin(), types.end(), "tool.completed");
  const auto injected_at = std::find(types.begin(), types.end(), "runtime.context_injected");
  EXPECT_LT(completed, injected_at) << "steering comes after the batch";

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request left before the steering was typed; finding the text there would mean that
  // the stall did not hold the order.
  EXPECT_EQ(requests[0].dump().find("改用方案B"), std::string::npos);
  const auto& last = requests[1]["messages"].back();
  EXPECT_EQ(last["role"], "user");
  EXPECT_NE(last.dump().find("改用方案B"), std::string::npos) << requests[1].dump();
  // An acknowledged entry leaves the table, so the two rows still there are the ones no drain
  // took.
  EXPECT_EQ(Sql("SELECT mode, json_extract(value_json, '$.content') FROM agent_inbox_messages ORDER BY mode;"),
            "queued|下一轮的事\nsilent|稍后再看\n")
      << "only steering is drained between model calls";
}

TEST_F(InboxDrainTest, EntriesWaitingBeforeTheRunAreDrainedAtItsStartInCreationOrder) {
  const base::Time now = base::Time::Now().UTC();
  // Entries go in as third, first, second, so the expected order can come only from their creation
  // times. "第一" is not marked context-only here, yet the count of 4 below shows that injection
  // stores it as such.
  Enqueue("第三", "queued", now.Add(-1s));
  Enqueue("第一", "queued", now.Add(-3s), {}, /*context_only=*/false);
  Enqueue("第二", "queued", now.Add(-2s));
  Enqueue("背景", "silent", now.Add(-1s));
  Enqueue("一分钟后", "queued", now, now.Add(1min));
  server_->Enqueue(OpenAIScript::TextAnswer("收到"));
  const auto d = Deliver();
  // Subscribed before the run starts, so that the check at the end sees the live events from the
  // first one on.
  auto live = bus_->Subscribe(d.result.RunID);
  ASSERT_TRUE(RunDelivered(d));

  const auto injected = Injected(RunEvents(d.result.RunID));
  ASSERT_EQ(injected.size(), 4u);
  std::vector<std::string> contents;
  // The three queued entries form one batch with indexes 0 to 2. The silent one follows as a batch
  // of its own, because each mode is claimed separately and silent comes last.
  for (size_t i = 0; i < 3; ++i) {
    const base::AnyJson& p = injected[i].Payload.Get();
    contents.push_back(p["content"].get<std::string>());
    EXPECT_EQ(p["batchIndex"], i);
    EXPECT_EQ(p["batchSize"], 3);
    EXPECT_EQ(p["batchId"], injected[0].Payload.Get()["batchId"]);
    EXPECT_TRUE(p["batchId"].get<std::string>().starts_with("inbox-batch"));
  }
  EXPECT_EQ(contents, (std::vector<std::string>{"第一", "第二", "第三"}));
  EXPECT_EQ(injected[3].Payload.Get()["mode"], "silent");
  EXPECT_EQ(injected[3].Payload.Get()["batchSize"], 1);
  EXPECT_NE(injected[3].Payload.Get()["batchId"], injected[0].Payload.Get()["batchId"]);

  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content') FROM agent_inbox_messages;"), "一分钟后\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM messages WHERE json_extract(value_json, '$.contextOnly') = 1 AND run_id = '" +
                d.result.RunID + "';"),
            "4\n");
  // Four messages were stored during the run, yet none may be announced to the subscriber as an
  // added message.
  for (const auto& e : Drain(live)) EXPECT_NE(e.Type, "message.added");
}

TEST_F(InboxDrainTest, ADrainThatFailsPartWayGivesItsEntriesBackAndTheNextDrainInjectsBoth) {
  const base::Time now = base::Time::Now().UTC();
  Enqueue("一", "queued", now.Add(-2s));
  Enqueue("二", "queued", now.Add(-1s));
  // The first entry is stored and announced; the second is stored before its announcement fails.
  // The run ends before its first model call, so no answer is scripted for it.
  options_.Events = std::make_shared<FailingInjectionPublisher>(bus_, 2);
  const auto first = Deliver();
  auto failed = RunDelivered(first);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "bus is down");
  EXPECT_EQ(StoredRun(first.result.RunID).Status, "failed");
  // An entry without a claimId is free again. Both must be, including the one that was announced,
  // since the claim covers the whole batch.
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_inbox_messages WHERE json_extract(value_json, '$.claimId') IS NULL;"), "2\n");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages WHERE run_id = '" +
                first.result.RunID + "' AND role = 'user' AND json_extract(value_json, '$.contextOnly') = 1;"),
            "一\n二\n")
      << "the message stored before the failed announcement stays";

  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  const auto second = Deliver();
  ASSERT_TRUE(RunDelivered(second));
  // The publisher is still the failing one, but its count is past 2, so both announcements pass.
  // Storing the messages again meets the existing ones, which the drain accepts and goes on.
  EXPECT_EQ(Injected(RunEvents(second.result.RunID)).size(), 2u);
  EXPECT_EQ(Sql("SELECT count(*) FROM agent_inbox_messages;"), "0\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM messages WHERE json_extract(value_json, '$.contextOnly') = 1;"), "2\n")
      << "the entry stored by the failed drain is not stored twice";
}

}  // namespace
}  // namespace velmar::runtime
