/*
 * Drives the run engine end to end against a scripted model server and checks what a run leaves
 * behind in the store, the event log, the live bus, the notices, the outbound channel and the
 * spans. A typical test adjusts options_, enqueues one script per expected model call, delivers a
 * message and then runs it with RunDelivered, or with StartRun and JoinRun when it has to move the
 * fake clock meanwhile. Changes to options_ come before the first use of engine(), because the
 * engine works from the copy it was built with. Live subscriptions are opened before the run
 * starts, since a test compares the full sequence of events. Many tests finish by checking that
 * the shared agent is unlocked and agrees with the stored history.
 */
#include "internal/runtime/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <thread>

#include "internal/base/json.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/runtime_test_util.h"

namespace velmar::runtime {
namespace {

using namespace std::chrono_literals;
using testing::Delivered;
using testing::OpenAIScript;
using testing::RegistryOf;

// Compared whole with the message of the run.retrying event after a silent stream, so a change of
// wording in the engine has to be repeated here.
constexpr const char* kIdleText = "模型流式响应超时，请稍后重试或检查模型服务";

// The answer comes in two pieces so that tests can tell single deltas from the joined text
// "Hello". The usage numbers feed the token_usage payload checked in the first test.
OpenAIScript HelloWithUsage() {
  OpenAIScript s;
  s.Text("He").Text("llo").Finish("stop").Usage(R"({"prompt_tokens":100,"completion_tokens":20})").Done();
  return s;
}

// Reads the run's live events until the model's first text arrives; false when none comes.
::testing::AssertionResult FirstDeltaArrives(const base::Context& ctx, events::Subscription& live) {
  // Each event gets a fresh 20 s limit, so the bound is on the gap between events and not on the
  // whole wait. Events of other types, such as run.started, are read and dropped; they are gone
  // for a later Drain of the same subscription.
  for (;;) {
    auto [wait_ctx, stop] = base::WithTimeout(ctx, 20s);
    auto e = live.Receive(wait_ctx);
    stop();
    if (!e) return ::testing::AssertionFailure() << "no delta arrived";
    if (e->Type == "assistant.delta") return ::testing::AssertionSuccess();
  }
}

// Keeps the order of the request, so comparisons against the result also check the order in which
// tools are offered. A body without "tools" gives an empty list, not an error.
std::vector<std::string> OfferedTools(const base::Json& body) {
  std::vector<std::string> names;
  if (!body.contains("tools")) return names;
  for (const auto& tool : body["tools"]) names.push_back(tool["function"]["name"].get<std::string>());
  return names;
}

// Adds to the harness a run on a second thread, the steps that walk a retry pause on the fake
// clock, and checks on the shared agent. The steps belong in one order: StartRun, then
// AwaitRetryPause and EndRetryPause for each pause, then JoinRun.
class RuntimeTest : public testing::RunHarness {
 protected:
  // Runs the delivered input on a thread of its own (JoinRun waits for it), for a test that moves
  // clock_ meanwhile.
  void StartRun(const Delivered& d) {
    // The delivery is captured by value, so the thread doesn't depend on the caller's object. The
    // thread writes run_, which therefore must not be read before JoinRun.
    runner_ = std::thread([this, d] { run_ = engine().Run(ctx_, d.input); });
  }
  // The join orders the thread's write of run_ before the read here, so no lock is needed. Call it
  // once per StartRun: joining a thread that is no longer joinable throws.
  base::Result<domain::Run> JoinRun() {
    runner_.join();
    return run_;
  }

  // Waits until the retry loop has drawn its n-th pause (from 1) and the pause waits on clock_,
  // the run's one wait then.
  void AwaitRetryPause(size_t n) {
    {
      // jitter_mu_ guards jitter_asked_, which grows on the run's thread. Testing the count with
      // >= means a pause drawn before this wait began still counts. The 10 s are real time, unlike
      // the pause itself, and the inner block gives the lock back before the wait on the clock.
      std::unique_lock lock(jitter_mu_);
      ASSERT_TRUE(jitter_drawn_.wait_for(lock, 10s, [&] { return jitter_asked_.size() >= n; }))
          << "no pause " << n;
    }
    // The draw alone is not enough: the run starts waiting a moment after it. Moving the clock in
    // between would be lost, as the 3 ms would then be counted from the later time and the pause
    // would outlast EndRetryPause.
    ASSERT_TRUE(clock_.WaitForWaiters(1)) << "pause " << n << " never waited on the clock";
  }
  // Checks that the waiting pause lasts the drawn 3 ms, and moves clock_ past it.
  void EndRetryPause() {
    // After 2 of the 3 ms the waiter must still be there, which rules out a shorter pause; the
    // last millisecond reaches the limit exactly and lets the next attempt go.
    clock_.Advance(2ms);
    ASSERT_EQ(clock_.Waiters(), 1u) << "the pause ended early";
    clock_.Advance(1ms);
  }

  std::thread runner_;
  // Starts as a failure, so a run that never stored its result cannot pass for a successful one.
  base::Result<domain::Run> run_ = base::Fail("not run");

  // The shared agent of p1, as every run gets it.
  std::shared_ptr<agent::Agent> Agent() {
    // A failure is recorded with EXPECT because gtest's ASSERT macros only work in functions
    // returning void; the caller then gets null. Tests take the agent before the run and keep the
    // pointer, so that the later check looks at the object the run worked on.
    auto agent = engine().SessionManager().GetAgent(ctx_, kConversation, kAgent, "");
    EXPECT_TRUE(agent) << (agent ? "" : agent.error().Text());
    return agent ? *agent : nullptr;
  }

