// The conversation and run streams over a real socket, a real state.db and the process's bus: what
// a client reads after connecting, after reconnecting, while agents work and after the bus dropped
// events for it, and that a stream ends with its client.
#include "internal/api/event_streams.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "internal/api/event_stream_test_util.h"
#include "internal/api/query_int.h"
#include "internal/gateway/gateway_test_util.h"
#include "internal/httpserver/router.h"
#include "tests/support/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

using namespace std::chrono_literals;
using gateway::testing::At;
using testing::Frame;
using testing::FrameEvents;
using testing::FrameIDs;
using testing::ParseFrames;
using Strings = std::vector<std::string>;

// Builds an event that these tests publish or write live but never append to the store, so its
// frame has no id. Its time, At(50), lies after the At(10) of StoreEvent and before the At(60) of
// the completion in WhatARunStoredAfterALiveEventComesAfterIt; the order of caught-up frames
// depends on that.
domain::Event Delta(std::string id, std::string run_id = "run-1") {
  return store::testing::MakeEvent(std::move(id), std::move(run_id), "conv-1", domain::kEventAssistantDelta, At(50),
                                   {{"delta", "字"}});
}

// Serves both streams over a loopback server, on the store and bus of the gateway fixture. Tests
// that must hold a flush, race a read or fail one call the stream functions directly instead, with
// the writers and the store wrapper defined further down.
class EventStreamsTest : public gateway::testing::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    auto router = std::make_shared<httpserver::Router>();
    ASSERT_TRUE(router->Register("GET /api/conversations/{id}/events", [this](auto& r, auto& w) {
      // The call returns only when the stream has ended, so ended_ counts finished streams, not
      // opened ones.
      streamConversationEvents(w, r, *store_, *bus_, r.PathValue("id"), queryInt64(r, "after"));
      ended_.fetch_add(1);
    }));
    ASSERT_TRUE(router->Register("GET /api/runs/{id}/events", [this](auto& r, auto& w) {
      // The same query name means something else here: a number of stored events to skip, not a
      // sequence to resume after.
      streamRunEvents(w, r, *store_, *bus_, r.PathValue("id"), queryInt64(r, "after"));
      ended_.fetch_add(1);
    }));
    // The handler holds its own shared_ptr to the router, which therefore outlives SetUp.
    auto started = testsupport::LoopbackServer::Start([router](auto& r, auto& w) { router->ServeHTTP(r, w); });
    ASSERT_TRUE(started) << started.error().Text();
    http_ = std::move(*started);
  }

  // Items 1 to n of conv-1: turn-1's trigger message, then n-1 stored events of run-1.
  void SeedItems(int n) {
    // The turn's message becomes item 1, so a conversation seeded with n = 1 holds a message and a
    // run without events.
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(ctx_, store::testing::MakeTurn("turn-1", "conv-1", "a1", At(1)),
                                                          Message("msg-1", "a1", At(1))));
    ASSERT_TRUE(store_->CreateRun(ctx_, store::testing::MakeRun("run-1", "conv-1", "a1", "turn-1", "running", At(2))));
    // Counting from 2 makes each event's name match its sequence: evt-4 is the item with "id: 4".
    // Tests that add events by hand go on from there.
    for (int i = 2; i <= n; ++i) StoreEvent("evt-" + std::to_string(i));
  }
  // Stores an event without publishing it; a test that wants the live copy passes the returned
  // event to Publish. AppendEvent takes the event by const reference, so the sequence the store
  // assigns is not in that copy: an "id:" line can only come from the stream's own read.
  domain::Event StoreEvent(std::string id, std::string_view type = domain::kEventToolCompleted) {
    domain::Event event = store::testing::MakeEvent(std::move(id), "run-1", "conv-1", type, At(10), {{"name", "bash"}});
    EXPECT_TRUE(store_->AppendEvent(ctx_, event));
    return event;
  }

  // A stream opened with target; its header already read.
  testsupport::RawHttpConn Open(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
    // EXPECT rather than ASSERT, here and in the other helpers that return a value: a fatal
    // assertion compiles only in a function that returns void.
    EXPECT_TRUE(conn);
    EXPECT_TRUE(conn->SendRequest("GET", target, headers));
    // Waiting for the header also settles the order of the test. A failed first read answers 500,
    // so a 200 can only be sent after that read, and the subscription comes before it. Whatever a
    // test publishes once Open has returned therefore reaches the stream.
    auto head = conn->ReadHeader();
    EXPECT_TRUE(head) << head.error().Text();
    if (head) {
      EXPECT_EQ(head->status, 200);
      EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
      EXPECT_EQ(head->Header("Cache-Control"), "no-cache");
    }
    return std::move(*conn);
  }

  // The frames of the next flush.
  static std::vector<Frame> NextFlush(testsupport::RawHttpConn& conn) {
    // Takes one HTTP chunk as one flush, so a test that checks the frames of a single call also
    // checks that they were sent together.
    auto chunk = conn.ReadChunk();
    EXPECT_TRUE(chunk) << chunk.error().Text();
    return chunk ? ParseFrames(*chunk) : std::vector<Frame>{};
  }

  // A failed assertion leaves only this helper, not the test that called it.
  void Publish(const domain::Event& event) { ASSERT_TRUE(bus_->Publish(ctx_, event)); }

  std::unique_ptr<testsupport::LoopbackServer> http_;
  std::atomic<int> ended_ = 0;
};

