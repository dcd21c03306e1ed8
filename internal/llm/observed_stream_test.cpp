/*
 * Drives ObservedStream over a scripted provider and checks both what the caller receives and what
 * an in-memory service records. The fixture plays the configured client and the provider client at
 * once: it opens the stream, reports a request through the call's context, then attaches the
 * script. Tests then read, close, fail or cancel, some from a second thread, and look at the one
 * span left behind. Blocking script items stand for a connection that stays open, which is how the
 * wait for late usage and the waking of a blocked read are exercised.
 */
#include "internal/llm/observed_stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "internal/base/json.h"
#include "internal/observability/memory_service.h"

namespace velmar::llm {
namespace {

using namespace std::chrono_literals;
using observability::MemoryService;
using observability::SpanRecord;

// A provider stream played from a script: chunks, errors, and "block" (wait until closed or the
// call's context ends, then fail as a real read would).
class FakeProvider : public Stream {
 public:
  // Carries no data; reaching one in the script makes Recv wait.
  struct Block {};
  using Item = std::variant<Chunk, base::Error, Block>;

  // The context must be the observed stream's CallContext, or cancelling the call would not wake a
  // blocked read.
  FakeProvider(base::Context ctx, std::vector<Item> items) : ctx_(std::move(ctx)), items_(std::move(items)) {}

  base::Result<Chunk> Recv() override {
    // A used-up script ends cleanly, and goes on doing so however often it is read.
    if (next_ >= items_.size()) return base::Fail(kEndOfStream);
    const Item item = items_[next_++];
    if (auto* c = std::get_if<Chunk>(&item)) return *c;
    if (auto* e = std::get_if<base::Error>(&item)) return base::Fail(*e);
    // Registered before this thread takes mu_, because the callback locks mu_ itself. Locals are
    // destroyed in reverse order, so the lock is also released before the registration goes.
    auto wake = ctx_.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    // Tells WaitBlocked that the read has arrived; both waits share one condition variable, hence
    // notify_all.
    blocked_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return closed_ || ctx_.Done(); });
    // The context's error wins when the call was both cancelled and closed, as happens when the
    // wait for usage runs out.
    if (ctx_.Done()) return base::Fail(*ctx_.Err());
    return base::Fail("read on closed body");
  }
  base::Status Close() override {
    std::lock_guard lock(mu_);
    // Counts every call instead of ignoring repeats, so a test can see that the wrapper closes its
    // provider once.
    ++closes_;
    closed_ = true;
    cv_.notify_all();
    return base::Ok();
  }
  int Closes() {
    std::lock_guard lock(mu_);
    return closes_;
  }
  // Returns once a read has reached a Block.
  void WaitBlocked() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return blocked_; });
  }

 private:
  base::Context ctx_;
  std::vector<Item> items_;
  size_t next_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool blocked_ = false;
  int closes_ = 0;
};

Chunk Text(std::string t) { return Chunk{.Type = "text", .Text = std::move(t)}; }
Chunk Thinking(std::string t) { return Chunk{.Type = "thinking", .Text = std::move(t)}; }
Chunk Done(std::map<std::string, int64_t> usage = {}) {
  return Chunk{.Type = "done", .Usage = std::move(usage)};
}
Chunk Call(std::string id) {
  return Chunk{.Type = "tool_call", .ToolCall = domain::ToolCall{.ID = std::move(id), .Name = "read"}};
}

class ObservedStreamTest : public ::testing::Test {
 protected:
  // Opens an observed stream over a fake provider playing items.
  void Open(std::vector<FakeProvider::Item> items, base::Context caller = base::Context::Background(),
            observability::Service* service = nullptr, bool use_service = true) {
    // With use_service false the stream gets no service at all; otherwise it gets the one passed
    // in, or the fixture's own when that is null.
    observed_ = ObservedStream::Open(caller, use_service ? (service ? service : &service_) : nullptr,
                                     {.Provider = "deepseek",
                                      .Model = "deepseek-chat",
                                      .RequestedModel = "deepseek/deepseek-chat",
                                      .MessageCount = 2,
                                      .ToolCount = 1});
    auto provider = std::make_unique<FakeProvider>(observed_->CallContext(), std::move(items));
    // A borrowed pointer: the observed stream owns the provider after Attach, so this one is valid
    // only until observed_ is reset or replaced.
    provider_ = provider.get();
    // Reports the request before Attach, in the order a provider client would, which counts one
    // transport attempt and restarts the timing.
    ObserveRequest(observed_->CallContext(), base::Json{{"model", "deepseek-chat"}});
    observed_->Attach(std::move(provider));
  }