  // The agent is unlocked and holds exactly the stored history of p1.
  void ExpectAgentReleasedWithHistory(agent::Agent& agent) {
    // Snapshot has to get at the agent's state, so an agent left locked by a run would block it.
    // The 5 s limit turns that into a failed assertion instead of a hanging test.
    auto [ctx, cancel] = base::WithTimeout(ctx_, 5s);
    auto snapshot = agent.Snapshot(ctx);
    cancel();
    ASSERT_TRUE(snapshot) << "the agent is still locked: " << snapshot.error().Text();
    std::vector<std::string> held, stored;
    for (const auto& m : snapshot->Messages) held.push_back(m.ID);
    // Both lists hold message IDs in order, so a missing, surplus or misplaced message shows up;
    // message contents are not compared.
    for (const auto& m : AgentMessages()) stored.push_back(m.ID);
    EXPECT_EQ(held, stored);
  }

  // Filters the stored history and keeps its order, which callers rely on when they take index 0
  // for the run's first answer.
  std::vector<domain::Message> RunMessages(const std::string& run_id, std::string_view role) {
    std::vector<domain::Message> found;
    for (auto& m : AgentMessages()) {
      if (m.RunID == run_id && m.Role == role) found.push_back(m);
    }
    return found;
  }
};

TEST_F(RuntimeTest, AStreamedAnswerIsStoredAnnouncedAndCompletesTheRunAndTurn) {
  server_->Enqueue(HelloWithUsage());
  auto agent = Agent();
  const Delivered d = Deliver("你好");
  // Subscribed before the run begins, so that run.started is among the events drained later.
  auto live = bus_->Subscribe(d.result.RunID);

  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "completed");
  const auto turn = StoredTurn(d.result.TurnID);
  EXPECT_EQ(turn.Status, "completed");
  EXPECT_FALSE(turn.FinishedAt.IsZero());

  const auto answers = RunMessages(d.result.RunID, "assistant");
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].Content.size(), 1u);
  EXPECT_EQ(answers[0].Content[0].Text, "Hello");
  EXPECT_EQ(answers[0].TurnID, d.result.TurnID);

  const auto logged = RunEvents(d.result.RunID);
  // The stored log has four events while the live subscription below sees six: the two
  // assistant.delta events are sent live but not stored.
  ASSERT_EQ(Types(logged), (std::vector<std::string>{"run.started", "runtime.token_usage", "assistant.completed",
                                                     "run.completed"}));
  EXPECT_EQ(logged[0].Payload, (base::AnyJson{{"runId", d.result.RunID},
                                              {"turnId", d.result.TurnID},
                                              {"agentId", kAgent}}));
  // Worked from the script's usage: 100 + 20 = 120 tokens used, 128000 - 120 = 127880 left, which
  // is 99.9 percent and reported as 99, so the fraction is cut and not rounded.
  EXPECT_EQ(logged[1].Payload, (base::AnyJson{{"type", "token_usage"},
                                              {"input_tokens", 100},
                                              {"output_tokens", 20},
                                              {"context_window", 128000},
                                              {"tokens_left", 127880},
                                              {"tokens_left_percent", 99}}));
  EXPECT_EQ(logged[2].Payload, (base::AnyJson{{"messageId", answers[0].ID}}));
  EXPECT_EQ(logged[3].Payload, (base::AnyJson{{"runId", d.result.RunID}}));
  for (const auto& e : logged) EXPECT_EQ(e.ConversationID, kConversation) << e.Type;

  const auto seen = Drain(live);
  ASSERT_EQ(Types(seen), (std::vector<std::string>{"run.started", "assistant.delta", "assistant.delta",
                                                   "runtime.token_usage", "assistant.completed", "run.completed"}));
  EXPECT_EQ(seen[1].Payload, (base::AnyJson{{"text", "He"}}));
  EXPECT_EQ(seen[2].Payload, (base::AnyJson{{"text", "llo"}}));

  ASSERT_EQ(notices_->Runs().size(), 1u);
  EXPECT_EQ(notices_->Runs()[0].Status, "completed");
  // The outbound channel gets the joined text once, under the stored message's ID, not the
  // separate deltas.
  ASSERT_EQ(outbound_->Deliveries().size(), 1u);
  EXPECT_EQ(outbound_->Deliveries()[0].text, "Hello");
  EXPECT_EQ(outbound_->Deliveries()[0].message_id, answers[0].ID);

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["model"], "chat");
  const auto& messages = requests[0]["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_NE(messages[0]["content"].dump().find("你是开发。"), std::string::npos);
  EXPECT_EQ(messages[1]["role"], "user");

  ASSERT_EQ(LogLines("Agent run 完成").size(), 1u);
  EXPECT_EQ(LogLines("Agent run 完成")[0]["iterations"], 1);
  ExpectAgentReleasedWithHistory(*agent);

  // Spans are looked up by name, and emplace keeps the first one of a name. That is enough here,
  // where one iteration with one model call is expected.
  std::map<std::string, observability::SpanRecord> spans;
  for (const auto& span : spans_.Spans()) {
    EXPECT_TRUE(span.ended) << span.name;
    EXPECT_EQ(span.status, "succeeded") << span.name;
    spans.emplace(span.name, span);
  }
  for (const char* name : {"run.execute", "context.prepare", "agent.iteration", "model.turn", "model.attempt"}) {
    EXPECT_TRUE(spans.contains(name)) << name;
  }
  const auto& root = spans["run.execute"];
  EXPECT_TRUE(root.meta.Root);
  EXPECT_EQ(root.meta.Kind, "run");
  EXPECT_EQ(root.meta.Purpose, "chat");
  EXPECT_EQ(root.meta.RunID, d.result.RunID);
  EXPECT_GE(root.attributes.at("velmar.queue_wait_ms").Get().get<double>(), 0);
  // The parent links are checked through the trace parents: the iteration hangs directly under the
  // run's root span, and the attempt under its model turn.
  EXPECT_EQ(spans["agent.iteration"].parent_trace_parent, root.trace_parent);
  EXPECT_EQ(spans["model.attempt"].parent_trace_parent, spans["model.turn"].trace_parent);
}

