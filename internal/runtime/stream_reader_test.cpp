/*
 * Drives StreamReader with a stream fed through a channel and a clock moved by hand, so time-outs
 * of many seconds pass without real waiting. Where the clock must move during a receive, the
 * receive runs on a second thread and the test first waits until it is seen waiting on the clock.
 * A log shared with the stream counts closes and records failure reasons, so closing exactly once
 * can be checked even after the reader is gone.
 */
#include "internal/runtime/stream_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/base/channel.h"
#include "internal/runtime/errors.h"

namespace velmar::runtime {
namespace {

using namespace std::chrono_literals;

// A stream fed by the test: Recv waits for the next result, and Close makes a waiting Recv return.
class FedStream final : public llm::Stream, public llm::Failer {
 public:
  // Held by shared_ptr in both the fixture and the stream, since the reader destroys its stream
  // before some checks run. Calls may come from different threads, hence the mutex.
  struct Log {
    std::mutex mu;
    std::vector<std::string> fails;
    int closes = 0;
  };

  FedStream(std::shared_ptr<base::Channel<base::Result<llm::Chunk>>> feed, std::shared_ptr<Log> log)
      : feed_(std::move(feed)), log_(std::move(log)) {}

  base::Result<llm::Chunk> Recv() override {
    auto next = feed_->Receive();
    if (!next) return base::Fail("read on closed stream");
    return *next;
  }
  base::Status Close() override {
    std::lock_guard lock(log_->mu);
    ++log_->closes;
    // Ends a Receive that is blocked on the channel; without it the reader thread could not be
    // joined.
    feed_->Close();
    return base::Ok();
  }
  void Fail(const base::Error& reason) override {
    std::lock_guard lock(log_->mu);
    log_->fails.push_back(reason.Text());
  }

 private:
  std::shared_ptr<base::Channel<base::Result<llm::Chunk>>> feed_;
  std::shared_ptr<Log> log_;
};

class StreamReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<StreamReader> Reader() {
    return std::make_unique<StreamReader>(std::make_unique<FedStream>(feed_, log_), clock_);
  }
  // The channel holds 8 results, so a test can feed ahead of the reads without blocking.
  void Feed(base::Result<llm::Chunk> r) { ASSERT_TRUE(feed_->TrySend(std::move(r))); }
  std::vector<std::string> Fails() {
    std::lock_guard lock(log_->mu);
    return log_->fails;
  }
  int Closes() {
    std::lock_guard lock(log_->mu);
    return log_->closes;
  }
  // Moves the clock by d once the reader waits on it, checking that the wait is still on a moment
  // before: the wait lasts d.
  void PassWhileWaiting(base::Duration d) {
    // The receiver computes its deadline before it waits, so a clock moved earlier would push the
    // deadline back and the wait would not end. For 45 s the clock goes 44.999 s, where the wait
    // must still be on, then the last millisecond.
    ASSERT_TRUE(clock_.WaitForWaiters(1)) << "the reader never waited on the clock";
    clock_.Advance(d - 1ms);
    EXPECT_EQ(clock_.Waiters(), 1u) << "the wait ended early";
    clock_.Advance(1ms);
  }

  base::ManualClock clock_{base::Time::FromUnix(1740787200, 0)};
  std::shared_ptr<base::Channel<base::Result<llm::Chunk>>> feed_ =
      std::make_shared<base::Channel<base::Result<llm::Chunk>>>(8);
  std::shared_ptr<FedStream::Log> log_ = std::make_shared<FedStream::Log>();
  base::Context ctx_;
};

TEST_F(StreamReaderTest, ChunksEndAndErrorsPassThrough) {
  auto reader = Reader();
  Feed(llm::Chunk{.Type = "text", .Text = "He"});
  Feed(base::Fail(llm::kEndOfStream));
  auto first = reader->Next(ctx_, 10s);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->Text, "He");
  auto end = reader->Next(ctx_, 10s);
  ASSERT_FALSE(end);
  EXPECT_TRUE(base::Is(end.error(), llm::kEndOfStream));

  // A second reader with a stream of its own, but on the same feed, which the first has emptied by
  // now.
  auto other = Reader();
  Feed(base::Fail("connection reset"));
  auto failed = other->Next(ctx_, 10s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "connection reset");
}