  // Reads until an error; the chunks and the error that ended them.
  std::pair<std::vector<Chunk>, base::Error> ReadAll() {
    std::vector<Chunk> out;
    for (;;) {
      auto c = observed_->Recv();
      if (!c) return {out, c.error()};
      out.push_back(*c);
    }
  }

  SpanRecord OnlySpan() {
    auto spans = service_.Spans();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The empty record below avoids indexing an empty list.
    EXPECT_EQ(spans.size(), 1u);
    return spans.empty() ? SpanRecord{} : spans[0];
  }

  // Declared before observed_, so it is destroyed after it and still exists when the stream's
  // destructor ends the span.
  MemoryService service_;
  std::unique_ptr<ObservedStream> observed_;
  FakeProvider* provider_ = nullptr;
};

// The provider sends three "done" chunks. The first is held back, the second brings the counts,
// and the end of the script stops the reading, so the caller sees two texts and one "done".
TEST_F(ObservedStreamTest, OneDoneChunkCarriesTheUsageOfTheWholeCall) {
  Open({Text("Hel"), Text("lo"), Done(), Done({{"prompt_tokens", 10}, {"completion_tokens", 5}, {"odd", -1}}),
        Done()});
  auto [chunks, end] = ReadAll();
  EXPECT_TRUE(end.Is(kEndOfStream));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], Text("Hel"));
  EXPECT_EQ(chunks[1], Text("lo"));
  EXPECT_EQ(chunks[2], Done({{"prompt_tokens", 10}, {"completion_tokens", 5}}));  // -1 ignored
  // Reading past the end stays at the end instead of touching the provider again.
  auto again = observed_->Recv();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kEndOfStream));
  ASSERT_TRUE(observed_->Close());

  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.name, "gen_ai.request");
  EXPECT_EQ(span.meta.Kind, "model");
  EXPECT_EQ(span.status, "succeeded");
  EXPECT_EQ(span.error_type, "");
  ASSERT_TRUE(span.usage);
  EXPECT_EQ(span.usage->InputTokens, 10);
  EXPECT_EQ(span.usage->OutputTokens, 5);
  // No cache key was sent, so the count is unset rather than 0.
  EXPECT_FALSE(span.usage->CacheReadTokens);
  EXPECT_EQ(span.attributes.at("gen_ai.provider.name"), "deepseek");
  EXPECT_EQ(span.attributes.at("gen_ai.request.model"), "deepseek-chat");
  EXPECT_EQ(span.attributes.at("velmar.requested_model"), "deepseek/deepseek-chat");
  EXPECT_EQ(span.attributes.at("gen_ai.operation.name"), "chat");
  EXPECT_EQ(span.attributes.at("velmar.message_count"), 2);
  EXPECT_EQ(span.attributes.at("velmar.tool_count"), 1);
  EXPECT_EQ(span.attributes.at("velmar.usage_available"), true);
  for (const char* key : {"velmar.headers_ms", "velmar.first_output_ms", "velmar.first_text_ms",
                          "velmar.request_duration_ms"}) {
    EXPECT_TRUE(span.attributes.contains(key)) << key;
  }
  EXPECT_TRUE(span.details.empty());  // capture is off
}