TEST_F(RuntimeTest, FailedModelCallsAreRetriedWithGrowingPauses) {
  // With the fake clock the pauses last until the test moves time, so the state between two
  // attempts can be inspected at leisure.
  options_.Clock = &clock_;
  server_->Enqueue(OpenAIScript::Error(500, "upstream down"));
  server_->Enqueue(OpenAIScript::Error(500, "upstream down"));
  server_->Enqueue(OpenAIScript::TextAnswer("好的"));
  const Delivered d = Deliver();

  StartRun(d);
  for (size_t pause = 1; pause <= 2; ++pause) {
    AwaitRetryPause(pause);
    // During pause 1 only the first request has been sent, during pause 2 only the first two; a
    // retry that didn't wait for its pause would raise the count.
    EXPECT_EQ(ModelRequests().size(), pause) << "no new attempt while the pause waits";
    EndRetryPause();
  }
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(ModelRequests().size(), 3u);

  std::vector<domain::Event> retries;
  for (const auto& e : RunEvents(d.result.RunID)) {
    if (e.Type == "run.retrying") retries.push_back(e);
  }
  ASSERT_EQ(retries.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& p = retries[i].Payload.Get();
    EXPECT_NE(p["message"].get<std::string>().find("status=500"), std::string::npos) << p.dump();
    EXPECT_EQ(p["attempt"], i + 1);
    // MaxModelRetries is left alone here; its value 0 stands for 4 retries, and that resolved
    // number is what the event reports.
    EXPECT_EQ(p["maxRetries"], 4);
    EXPECT_EQ(p["delay"], 3);  // the jitter's answer, in milliseconds
  }
  std::lock_guard lock(jitter_mu_);
  // The bounds handed to the jitter show the doubling: a pause of 4 s is drawn from [2 s, 4 s],
  // the next one of 8 s from [4 s, 8 s]. The fake answers 3 ms to both, so the growth is visible
  // only in these bounds.
  EXPECT_EQ(jitter_asked_, (std::vector<std::pair<base::Duration, base::Duration>>{{2s, 4s}, {4s, 8s}}));
}

TEST_F(RuntimeTest, WithoutRetriesOneFailedCallFailsTheRun) {
  // A negative value turns retries off; 0 would not, as it selects the default of 4. One queued
  // error is therefore enough for the whole test.
  options_.Limits.MaxModelRetries = -1;
  server_->Enqueue(OpenAIScript::Error(500, "upstream down"));
  auto agent = Agent();
  const Delivered d = Deliver();

  auto run = RunDelivered(d);
  ASSERT_FALSE(run);
  EXPECT_EQ(ModelRequests().size(), 1u);
  const auto stored = StoredRun(d.result.RunID);
  EXPECT_EQ(stored.Status, "failed");
  EXPECT_EQ(stored.Error, run.error().Text());
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "failed");
  EXPECT_EQ(Types(RunEvents(d.result.RunID)), (std::vector<std::string>{"run.started", "run.failed"}));
  // The same error text has to appear in three places: the result returned to the caller, the
  // stored run and the run.failed event.
  EXPECT_EQ(RunEvents(d.result.RunID)[1].Payload, (base::AnyJson{{"error", stored.Error}}));
  EXPECT_EQ(notices_->Runs().size(), 1u);
  ExpectAgentReleasedWithHistory(*agent);
}

TEST_F(RuntimeTest, ASilentStreamTimesOutAndIsRetried) {
  options_.Clock = &clock_;
  options_.ModelTurn.StreamIdleTimeout = 500ms;
  OpenAIScript silent;
  // Stalls before sending any chunk, so the idle limit has to hold from the start of the stream
  // and not only between two chunks.
  silent.Stall();
  server_->Enqueue(silent);
  server_->Enqueue(OpenAIScript::TextAnswer("回来了"));
  const Delivered d = Deliver();

  StartRun(d);
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "the stream reader never waited";
  // 499 ms is just under the 500 ms limit, so the reader must still be waiting; the next
  // millisecond reaches the limit and fails the attempt.
  clock_.Advance(499ms);
  EXPECT_EQ(clock_.Waiters(), 1u) << "silent for less than the limit";
  clock_.Advance(1ms);
  // The idle wait and the retry pause both show up as one waiter on the clock. Waiting for the
  // jitter draw first makes sure that the waiter EndRetryPause sees is the pause and not the
  // stream reader.
  AwaitRetryPause(1);
  EndRetryPause();
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  const auto events = RunEvents(d.result.RunID);
  ASSERT_EQ(Types(events)[1], "run.retrying");
  EXPECT_EQ(events[1].Payload.Get()["message"], kIdleText);
}