TEST_F(StreamReaderTest, SilenceFailsAndClosesTheStreamAndFreesThePendingRead) {
  auto reader = Reader();
  base::Result<llm::Chunk> next = base::Fail("not received");
  std::thread receiver([&] { next = reader->Next(ctx_, 45s); });
  PassWhileWaiting(45s);
  receiver.join();
  ASSERT_FALSE(next);
  EXPECT_TRUE(base::Is(next.error(), ErrModelStreamIdle));
  EXPECT_EQ(Fails(), std::vector<std::string>{ErrModelStreamIdle.Text()});
  EXPECT_EQ(Closes(), 1);
  // The time-out has already closed the stream, so this reason must not reach it: the checks below
  // still find one close and one failure.
  reader->Close(base::Error::New("again"));
  reader.reset();  // joins the reader task, whose Recv the close ended
  EXPECT_EQ(Closes(), 1);
  EXPECT_EQ(Fails().size(), 1u);
}

TEST_F(StreamReaderTest, EveryChunkRestartsTheIdleLimit) {
  auto reader = Reader();
  for (const char* text : {"a", "b"}) {
    base::Result<llm::Chunk> next = base::Fail("not received");
    std::thread receiver([&] { next = reader->Next(ctx_, 2s); });
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    // Each round stays 200 ms short of the limit. In the second the wait starts at 1.8 s and would
    // end at 3.8 s, while the clock stops at 3.6 s; a limit running on from the first round would
    // have ended at 2 s.
    clock_.Advance(1800ms);
    Feed(llm::Chunk{.Type = "text", .Text = text});
    receiver.join();
    ASSERT_TRUE(next) << text << ": " << next.error().Text();
    EXPECT_EQ(next->Text, text);
  }
  EXPECT_EQ(Closes(), 0) << "3.6 s of silence in all, never 2 s at once";
}

TEST_F(StreamReaderTest, TheCallersCancellationEndsTheWait) {
  auto reader = Reader();
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // Here the receive runs on the test's own thread, so the cancellation has to come from another,
  // and only once the wait has begun.
  std::thread canceller([&] {
    EXPECT_TRUE(clock_.WaitForWaiters(1));
    cancel();
  });
  auto next = reader->Next(ctx, 10s);
  canceller.join();
  ASSERT_FALSE(next);
  EXPECT_TRUE(base::Is(next.error(), base::kCanceled));
  // The stream is told the context's own error, not the idle time-out.
  EXPECT_EQ(Fails(), std::vector<std::string>{"context canceled"});
  EXPECT_EQ(Closes(), 1);
}

TEST_F(StreamReaderTest, WithoutATimeOutTheReadIsDirect) {
  auto reader = Reader();
  Feed(llm::Chunk{.Type = "text", .Text = "x"});
  auto next = reader->Next(ctx_, 0s);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Text, "x");
  EXPECT_EQ(clock_.Waiters(), 0u);
}

TEST_F(StreamReaderTest, FinalUsage) {
  auto reader = Reader();
  Feed(llm::Chunk{.Type = "done", .Usage = {{"prompt_tokens", 3}}});
  auto usage = reader->FinalUsage(ctx_, 1s);
  ASSERT_TRUE(usage);
  EXPECT_EQ(*usage, (UsageMap{{"prompt_tokens", 3}}));

  // The end of the stream gives an absent usage, not an error, and does not close the stream; the
  // same reader can thus be used for the silent case below.
  Feed(base::Fail(llm::kEndOfStream));
  usage = reader->FinalUsage(ctx_, 1s);
  ASSERT_TRUE(usage);
  EXPECT_FALSE(usage->has_value());
  EXPECT_EQ(Closes(), 0);

  // usage is written by this thread and read only after the join. It is absent again, but this
  // time because the wait ran out, which closes the stream.
  std::thread receiver([&] { usage = reader->FinalUsage(ctx_, 500ms); });  // nothing more arrives
  PassWhileWaiting(500ms);
  receiver.join();
  ASSERT_TRUE(usage);
  EXPECT_FALSE(usage->has_value());
  EXPECT_EQ(Closes(), 1);
}

}  // namespace
}  // namespace velmar::runtime