// Runs on the system clock, so it really waits out the 500 ms. The timer then cancels the call and
// closes the provider, which frees the read stuck at Block.
TEST_F(ObservedStreamTest, ProviderThatStaysOpenAfterDoneIsCutAfterTheWait) {
  Open({Text("a"), Done({{"prompt_tokens", 3}}), Done({{"completion_tokens", 1}}), FakeProvider::Block{}});
  auto [chunks, end] = ReadAll();
  EXPECT_TRUE(end.Is(kEndOfStream));
  ASSERT_EQ(chunks.size(), 2u);
  // Counts from both "done" chunks are merged: 3 from the first, 1 from the second.
  EXPECT_EQ(chunks[1], Done({{"prompt_tokens", 3}, {"completion_tokens", 1}}));
  EXPECT_EQ(provider_->Closes(), 1);  // the wait closed it
  ASSERT_TRUE(observed_->Close());
  EXPECT_EQ(provider_->Closes(), 1);  // once
  // The cut is the stream's own doing, so the call still counts as a success.
  EXPECT_EQ(OnlySpan().status, "succeeded");
}

TEST_F(ObservedStreamTest, TheGivenClockTimesTheCallAndEndsTheWaitForUsage) {
  base::ManualClock clock(base::Time::FromUnix(1740787200, 0));
  observed_ = ObservedStream::Open(base::Context::Background(), &service_,
                                   {.Provider = "p", .Model = "m", .Clock = &clock});
  auto provider = std::make_unique<FakeProvider>(
      observed_->CallContext(),
      std::vector<FakeProvider::Item>{Text("a"), Done({{"prompt_tokens", 3}}), FakeProvider::Block{}});
  provider_ = provider.get();
  ObserveRequest(observed_->CallContext(), base::Json{{"model", "m"}});
  clock.Advance(30ms);
  observed_->Attach(std::move(provider));
  ASSERT_TRUE(observed_->Recv());

  auto done = std::async(std::launch::async, [&] { return observed_->Recv(); });
  provider_->WaitBlocked();
  clock.Advance(500ms);
  auto got = done.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Done({{"prompt_tokens", 3}}));
  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.status, "succeeded");
  EXPECT_EQ(span.attributes.at("velmar.headers_ms"), 30.0);
  EXPECT_EQ(span.attributes.at("velmar.request_duration_ms"), 530.0);
  observed_.reset();  // before the clock it borrows
}

// The "done" chunk has already been read when the cancel comes, yet the caller gets its own
// cancellation instead of the chunk.
TEST_F(ObservedStreamTest, CallerCancelsDuringTheWaitForUsage) {
  auto [caller, cancel] = base::WithCancel(base::Context::Background());
  Open({Text("a"), Done(), FakeProvider::Block{}}, caller);
  ASSERT_TRUE(observed_->Recv());
  std::thread canceller([&] {
    // 50 ms falls well inside the 500 ms wait, so the cancel, not the timer, ends the blocked
    // read.
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto got = observed_->Recv();
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.status, "cancelled");
  EXPECT_EQ(span.error_type, "cancelled");
}

// Each row does one thing to a fresh stream and names the status and error type its span must end
// with. The shared checks after it ask for exactly one End call.
TEST_F(ObservedStreamTest, HowACallEnds) {
  struct Case {
    const char* name;
    // Returns nothing because the ASSERT macros leave the enclosing function with a plain return;
    // a fatal failure ends just the action, and the checks in the loop still run.
    std::function<void(ObservedStream&)> act;
    const char* status;
    const char* error_type;
  };
  const base::Error idle = base::Error::New("模型响应空闲超时");
  const Case cases[] = {
      {"closed after some text",
       [](ObservedStream& t) {
         ASSERT_TRUE(t.Recv());
         ASSERT_TRUE(t.Close());
       },
       "interrupted", ""},
      {"caller's own failure, then close",
       [&](ObservedStream& t) {
         ASSERT_TRUE(t.Recv());
         // The reason given here must survive the Close that follows, which alone would have
         // recorded "interrupted".
         EXPECT_TRUE(FailStream(t, idle));
         ASSERT_TRUE(t.Close());
       },
       "failed", "provider"},
      {"provider read fails",
       [](ObservedStream& t) {
         ASSERT_TRUE(t.Recv());
         auto got = t.Recv();
         ASSERT_FALSE(got);
         EXPECT_EQ(got.error().Text(), "unexpected EOF");  // passed on unchanged
       },
       "failed", "provider"},
      {"a deadline error",
       [](ObservedStream& t) { t.Fail(base::Error::Wrap("read", base::kDeadlineExceeded)); }, "cancelled",
       "timeout"},
  };
  for (const auto& c : cases) {
    // A new service for each row, so that a single span is expected every time.
    MemoryService fresh;
    // The script is the same for every row: one text, then an error that only the row reading
    // twice reaches.
    Open({Text("a"), base::Error::New("unexpected EOF")}, base::Context::Background(), &fresh);
    c.act(*observed_);
    auto spans = fresh.Spans();
    ASSERT_EQ(spans.size(), 1u) << c.name;
    EXPECT_EQ(spans[0].status, c.status) << c.name;
    EXPECT_EQ(spans[0].error_type, c.error_type) << c.name;
    EXPECT_EQ(spans[0].end_calls, 1) << c.name;
    // Holds even for rows that left script items unread: once the span has ended, Recv no longer
    // asks the provider.
    auto after = observed_->Recv();  // after the end: the end-of-stream value
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().Is(kEndOfStream)) << c.name;
    // The fixture's stream would outlive this row's service, so it is released first.
    observed_.reset();
  }
}