TEST_F(RuntimeTest, AStreamThatKeepsSendingWithinTheIdleTimeOutNeverTimesOut) {
  options_.Clock = &clock_;
  options_.ModelTurn.StreamIdleTimeout = 2s;
  OpenAIScript slow;
  // The stall splits the answer in two, and the test decides through ReleaseStalls when "b"
  // follows. No second script is queued, because a retry would mean the test has failed.
  slow.Text("a").Stall().Text("b").Finish("stop").Done();
  server_->Enqueue(slow);
  const Delivered d = Deliver();
  auto live = bus_->Subscribe(d.result.RunID);

  StartRun(d);
  ASSERT_TRUE(FirstDeltaArrives(ctx_, live));
  // The reader waits for what follows "a", the limit counted from "a" on.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // 1800 ms is within the 2 s limit, so the reader goes on waiting. The single request and the
  // stored text "ab" then show that the same attempt was carried to its end.
  clock_.Advance(1800ms);
  EXPECT_EQ(clock_.Waiters(), 1u) << "within the limit, the stream still waits";
  server_->ReleaseStalls();
  auto run = JoinRun();
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  EXPECT_EQ(ModelRequests().size(), 1u);
  EXPECT_EQ(RunMessages(d.result.RunID, "assistant").at(0).Content.at(0).Text, "ab");
}

TEST_F(RuntimeTest, ARefusedContentClearsTheTurnAndFailsTheRun) {
  // A completed first turn gives the history something that must survive: the later refusal may
  // clear only the turn it belongs to.
  server_->Enqueue(OpenAIScript::TextAnswer("第一轮的回答"));
  const Delivered first = Deliver("第一个问题");
  ASSERT_TRUE(RunDelivered(first));
  const auto kept = AgentMessages();
  ASSERT_EQ(kept.size(), 2u);

  server_->Enqueue(OpenAIScript::Error(400, R"({"error":{"code":"CONTENT_FILTER","message":"blocked"}})"));
  auto agent = Agent();
  const Delivered d = Deliver("敏感内容");
  auto run = RunDelivered(d);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "内容已被清空，请重新输入");
  // One request of the first run plus one refused request make 2; a retry of the refused one would
  // make 3.
  EXPECT_EQ(ModelRequests().size(), 2u) << "a refusal is not retried";

  const auto stored = StoredRun(d.result.RunID);
  EXPECT_EQ(stored.Status, "failed");
  EXPECT_EQ(stored.Error, "内容已被清空，请重新输入");
  const auto messages = AgentMessages();
  // Two kept messages and one replacement. The refused user message is no longer in the history,
  // so it isn't sent to the model again with the next turn, and the replacement carries the run
  // and turn IDs of the message it stands for.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].ID, kept[0].ID);
  EXPECT_EQ(messages[1].ID, kept[1].ID);
  const domain::Message& replacement = messages[2];
  EXPECT_EQ(replacement.Role, "user");
  ASSERT_EQ(replacement.Content.size(), 1u);
  EXPECT_EQ(replacement.Content[0].Text, "<system message> 内容存在敏感，已清空本轮对话");
  EXPECT_EQ(replacement.RunID, d.result.RunID);
  EXPECT_EQ(replacement.TurnID, d.result.TurnID);

  const auto events = RunEvents(d.result.RunID);
  ASSERT_EQ(Types(events), (std::vector<std::string>{"run.started", "message.added", "run.failed"}));
  // The replacement is announced by message.added under the ID it has in the store, so a listener
  // can match the two.
  EXPECT_EQ(events[1].Payload.Get()["message"]["id"], replacement.ID);
  ExpectAgentReleasedWithHistory(*agent);
}

TEST_F(RuntimeTest, CancellingMidStreamCancelsTheRunAndTurnOnce) {
  OpenAIScript stalled;
  stalled.Text("He").Stall();
  server_->Enqueue(stalled);
  auto agent = Agent();
  const Delivered d = Deliver();
  auto live = bus_->Subscribe(d.result.RunID);

  // Only the run gets the cancellable context. The test's own waiting goes on under ctx_, which
  // the cancel below leaves alone.
  auto [ctx, cancel] = base::WithCancel(ctx_);
  base::Result<domain::Run> run = base::Fail("not run");
  std::thread runner([&] { run = engine().Run(ctx, d.input); });
  // Cancelling only after the first delta puts the cancel in the middle of the stream; without
  // this wait it could come before the model was called, a case that has its own test below.
  ASSERT_TRUE(FirstDeltaArrives(ctx_, live));
  cancel();
  runner.join();

  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "context canceled");
  const auto stored = StoredRun(d.result.RunID);
  EXPECT_EQ(stored.Status, "cancelled");
  EXPECT_EQ(stored.Error, "context canceled");
  const auto turn = StoredTurn(d.result.TurnID);
  EXPECT_EQ(turn.Status, "cancelled");
  EXPECT_EQ(turn.Error, "context canceled");
  const auto events = RunEvents(d.result.RunID);
  // Exactly one closing event, and neither run.failed nor assistant.completed: the text "He" that
  // had already been streamed doesn't count as an answer.
  EXPECT_EQ(Types(events), (std::vector<std::string>{"run.started", "run.cancelled"}));
  EXPECT_EQ(events.back().Payload, (base::AnyJson{{"error", "context canceled"}}));
  ASSERT_EQ(notices_->Runs().size(), 1u);
  EXPECT_EQ(notices_->Runs()[0].Status, "cancelled");
  EXPECT_FALSE(notices_->ToldCancelled()) << "the notice is left under a context that no longer ends";
  const auto warnings = LogLines("Agent run 已取消");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]["level"], "WARN");
  ExpectAgentReleasedWithHistory(*agent);
}