TEST_F(EventStreamsTest, ConversationStreamReplaysThenWritesEachStoredEventOnce) {
  SeedItems(5);
  testsupport::RawHttpConn conn = Open("/api/conversations/conv-1/events?after=0");
  const std::vector<Frame> replay = NextFlush(conn);
  EXPECT_EQ(FrameIDs(replay), (Strings{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(replay[0].event, "message.added");
  EXPECT_EQ(replay[0].data["message"]["content"], "你好 msg-1") << "a stored message in the client's form";

  // The run engine stores an event, then publishes it: one frame, with the item's sequence.
  Publish(StoreEvent("evt-6"));
  // The replay left the cursor at 5, so the read made for the live evt-6 brings the item with
  // sequence 6. The live copy has the same ID and is dropped; a second frame here would mean that
  // it was written too.
  std::vector<Frame> stored = NextFlush(conn);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, "6");
  EXPECT_EQ(stored[0].event, "tool.completed");

  // Nothing was appended since evt-6, so there is nothing to catch up on and the delta goes out
  // alone.
  Publish(Delta("delta-1"));
  std::vector<Frame> live = NextFlush(conn);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].event, "assistant.delta");
  EXPECT_EQ(live[0].id, "") << "a live-only event has no sequence";
}

// Live-only events store nothing, so the stream need not read after them; it must still read as
// soon as anything was stored, published or not, and learn that the store has closed.
TEST_F(EventStreamsTest, AStoredEventNobodyPublishedComesWithTheNextLiveEventAfterLiveOnlyOnes) {
  SeedItems(2);
  testsupport::RawHttpConn conn = Open("/api/conversations/conv-1/events?after=0");
  EXPECT_EQ(FrameIDs(NextFlush(conn)), (Strings{"1", "2"}));
  // Two deltas in a row leave the store unchanged, which lets the stream skip its reads. The steps
  // below then show that it still notices a later change.
  for (const char* id : {"delta-1", "delta-2"}) {
    Publish(Delta(id));
    EXPECT_EQ(FrameEvents(NextFlush(conn)), Strings{"assistant.delta"});
  }

  // Stored but not published: only the read made for delta-3 can bring it to the client.
  StoreEvent("evt-3");
  Publish(Delta("delta-3"));
  const std::vector<Frame> frames = NextFlush(conn);
  // evt-3 was created at At(10) and delta-3 at At(50), so the stored event goes first, in the same
  // flush.
  EXPECT_EQ(FrameIDs(frames), (Strings{"3", ""}));
  EXPECT_EQ(FrameEvents(frames), (Strings{"tool.completed", "assistant.delta"}));
  Publish(Delta("delta-4"));
  EXPECT_EQ(FrameIDs(NextFlush(conn)), Strings{""}) << "evt-3 only once";

  // Taken while the stream is still open, so that the check at the end counts this stream's end
  // alone.
  const int before = ended_.load();
  ASSERT_TRUE(store_->Close());
  // Closing the store sends nothing to a waiting stream. The next live event makes it look at the
  // store again, and the delta itself is not written when that read fails.
  Publish(Delta("delta-5"));
  auto last = conn.ReadChunk();
  ASSERT_TRUE(last) << last.error().Text();
  EXPECT_EQ(*last, "") << "the failing read ends the stream without another byte";
  // The count is raised on the request's task, not on this thread, so it is polled for up to a
  // second instead of being checked once.
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (ended_.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(ended_.load(), before + 1);
}

TEST_F(EventStreamsTest, AChairmanMessageIsAnnouncedOnceAsItsStoredItem) {
  gateway::Service gateway(Deps());
  // Nothing is stored for conv-1 yet, so the stream opens with an empty replay and the first chunk
  // belongs to the delivery below.
  testsupport::RawHttpConn conn = Open("/api/conversations/conv-1/events");
  auto delivered = gateway.DeliverUserMessage(ctx_, "conv-1", "a1", "", {{.Type = "text", .Text = "hi"}}, "full_access");
  ASSERT_TRUE(delivered) << delivered.error().Text();

  auto items = store_->ListConversationEventsAfter(ctx_, "conv-1", 0);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  // The stored item carries an ID of its own that starts with "replay-". The stream pairs the live
  // announcement with it through the message's ID (messageAddedID), which is why the test pins
  // this form.
  EXPECT_TRUE(items->front().ID.starts_with("replay-")) << items->front().ID;

  const std::vector<Frame> frames = NextFlush(conn);
  ASSERT_EQ(frames.size(), 1u) << "the gateway's live announcement is not written besides the item";
  EXPECT_EQ(frames[0].event, "message.added");
  EXPECT_EQ(frames[0].id, std::to_string(items->front().Sequence));
  EXPECT_EQ(frames[0].data["message"]["id"], delivered->Message.ID);
  EXPECT_EQ(frames[0].data["message"]["content"], "hi") << "the item's message in the client's form";
}

TEST_F(EventStreamsTest, AReconnectResumesAfterTheLastEventIDWhenItIsTheLater) {
  SeedItems(7);
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    Strings ids;
  };
  // With seven items stored, the expected ids run from the larger cursor plus one up to 7. " 5 "
  // is trimmed and beats after=3, giving 6 and 7; "2" loses to 3, giving 4 to 7; "abc" is ignored.
  // An "after" that is not a number counts as 0 and replays everything.
  const Case cases[] = {
      {"header beyond after", "/api/conversations/conv-1/events?after=3", {{"Last-Event-ID", " 5 "}}, {"6", "7"}},
      {"header before after", "/api/conversations/conv-1/events?after=3", {{"Last-Event-ID", "2"}}, {"4", "5", "6", "7"}},
      {"header not a number", "/api/conversations/conv-1/events?after=3", {{"Last-Event-ID", "abc"}}, {"4", "5", "6", "7"}},
      {"after not a number", "/api/conversations/conv-1/events?after=x", {}, {"1", "2", "3", "4", "5", "6", "7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RawHttpConn conn = Open(c.target, c.headers);
    EXPECT_EQ(FrameIDs(NextFlush(conn)), c.ids);
  }
}

TEST_F(EventStreamsTest, AClientClosingAnIdleStreamEndsItAtOnce) {
  // Neither ID names anything stored and nothing is published, so no write takes place that could
  // reveal the closed connection. The end has to come through the request's context.
  for (const char* target : {"/api/conversations/conv-1/events", "/api/runs/run-x/events"}) {
    SCOPED_TRACE(target);
    // Read anew for each target, because ended_ keeps counting across both.
    const int before = ended_.load();
    testsupport::RawHttpConn conn = Open(target);
    conn.Close();
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (ended_.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ended_.load(), before + 1) << "the stream, and its subscription, ended within a second";
  }
}

TEST_F(EventStreamsTest, RunStreamReplaysWithoutIDsAndStaysOpen) {
  SeedItems(4);  // run-1 holds evt-2 to evt-4
  struct Case {
    const char* after;
    size_t frames;
  };
  // The run has three stored events: -1 counts as 0 and gives all three, 1 leaves two, and 9 is
  // past the end and leaves none.
  for (const Case& c : {Case{"-1", 3}, Case{"0", 3}, Case{"1", 2}, Case{"9", 0}}) {
    SCOPED_TRACE(c.after);
    testsupport::RawHttpConn conn = Open(std::string("/api/runs/run-1/events?after=") + c.after);
    // An empty replay sends no chunk, so reading one would wait for an event that this loop never
    // publishes.
    std::vector<Frame> replay = c.frames > 0 ? NextFlush(conn) : std::vector<Frame>{};
    EXPECT_EQ(replay.size(), c.frames);
    EXPECT_EQ(FrameIDs(replay), Strings(c.frames, "")) << "no id lines, even replayed";
  }

  // After the run's end the stream goes on; a run ID that names nothing gives an open, silent stream.
  testsupport::RawHttpConn finished = Open("/api/runs/run-1/events?after=3");
  testsupport::RawHttpConn unknown = Open("/api/runs/run-none/events");
  // Published but not stored, so it can reach the finished stream only as a live event.
  Publish(store::testing::MakeEvent("evt-end", "run-1", "conv-1", domain::kEventRunCompleted, At(60)));
  Publish(Delta("delta-late"));
  EXPECT_EQ(FrameEvents(NextFlush(finished)), Strings{"run.completed"});
  EXPECT_EQ(FrameEvents(NextFlush(finished)), Strings{"assistant.delta"});
  Publish(Delta("delta-other", "run-none"));
  // Had run-1's events leaked into this stream, its first frame would be "run.completed".
  EXPECT_EQ(FrameEvents(NextFlush(unknown)), Strings{"assistant.delta"});
}

// The state.db's runs and events, with a hook that runs inside every event read before it answers:
// it may publish on the bus meanwhile, or fail the read.
class HookedRunStore final : public store::RunStore {
 public:
  using ReadHook = std::function<base::Status()>;
  // Keeps a reference to inner, which must outlive the wrapper. ConversationStreamVersion is not
  // forwarded, and the catch-up failure test depends on that: with the real store's version the
  // stream could leave out the read after a live-only delta, and the failing read would never
  // happen.
  HookedRunStore(store::RunStore& inner, ReadHook hook) : inner_(inner), hook_(std::move(hook)) {}
  base::Status CreateRun(const base::Context& ctx, const domain::Run& run) override { return inner_.CreateRun(ctx, run); }
  base::Result<domain::Run> GetRun(const base::Context& ctx, std::string_view id) override { return inner_.GetRun(ctx, id); }
  base::Status UpdateRun(const base::Context& ctx, const domain::Run& run) override { return inner_.UpdateRun(ctx, run); }
  base::Status UpdateRunWithTurn(const base::Context& ctx, const domain::Run& run) override {
    return inner_.UpdateRunWithTurn(ctx, run);
  }
  base::Result<std::vector<domain::Run>> ListRunsByConversation(const base::Context& ctx, std::string_view id) override {
    return inner_.ListRunsByConversation(ctx, id);
  }
  base::Result<std::optional<domain::Run>> FindTurnRun(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view turn_id) override {
    return inner_.FindTurnRun(ctx, conversation_id, turn_id);
  }
  base::Result<std::vector<domain::Run>> ListActiveRuns(const base::Context& ctx) override {
    return inner_.ListActiveRuns(ctx);
  }
  base::Result<std::vector<domain::ID>> ListConversationsToRecover(const base::Context& ctx,
                                                                   store::RecoveryWork work) override {
    return inner_.ListConversationsToRecover(ctx, work);
  }
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override {
    return inner_.AppendEvent(ctx, event);
  }
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx, std::string_view run_id) override {
    return hooked(inner_.ListRunEvents(ctx, run_id));
  }
  base::Result<std::vector<domain::Event>> ListConversationEventsAfter(const base::Context& ctx, std::string_view id,
                                                                       int64_t after) override {
    return hooked(inner_.ListConversationEventsAfter(ctx, id, after));
  }

 private:
  // The inner read has already finished when this runs, as it is the argument. What the hook
  // publishes is therefore too late for the rows but early for the stream, which has not received
  // them yet: the gap that a subscription made before the read must cover. An error from the hook
  // replaces the rows.
  base::Result<std::vector<domain::Event>> hooked(base::Result<std::vector<domain::Event>> read) {
    VELMAR_TRY(hook_());
    return read;
  }

  store::RunStore& inner_;
  ReadHook hook_;
};

// A writer that another thread may watch; optionally its first flush waits for the test, so that
// the bus fills the stream's queue meanwhile.
class WatchedWriter final : public httpserver::ResponseWriter {
 public:
  // When held, every flush blocks until Open; after that none does.
  explicit WatchedWriter(bool hold_first_flush = false) : open_(!hold_first_flush) {}
  httpserver::Header& Headers() override { return headers_; }
  void WriteHeader(int) override {}
  base::Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    body_ += data;
    return base::Ok();
  }
  // Counts the flush before it waits, so WaitFlushes(1) returns while the stream is still stuck
  // inside its first flush. The wait releases mu_, which lets the test call Body and Open
  // meanwhile.
  void Flush() override {
    std::unique_lock lock(mu_);
    ++flushes_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void WaitFlushes(int n) {
    std::unique_lock lock(mu_);
    // The condition is "at least n", since the stream may have flushed again before this thread
    // wakes. The time limit turns a missing flush into a failed test, not an endless wait.
    ASSERT_TRUE(changed_.wait_for(lock, 20s, [&] { return flushes_ >= n; }));
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  std::string Body() {
    std::lock_guard lock(mu_);
    return body_;
  }

 private:
  // Outside the lock: only the stream's thread uses it, and no test reads it.
  httpserver::Header headers_;
  std::mutex mu_;  // guards everything below
  std::condition_variable changed_;
  std::string body_;
  int flushes_ = 0;
  bool open_;
};

// A stream request whose context the test ends.
struct StreamRequest {
  // The stream keeps using the request until it returns, so a test that runs it on a thread must
  // join that thread before this object goes out of scope.
  StreamRequest(const base::Context& parent, const std::string& target) {
    auto made = httpserver::Request::New("GET", target);
    EXPECT_TRUE(made);
    request = std::move(*made);
    auto [ctx, end] = base::WithCancel(parent);
    request->SetContext(ctx);
    cancel = end;
  }
  std::optional<httpserver::Request> request;
  base::CancelFunc cancel;
};

TEST_F(EventStreamsTest, RunStreamLosesNothingPublishedWhileItReadsTheStore) {
  SeedItems(3);  // run-1 holds evt-2 and evt-3
  auto stored = store_->ListRunEvents(ctx_, "run-1");
  ASSERT_TRUE(stored);
  // The live copy of a stored event, and an event published during the read.
  const std::vector<domain::Event> published = {(*stored)[1], Delta("delta-during")};
  // Runs inside the stream's store read: the live copy of evt-3 and delta-during are already in
  // its queue when the rows evt-2 and evt-3 arrive. The copy must be recognised by its ID and
  // skipped, and the delta must be kept.
  HookedRunStore racing(*store_, [&]() -> base::Status {
    for (const domain::Event& event : published) VELMAR_TRY(bus_->Publish(ctx_, event));
    return base::Ok();
  });
  StreamRequest r(ctx_, "/api/runs/run-1/events");
  WatchedWriter w;
  std::thread stream([&] { streamRunEvents(w, *r.request, racing, *bus_, "run-1", 0); });
  // Lets the replay go out first, so that delta-after is certain to come after the read.
  w.WaitFlushes(1);
  Publish(Delta("delta-after"));
  w.WaitFlushes(3);
  // A run stream never ends by itself, so join would block forever without the cancel. Cancelling
  // before the awaited flushes could end the stream with the last delta unwritten.
  r.cancel();
  stream.join();
  EXPECT_EQ(FrameEvents(ParseFrames(w.Body())),
            (Strings{"tool.completed", "tool.completed", "assistant.delta", "assistant.delta"}))
      << "the stored copy once, the event published during the read kept, then the later one";
}

TEST_F(EventStreamsTest, AFailingStoreReadAnswers500OrEndsTheStream) {
  const base::Error broken = base::Error::New("disk I/O error");
  HookedRunStore failing(*store_, [&]() -> base::Status { return base::Fail(broken); });
  for (bool conversation : {true, false}) {
    SCOPED_TRACE(conversation ? "conversation stream" : "run stream");
    StreamRequest r(ctx_, "/api/streams");
    // No thread is needed here: with the first read failing, both functions answer and return.
    testsupport::ResponseRecorder w;
    if (conversation) {
      streamConversationEvents(w, *r.request, failing, *bus_, "conv-1", 0);
    } else {
      streamRunEvents(w, *r.request, failing, *bus_, "run-1", 0);
    }
    EXPECT_EQ(w.Code(), 500);
    EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/json");
    EXPECT_EQ(w.Body(), "{\"error\":\"disk I/O error\"}\n");
  }

  // A catch-up read that fails ends the conversation stream by itself, without another byte.
  SeedItems(2);
  // The first read serves the replay and succeeds; the second is the one made for delta-1 and
  // fails.
  int reads = 0;
  HookedRunStore second_fails(*store_, [&]() -> base::Status {
    if (++reads > 1) return base::Fail(broken);
    return base::Ok();
  });
  StreamRequest r(ctx_, "/api/conversations/conv-1/events");
  WatchedWriter w;
  std::thread stream([&] { streamConversationEvents(w, *r.request, second_fails, *bus_, "conv-1", 0); });
  w.WaitFlushes(1);
  // The replay is complete once its flush was counted, and nothing is published before this copy
  // is taken, so it holds exactly the bytes to compare with at the end.
  const std::string replayed = w.Body();
  EXPECT_EQ(FrameIDs(ParseFrames(replayed)), (Strings{"1", "2"}));
  Publish(Delta("delta-1"));
  // There is no cancel before this join: it returns only because the failed read ends the stream.
  stream.join();
  EXPECT_EQ(w.Body(), replayed);
}

TEST_F(EventStreamsTest, StoredEventsTheBusDroppedComeBackWithTheNextLiveEvent) {
  StreamRequest r(ctx_, "/api/conversations/conv-1/events");
  WatchedWriter w(/*hold_first_flush=*/true);
  std::thread stream([&] { streamConversationEvents(w, *r.request, *store_, *bus_, "conv-1", 0); });
  w.WaitFlushes(1);  // replayed (nothing), and held at its flush

  // The queue fills with live deltas; the stored events published after them are dropped.
  SeedItems(1);
  // The stream is held in its flush and takes nothing from its queue, so this many events fill it
  // exactly and the next two find no room.
  for (size_t i = 0; i < events::kConversationSubscriberBuffer; ++i) Publish(Delta("delta-" + std::to_string(i)));
  Publish(StoreEvent("evt-dropped-1"));
  Publish(StoreEvent("evt-dropped-2"));
  w.Open();
  // One flush for the empty replay and one for each queued delta. The three stored items go out
  // together with the first delta and add none.
  w.WaitFlushes(1 + static_cast<int>(events::kConversationSubscriberBuffer));
  r.cancel();
  stream.join();

  const std::vector<Frame> frames = ParseFrames(w.Body());
  // Three stored items, the message and the two dropped events, plus all the queued deltas.
  ASSERT_EQ(frames.size(), 3 + events::kConversationSubscriberBuffer);
  EXPECT_EQ(FrameIDs({frames.begin(), frames.begin() + 4}), (Strings{"1", "2", "3", ""}))
      << "the message and both dropped events, before the first live event read after them";
  for (size_t i = 3; i < frames.size(); ++i) EXPECT_EQ(frames[i].event, "assistant.delta") << i;
}

// A slow stream reads the store for a delta after the run has already stored what came next (the
// answer's completion): the client still gets them in the order they happened.
TEST_F(EventStreamsTest, WhatARunStoredAfterALiveEventComesAfterIt) {
  SeedItems(1);
  StreamRequest r(ctx_, "/api/conversations/conv-1/events");
  WatchedWriter w(/*hold_first_flush=*/true);
  std::thread stream([&] { streamConversationEvents(w, *r.request, *store_, *bus_, "conv-1", 0); });
  w.WaitFlushes(1);  // replayed the message, and held at its flush

  Publish(Delta("delta-1"));
  // At(60) is later than the delta's At(50). The read made for delta-1 already returns this event,
  // and that difference alone keeps it behind the delta.
  domain::Event completed = store::testing::MakeEvent("evt-done", "run-1", "conv-1", domain::kEventAssistantCompleted,
                                                      At(60), {{"messageId", "msg-2"}});
  ASSERT_TRUE(store_->AppendEvent(ctx_, completed));
  // By the time the stream takes this live copy, the read for delta-1 has written the same ID from
  // the store, so the copy is skipped.
  Publish(completed);
  w.Open();
  w.WaitFlushes(3);
  r.cancel();
  stream.join();

  const std::vector<Frame> frames = ParseFrames(w.Body());
  EXPECT_EQ(FrameEvents(frames), (Strings{"message.added", "assistant.delta", "assistant.completed"}));
  EXPECT_EQ(FrameIDs(frames), (Strings{"1", "", "2"})) << "the completion once, with its sequence";
}

// Writes nothing anywhere: a connection kept open for a long time.
class DiscardingWriter final : public httpserver::ResponseWriter {
 public:
  httpserver::Header& Headers() override { return headers_; }
  void WriteHeader(int) override {}
  base::Status Write(std::string_view data) override {
    bytes_ += data.size();
    return base::Ok();
  }
  void Flush() override {}
  size_t bytes_ = 0;

 private:
  httpserver::Header headers_;
};

// Works on the state object alone, without a store or a bus, to stand for a stream that stays open
// through 5,000 stored events and 100,000 deltas.
TEST(ConversationStreamState, KeepsOnlyTheLatestStoredEventIDs) {
  ConversationStreamState state(0);
  DiscardingWriter w;
  int64_t sequence = 0;
  std::vector<domain::Event> recent;
  for (int batch = 0; batch < 100; ++batch) {
    std::vector<domain::Event> stored;
    for (int i = 0; i < 50; ++i) {
      domain::Event event = store::testing::MakeEvent("evt-" + std::to_string(sequence), "run-1", "conv-1",
                                                      domain::kEventToolCompleted, At(1));
      // No store assigns sequences here, so the test does. The name uses the value before the
      // increment: evt-0 has sequence 1.
      event.Sequence = ++sequence;
      stored.push_back(event);
    }
    state.WriteStored(w, stored);
    recent = stored;
    // Deltas outnumber stored events 20 to 1. If their IDs were remembered as well, they would
    // crowd out the stored ones that the last check relies on.
    for (int i = 0; i < 1000; ++i) state.WriteLive(w, Delta("delta-" + std::to_string(batch * 1000 + i)), {});
  }
  // 100 batches of 50 events each; the deltas do not move the cursor.
  EXPECT_EQ(state.Cursor(), 5000);
  EXPECT_LE(state.SentIDCount(), SentEventIDs::kCapacity);

  // The latest stored events are still known: their live copies are not written again.
  const size_t written = w.bytes_;
  // These are the last 50, evt-4950 to evt-4999. The set of announced messages is empty, so only
  // the remembered event IDs can hold them back, and an unchanged byte count proves that none was
  // written.
  for (const domain::Event& event : recent) state.WriteLive(w, event, {});
  EXPECT_EQ(w.bytes_, written);
}

TEST(MessageAddedID, OnlyTheIDTextOfAnAnnouncedMessage) {
  struct Case {
    const char* name;
    std::string type;
    base::AnyJson payload;
    std::string want;
  };
  // Each later case breaks one condition of the first: the type, the ID's type, the form of
  // "message" or the form of the payload. All must give "" instead of an exception.
  const Case cases[] = {
      {"message object", "message.added", {{"message", {{"id", "m1"}}}}, "m1"},
      {"other type", "message.updated", {{"message", {{"id", "m1"}}}}, ""},
      {"id not a text", "message.added", {{"message", {{"id", 7}}}}, ""},
      {"message not an object", "message.added", {{"message", "m1"}}, ""},
      {"payload not an object", "message.added", base::AnyJson::array(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messageAddedID(store::testing::MakeEvent("e", "r", "c", c.type, At(1), c.payload)), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::api