// Close records "interrupted", then cancels and closes, which wakes the provider's read. That read
// fails and reaches Finish too, but the span has already ended.
TEST_F(ObservedStreamTest, CloseFromAnotherThreadEndsABlockedRecv) {
  Open({Text("a"), FakeProvider::Block{}});
  ASSERT_TRUE(observed_->Recv());
  auto reader = std::async(std::launch::async, [&] { return observed_->Recv(); });
  // Still not ready after 50 ms, which shows the read waiting at Block before Close is called.
  EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(observed_->Close());
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.status, "interrupted");  // the late failure of the read changes nothing
  EXPECT_EQ(span.end_calls, 1);
}

TEST_F(ObservedStreamTest, TransportAttemptsAreCounted) {
  observed_ = ObservedStream::Open(base::Context::Background(), &service_, {.Provider = "p", .Model = "m"});
  ObserveRequest(observed_->CallContext(), base::Json{{"attempt", 1}});
  // A second report stands for a retry of the transport within the same call, so the span stays
  // one and its count becomes 2.
  ObserveRequest(observed_->CallContext(), base::Json{{"attempt", 2}});
  observed_->Attach(
      std::make_unique<FakeProvider>(observed_->CallContext(), std::vector<FakeProvider::Item>{Done()}));
  auto [chunks, end] = ReadAll();
  EXPECT_TRUE(end.Is(kEndOfStream));
  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.attributes.at("velmar.transport_attempts"), 2);
  ASSERT_EQ(span.events.size(), 2u);
  EXPECT_EQ(span.events[0].first, "model.transport_started");
  EXPECT_EQ(span.events[1].second.at("velmar.attempt"), 2);
  EXPECT_EQ(span.attributes.at("velmar.usage_available"), false);
  // No "done" chunk carried a count, so the merged map is empty and the span gets no usage.
  EXPECT_FALSE(span.usage);
}

// Goes past both capture limits at once while the caller still receives all 135 chunks.
TEST_F(ObservedStreamTest, CaptureIsBounded) {
  // Capture is asked for through the metadata of the caller's context, which Open reads back from
  // the call's context.
  const base::Context detail = observability::WithMeta(base::Context::Background(), {.Capture = "detail"});
  std::vector<FakeProvider::Item> items;
  // After two chunks 200,000 bytes are held; the third adds the 62,144 that still fit and sets
  // truncated.
  for (int i = 0; i < 3; ++i) items.push_back(Text(std::string(100000, 'x')));
  items.push_back(Thinking("not captured"));
  for (int i = 0; i < 130; ++i) items.push_back(Call("c" + std::to_string(i)));
  items.push_back(Done());
  Open(items, detail);
  auto [chunks, end] = ReadAll();
  EXPECT_EQ(chunks.size(), 3u + 1u + 130u + 1u);  // capture changes nothing the caller sees
  const SpanRecord span = OnlySpan();
  // One detail for the request reported in the fixture's Open, one for the answer written when the
  // span ends.
  ASSERT_EQ(span.details.size(), 2u);
  EXPECT_EQ(span.details[0].first, "model.request");
  EXPECT_EQ(span.details[1].first, "model.response");
  const base::Json& resp = span.details[1].second;
  EXPECT_EQ(resp["text"].get<std::string>().size(), 262144u);
  EXPECT_EQ(resp["truncated"], true);
  EXPECT_EQ(resp["toolCalls"].size(), 128u);
}