// Plays a shutdown that comes while the completed run leaves its notice: the run's context ends
// after its completion was stored and before the rest of its epilogue.
class ShutdownAtTheNotice final : public runcontract::RunNoticeSink {
 public:
  explicit ShutdownAtTheNotice(base::CancelFunc shut_down) : shut_down_(std::move(shut_down)) {}
  base::Status RunFinished(const base::Context&, const domain::Conversation&,
                           const domain::Run& run) override {
    // Ends the context only for a completed run. The notice itself still succeeds, so whatever
    // fails afterwards does so because of the ended context and not because of this sink.
    if (run.Status == domain::kRunCompleted) shut_down_();
    return base::Ok();
  }

 private:
  base::CancelFunc shut_down_;
};

// Once the completion is stored, the outcome is settled: the caller gets a cancellation error
// because run.completed could not be announced, yet the stored run stays completed and the spans
// must say succeeded, not cancelled.
TEST_F(RuntimeTest, AShutdownAfterTheStoredCompletionLeavesTheRunsSpansSucceeded) {
  auto [ctx, shut_down] = base::WithCancel(ctx_);
  options_.Notices = std::make_shared<ShutdownAtTheNotice>(shut_down);
  server_->Enqueue(HelloWithUsage());
  const Delivered d = Deliver();

  auto run = engine().Run(ctx, d.input);
  ASSERT_FALSE(run) << "the run.completed event was announced after all";
  EXPECT_TRUE(run.error().Is(base::kCanceled)) << run.error().Text();
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "completed");
  std::map<std::string, std::string> statuses;
  for (const auto& span : spans_.Spans()) statuses[span.name] = span.status;
  EXPECT_EQ(statuses["run.execute"], "succeeded");
  EXPECT_EQ(statuses["agent.iteration"], "succeeded");
}

TEST_F(RuntimeTest, ARunPastItsTimeLimitIsCancelledWithTheDeadline) {
  options_.Clock = &clock_;
  options_.Limits.Timeout = 2s;
  OpenAIScript stalled;
  stalled.Stall();
  server_->Enqueue(stalled);
  const Delivered d = Deliver();

  StartRun(d);
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "the stream reader never waited";
  // Moves the clock onto the 2 s deadline in one step. The run's deadline goes by the same clock
  // as the idle limit, so no real time has to pass.
  clock_.Advance(2s);  // the run's deadline, long before the stream's idle limit
  auto run = JoinRun();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().Text(), "context deadline exceeded");
  const auto stored = StoredRun(d.result.RunID);
  // Reaching the time limit is stored as cancelled, not as failed. What tells it from a user's
  // cancel is the error text and the span's error_type "timeout".
  EXPECT_EQ(stored.Status, "cancelled");
  EXPECT_EQ(stored.Error, "context deadline exceeded");
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "cancelled");
  for (const auto& span : spans_.Spans()) {
    if (span.name != "run.execute" && span.name != "model.turn") continue;
    EXPECT_EQ(span.status, "cancelled") << span.name;
    EXPECT_EQ(span.error_type, "timeout") << span.name;
  }
}

TEST_F(RuntimeTest, ARunCancelledBeforeItStartsNeverCallsTheModel) {
  auto agent = Agent();
  const Delivered d = Deliver();
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The context has ended before Run is entered, but the run must still reach a final state: run
  // and turn are stored as cancelled although the context passed in can no longer carry any work.
  cancel();

  auto run = engine().Run(ctx, d.input);
  ASSERT_FALSE(run);
  EXPECT_TRUE(base::Is(run.error(), base::kCanceled));
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "cancelled");
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "cancelled");
  EXPECT_EQ(ModelRequests().size(), 0u);
  // No run.started comes first, since the run was never begun; a listener has to cope with
  // run.cancelled as the only event of a run.
  EXPECT_EQ(Types(RunEvents(d.result.RunID)), std::vector<std::string>{"run.cancelled"});
  ExpectAgentReleasedWithHistory(*agent);
}

TEST_F(RuntimeTest, TheModelIsOfferedTheToolsTheToolboxGrants) {
  struct Case {
    const char* name;
    domain::AgentToolboxConfig toolbox;
    std::vector<std::string> want;
  };
  // The disabled name is written with spaces around it, which must be trimmed for it to match
  // "bash". The group case leaves out write as well as bash, so a group grants its own tools and
  // nothing more.
  const Case cases[] = {
      {"every tool but a disabled one", {.Tools = {"*"}, .DisabledTools = {" bash "}}, {"read", "glob", "grep", "write"}},
      {"a group's tools", {.ToolGroups = {"workspace_read"}}, {"read", "glob", "grep"}},
  };
  for (const Case& c : cases) {
    SetEmployee({.SystemPrompt = "干活。", .Toolbox = c.toolbox});
    server_->Enqueue(OpenAIScript::TextAnswer("好"));
    // The server's list of requests grows over all cases, so the count is taken before each run
    // and only the newest request is examined.
    const size_t before = ModelRequests().size();
    ASSERT_TRUE(RunDelivered(Deliver())) << c.name;
    const auto requests = ModelRequests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    EXPECT_EQ(OfferedTools(requests.back()), c.want) << c.name;
  }
}

// The default context manager, asking on every model call whether the run may call a tool.
class ToolCheckingContext final : public ContextManager {
 public:
  // Wraps a DefaultContextManager and passes each call on unchanged, so a run behaves as it would
  // without the wrapper while the answers are collected.
  explicit ToolCheckingContext(std::string tool) : tool_(std::move(tool)) {}
  base::Status FinishRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override {
    return inner_.FinishRunContext(ctx, runtime, state);
  }
  base::Result<std::vector<domain::Message>> ModelMessages(const base::Context& ctx, Runtime* runtime,
                                                           domain::AgentState& state) override {
    // The question is put with the state of the running run, so the answer reflects the tools that
    // run was started with and not the registry as it is at that moment.
    answers.push_back(runtime->agentAllowsTool(state, tool_));
    return inner_.ModelMessages(ctx, runtime, state);
  }
  base::Status PrepareRunContext(const base::Context& ctx, Runtime* runtime, domain::AgentState& state) override {
    return inner_.PrepareRunContext(ctx, runtime, state);
  }
  std::vector<bool> answers;

 private:
  std::string tool_;
  DefaultContextManager inner_;
};

TEST_F(RuntimeTest, AToolRegisteredDuringARunJoinsOnlyTheNextRun) {
  auto checks = std::make_shared<ToolCheckingContext>("web_search");
  options_.ContextManager = checks;
  server_->Enqueue(OpenAIScript::Error(500, "retry me"));
  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  // The jitter is called between the failed first attempt and its retry, which makes it a way to
  // act in the middle of a run. Replacing the tools here means the second attempt starts when the
  // live registry already holds web_search.
  options_.ModelTurn.RetryJitter = [this](base::Duration, base::Duration) {
    engine().ReplaceTools(RegistryOf({"read", "glob", "grep", "write", "bash", "web_search"}));
    return base::Duration(1ms);
  };
  ASSERT_TRUE(RunDelivered(Deliver()));
  server_->Enqueue(OpenAIScript::TextAnswer("再来"));
  ASSERT_TRUE(RunDelivered(Deliver()));

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 3u);
  const std::vector<std::string> before = {"read", "glob", "grep", "write", "bash"};
  EXPECT_EQ(OfferedTools(requests[0]), before);
  EXPECT_EQ(OfferedTools(requests[1]), before) << "the second attempt keeps the run's tools";
  auto next = before;
  next.push_back("web_search");
  EXPECT_EQ(OfferedTools(requests[2]), next);
  // Three answers for two runs: the context manager is asked again for the retried attempt. The
  // first run says false both times, even after the replacement, and the second run says true.
  EXPECT_EQ(checks->answers, (std::vector<bool>{false, false, true})) << "callable from the next run on";
}

TEST_F(RuntimeTest, OutsideARunTheLiveRegistryDecides) {
  // A state that belongs to no run has no frozen tools to go by, so the engine falls back on its
  // current registry and the toolbox in the state.
  domain::AgentState state;
  state.AgentConfig.Toolbox = {.Tools = {"read"}};
  EXPECT_TRUE(engine().agentAllowsTool(state, "read"));
  EXPECT_FALSE(engine().agentAllowsTool(state, "bash"));
  EXPECT_FALSE(engine().agentAllowsTool(state, "unknown"));
  ASSERT_EQ(engine().toolSpecs(state).size(), 1u);
  EXPECT_EQ(engine().toolSpecs(state)[0].Name, "read");

  state.AgentConfig.Toolbox = {.Tools = {"*"}};
  // With {"read"} the same unknown name was refused above; "*" admits it. A blank name is refused
  // even under "*".
  EXPECT_TRUE(engine().agentAllowsTool(state, "unknown")) << "a name the registry lacks goes by the toolbox";
  EXPECT_FALSE(engine().agentAllowsTool(state, " "));
}

TEST_F(RuntimeTest, WhatAFinalAnswerOffersTheOutboundChannel) {
  struct Case {
    const char* name;
    OpenAIScript script;
    std::vector<domain::ContentBlock> content;
    std::string reasoning;
    bool offered;
  };
  OpenAIScript thinking_only;
  thinking_only.Reasoning("先想一想").Finish("stop").Done();
  OpenAIScript blank;
  blank.Text("  ").Finish("stop").Done();
  // Storing and offering are decided separately. Each case stores exactly one answer, but only
  // text with something other than white space goes to the outbound channel; reasoning alone
  // leaves an answer without content blocks.
  const Case cases[] = {
      {"thinking only: no content block, not offered", thinking_only, {}, "先想一想", false},
      {"white space only: its block, not offered", blank, {{.Type = "text", .Text = "  "}}, "", false},
      {"text: offered", OpenAIScript::TextAnswer("答案"), {{.Type = "text", .Text = "答案"}}, "", true},
  };
  for (const Case& c : cases) {
    server_->Enqueue(c.script);
    const size_t offered_before = outbound_->Deliveries().size();
    const Delivered d = Deliver();
    auto run = RunDelivered(d);
    ASSERT_TRUE(run) << c.name << ": " << run.error().Text();
    const auto answers = RunMessages(d.result.RunID, "assistant");
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].Content, c.content) << c.name;
    EXPECT_EQ(answers[0].ReasoningContent, c.reasoning) << c.name;
    const auto types = Types(RunEvents(d.result.RunID));
    // Counted from the end, because run.completed is last and the events before the answer can
    // differ between scripts, for example in whether usage was reported.
    EXPECT_EQ(types.at(types.size() - 2), "assistant.completed") << c.name;
    EXPECT_EQ(outbound_->Deliveries().size(), offered_before + (c.offered ? 1 : 0)) << c.name;
  }
}