// 130 calls exceed the limit of 128, but truncated stays false because no text was cut. The script
// has no "done" chunk, so the end of the stream is what finishes the span.
TEST_F(ObservedStreamTest, ToolCallsAloneDoNotTruncate) {
  const base::Context detail = observability::WithMeta(base::Context::Background(), {.Capture = "detail"});
  std::vector<FakeProvider::Item> items;
  for (int i = 0; i < 130; ++i) items.push_back(Call("c" + std::to_string(i)));
  Open(items, detail);
  (void)ReadAll();
  const SpanRecord span = OnlySpan();
  ASSERT_EQ(span.details.size(), 2u);
  EXPECT_EQ(span.details[1].second["truncated"], false);
}

TEST_F(ObservedStreamTest, WithoutObservabilityTheStreamBehavesTheSame) {
  for (bool enabled : {false, true}) {
    MemoryService svc;
    svc.SetEnabled(enabled);
    // The error after the second "done" arrives while usage is being collected, so it ends the
    // wait and never reaches the caller.
    Open({Text("a"), Done(), Done({{"prompt_tokens", 1}}), base::Error::New("late")},
         base::Context::Background(), &svc);
    auto [chunks, end] = ReadAll();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1], Done({{"prompt_tokens", 1}}));
    EXPECT_TRUE(end.Is(kEndOfStream));
    // A disabled service records nothing, while the chunks checked above are the same in both
    // rounds.
    EXPECT_EQ(svc.Spans().size(), enabled ? 1u : 0u);
    observed_.reset();
  }
  // No service at all: the inert span takes the reports, and an error that comes before any "done"
  // still reaches the caller.
  Open({Text("a"), base::Error::New("broken")}, base::Context::Background(), nullptr, false);
  auto [chunks, end] = ReadAll();
  EXPECT_EQ(chunks.size(), 1u);
  EXPECT_EQ(end.Text(), "broken");
}

// Attach is never called here: the provider call itself fails, and ProviderFailed both ends the
// span and cancels the context.
TEST_F(ObservedStreamTest, ProviderCallFailure) {
  observed_ = ObservedStream::Open(base::Context::Background(), &service_, {.Provider = "p", .Model = "m"});
  // The IDs are filled in by Open, so they can be read before the provider has answered.
  EXPECT_FALSE(observed_->TraceID().empty());
  EXPECT_FALSE(observed_->SpanID().empty());
  observed_->ProviderFailed(base::Error::New("openai request failed: status=500 body=x"));
  EXPECT_TRUE(observed_->CallContext().Done());
  const SpanRecord span = OnlySpan();
  EXPECT_EQ(span.status, "failed");
  EXPECT_EQ(span.error_type, "provider");
}

// Covers the empty map, the order of keys, a zero count and a negative one.
TEST(NormalizedUsage, Table) {
  using U = std::map<std::string, int64_t>;
  EXPECT_FALSE(NormalizedUsage({}));
  // Both input keys are present; the earlier "input_tokens" gives 7 and the 9 is neither used nor
  // added.
  auto a = NormalizedUsage(U{{"input_tokens", 7}, {"prompt_tokens", 9}, {"completion_tokens", 2}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->InputTokens, 7);
  EXPECT_EQ(a->OutputTokens, 2);
  auto b = NormalizedUsage(U{{"prompt_cache_hit_tokens", 4}, {"cached_tokens", 5}, {"reasoning_tokens", 0}});
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->InputTokens);
  EXPECT_EQ(b->CacheReadTokens, 5);  // "cached_tokens" comes before "prompt_cache_hit_tokens"
  // Zero is kept as a count, unlike the missing input count, which stays unset.
  EXPECT_EQ(b->ReasoningTokens, 0);
  // A negative first choice is skipped, so the next key supplies the 3.
  auto c = NormalizedUsage(U{{"input_tokens", -1}, {"prompt_tokens", 3}});
  EXPECT_EQ(c->InputTokens, 3);
}

}  // namespace
}  // namespace velmar::llm