// Brackets every streamed piece and adds "!" at the end of the stream; appends "（已处理）" to the
// answer that is stored.
class Rewriter final : public extensions::AssistantStreamContributor, public extensions::AssistantResponseProcessor {
 public:
  std::string ID() const override { return "rewriter"; }
  std::unique_ptr<extensions::AssistantStreamFilter> NewAssistantStreamFilter(
      const extensions::AssistantStreamRequest&) override {
    // Made anew for each call of the factory, so a filter that kept state between pieces would not
    // share it with another stream. This one keeps none.
    class Filter final : public extensions::AssistantStreamFilter {
     public:
      std::string Push(std::string_view text) override { return "[" + std::string(text) + "]"; }
      std::string Finish() override { return "!"; }
    };
    return std::make_unique<Filter>();
  }
  base::Result<std::string> ProcessAssistantResponse(const base::Context&,
                                                     const extensions::AssistantResponseRequest& request) override {
    // The run in this test has a single answer without tool calls, so the processor must be told
    // that it is the final one.
    EXPECT_TRUE(request.Final);
    return request.Text + "（已处理）";
  }
};

// Offers a tool without a name, which makes the extension tools unreadable.
class BrokenTools final : public extensions::ToolContributor {
 public:
  std::string ID() const override { return "broken"; }
  bool ToolEnabled(const base::Context&, const extensions::ContextRequest&, std::string_view) override { return true; }
  // The blank name is what breaks the run: its tool set cannot be put together, so the run fails
  // before it starts.
  toolapi::ToolList Tools() override { return {std::make_shared<testing::NoopTool>(" ")}; }
};

TEST_F(RuntimeTest, ExtensionsFilterTheStreamAndRewriteTheStoredAnswer) {
  options_.Extensions = std::make_shared<extensions::Registry>();
  ASSERT_TRUE(options_.Extensions->Register(std::make_shared<Rewriter>()));
  server_->Enqueue(HelloWithUsage());
  const Delivered d = Deliver();
  auto live = bus_->Subscribe(d.result.RunID);

  ASSERT_TRUE(RunDelivered(d));
  std::vector<std::string> deltas;
  for (const auto& e : Drain(live)) {
    if (e.Type == "assistant.delta") deltas.push_back(e.Payload.Get()["text"].get<std::string>());
  }
  // Each piece passes through Push on its own, and what Finish returns is sent as a further delta.
  // The stored text is built from the unfiltered "Hello", so the brackets and the "!" appear live
  // only.
  EXPECT_EQ(deltas, (std::vector<std::string>{"[He]", "[llo]", "!"}));
  EXPECT_EQ(RunMessages(d.result.RunID, "assistant").at(0).Content.at(0).Text, "Hello（已处理）");
  ASSERT_EQ(outbound_->Deliveries().size(), 1u);
  EXPECT_EQ(outbound_->Deliveries()[0].text, "Hello（已处理）");
}

TEST_F(RuntimeTest, ARunWhoseSnapshotCannotBeMadeStaysQueued) {
  options_.Extensions = std::make_shared<extensions::Registry>();
  ASSERT_TRUE(options_.Extensions->Register(std::make_shared<BrokenTools>()));
  auto agent = Agent();
  const Delivered d = Deliver();

  auto run = RunDelivered(d);
  ASSERT_FALSE(run);
  // The failure comes before the run is marked as started, so nothing about it may change: it
  // stays queued, no event is logged and the model isn't called. The log line is the only trace
  // besides the returned error.
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "queued");
  EXPECT_TRUE(RunEvents(d.result.RunID).empty());
  EXPECT_EQ(ModelRequests().size(), 0u);
  EXPECT_EQ(LogLines("准备 run 快照失败").size(), 1u);
  ExpectAgentReleasedWithHistory(*agent);
}

TEST_F(RuntimeTest, AnAnswerWithToolCallsIsStoredBeforeItsResultsAndTheModelIsAskedAgain) {
  OpenAIScript calls;
  // This script sends no usage, so the single runtime.token_usage event expected below comes after
  // the tool has finished, with the second answer.
  calls.Text("我来读文件").ToolCall(0, "call-1", "read", R"({"path":"a.txt"})").Finish("tool_calls").Done();
  server_->Enqueue(calls);
  server_->Enqueue(OpenAIScript::TextAnswer("读完了"));
  auto agent = Agent();
  const Delivered d = Deliver();

  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(StoredRun(d.result.RunID).Status, "completed");
  const auto answers = RunMessages(d.result.RunID, "assistant");
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_EQ(answers[0].ToolCalls.size(), 1u);
  EXPECT_EQ(answers[0].ToolCalls[0].ID, "call-1");
  EXPECT_EQ(answers[0].ToolCalls[0].Arguments.at("path"), "a.txt");
  const auto results = RunMessages(d.result.RunID, "tool");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].ToolResult->Content, "ok");
  // Two answers are stored but assistant.completed appears once: the answer that carries tool
  // calls is an intermediate step and isn't announced as completed.
  EXPECT_EQ(Types(RunEvents(d.result.RunID)),
            (std::vector<std::string>{"run.started", "tool.started", "tool.completed", "runtime.token_usage", "assistant.completed",
                                      "run.completed"}));
  ExpectAgentReleasedWithHistory(*agent);
}

TEST_F(RuntimeTest, TheTurnComesFromTheTriggerMessageWhenTheInputHasNone) {
  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  Delivered d = Deliver();
  // Only the input loses its turn; d.result still has the ID to compare with. The engine must find
  // it through the message that triggered the run and then complete that turn.
  d.input.TurnID.clear();
  auto run = RunDelivered(d);
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->TurnID, d.result.TurnID);
  EXPECT_EQ(StoredTurn(d.result.TurnID).Status, "completed");
}

TEST_F(RuntimeTest, InboxEntriesWaitingAtTheStartAreInjectedIntoTheRun) {
  auto inbox = std::make_shared<StoreAgentInbox>(store_);
  options_.Inbox = inbox;
  // Added before the run is delivered, so the entry is already waiting when the run starts. It has
  // to be claimed, leaving nothing pending, and to appear in the very first model request.
  ASSERT_TRUE(inbox->AddInboxMessage(ctx_, {.ConversationID = kConversation,
                                            .AgentID = kAgent,
                                            .Role = "user",
                                            .Content = "换个方向",
                                            .Source = "human_steer",
                                            .Mode = "steer"}));
  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  auto run = RunDelivered(Deliver());
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(run->Status, "completed");
  auto pending = inbox->HasPending(ctx_, kConversation, kAgent, "steer");
  ASSERT_TRUE(pending);
  EXPECT_FALSE(*pending);
  EXPECT_NE(ModelRequests().at(0)["messages"].dump().find("换个方向"), std::string::npos);
}

TEST_F(RuntimeTest, ToolImagePreviewsAreLiveOnly) {
  // The run exists only in the state built here, not in the store. The preview takes its
  // conversation and agent from that state.
  auto live = bus_->Subscribe("run-x");
  domain::AgentState state;
  state.Run = {.ID = "run-x", .ConversationID = kConversation, .AgentID = kAgent};
  // Three images result from one URL and three blocks: the URL comes first with index 0 and its
  // surrounding spaces trimmed, then the two image blocks; the text block is neither sent nor
  // counted.
  const domain::ToolResult result{.ToolCallID = "c1",
                                  .Content = "截图",
                                  .TransientImageURL = " data:image/png;base64,AAA ",
                                  .TransientBlocks = {{.Type = "image_url", .ImageURL = "data:image/png;base64,BBB"},
                                                      {.Type = "text", .Text = "说明"},
                                                      {.Type = "image_url", .ImageURL = "data:image/png;base64,CCC"}}};
  ASSERT_TRUE(engine().publishToolImagePreview(ctx_, state, {.ID = "c1", .Name = "capture_screen"}, result));
  const auto seen = Drain(live);
  ASSERT_EQ(Types(seen), (std::vector<std::string>{"tool.image", "tool.image", "tool.image"}));
  EXPECT_EQ(seen[0].Payload, (base::AnyJson{{"toolCallId", "c1"},
                                            {"name", "capture_screen"},
                                            {"imageUrl", "data:image/png;base64,AAA"},
                                            {"imageIndex", 0},
                                            {"imageCount", 3},
                                            {"agentId", kAgent}}));
  EXPECT_EQ(seen[2].Payload.Get()["imageUrl"], "data:image/png;base64,CCC");
  EXPECT_EQ(seen[2].ConversationID, kConversation);

  // The same result marked as an error publishes no preview, though the call still reports
  // success.
  domain::ToolResult failed = result;
  failed.IsError = true;
  ASSERT_TRUE(engine().publishToolImagePreview(ctx_, state, {.ID = "c1", .Name = "capture_screen"}, failed));
  EXPECT_TRUE(Drain(live).empty());
}

TEST_F(RuntimeTest, AnEventOfAnUnregisteredRunHasNoConversation) {
  auto live = bus_->Subscribe("run-y");
  // Only the bus is given: publishing needs neither a store nor a model. As the engine knows no
  // run "run-y", the event goes out with an ID of its own but an empty conversation.
  Runtime bare({.Events = bus_});
  ASSERT_TRUE(bare.publish(ctx_, "assistant.delta", "run-y", {{"text", "x"}}));
  const auto seen = Drain(live);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].ID.starts_with("evt-"));
  EXPECT_EQ(seen[0].ConversationID, "");
}

TEST_F(RuntimeTest, TheSystemPromptListsTheGrantedSkills) {
  const std::string skill_dir = dir_.File("workspace/.velmar/skills/review");
  std::filesystem::create_directories(skill_dir);
  {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the run looks for skills.
    std::ofstream(skill_dir + "/SKILL.md") << "---\nname: review\ndescription: 代码评审\n---\n评审步骤\n";
  }
  // Having the file in the workspace is not enough; the toolbox has to name the skill as well,
  // here "review" as in the file's front matter.
  SetEmployee({.SystemPrompt = "干活。", .Toolbox = {.Tools = {"*"}, .Skills = {"review"}}});
  server_->Enqueue(OpenAIScript::TextAnswer("好"));
  ASSERT_TRUE(RunDelivered(Deliver()));
  const std::string system = ModelRequests().at(0)["messages"][0]["content"].get<std::string>();
  EXPECT_NE(system.find("干活。\n\n"), std::string::npos) << system;
  // The listing follows the prompt's last section, the environment.
  EXPECT_NE(system.find(" - 平台: linux amd64\n\nThe following skills are enabled for this Agent."), std::string::npos)
      << system;
  // The prompt ends with the skill's name and description, so the body of SKILL.md isn't copied
  // into it.
  EXPECT_TRUE(system.ends_with("\n\n- review: 代码评审")) << system;
}

}  // namespace
}  // namespace velmar::runtime
