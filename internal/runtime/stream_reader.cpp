/*
 * Bounds a blocking Recv by running it on a separate reader thread while the receiver waits on the
 * clock. The receiver sets wanted_ and leaves a wake function; the reader fills slot_ and calls
 * it. Next and FinalUsage are thin layers over Receive that translate its outcome. Giving up
 * closes the stream, which is also what lets the destructor join the reader.
 */
#include "internal/runtime/stream_reader.h"

#include <utility>

#include "internal/runtime/errors.h"

namespace velmar::runtime {

StreamReader::~StreamReader() {
  // Closing comes before the join: a reader still blocked in Recv would otherwise never see
  // stopping_.
  Close(std::nullopt);
  {
    std::lock_guard lock(mu_);
    // Set under the lock, so the reader cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void StreamReader::Close(const std::optional<base::Error>& reason) {
  std::call_once(closed_, [&] {
    if (reason) (void)llm::FailStream(*stream_, *reason);
    (void)stream_->Close();
  });
}

void StreamReader::ReadLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || wanted_; });
    if (stopping_) return;
    wanted_ = false;
    // Recv may block for long; holding mu_ meanwhile would keep the receiver from returning at its
    // time-out.
    lock.unlock();
    base::Result<llm::Chunk> result = stream_->Recv();
    lock.lock();
    slot_ = std::move(result);
    // Called without the lock: ending the wait runs the clock's wake-up on this thread.
    if (base::CancelFunc wake = std::exchange(wake_, nullptr)) {
      lock.unlock();
      wake();
      lock.lock();
    }
  }
}

base::Result<StreamReader::Received> StreamReader::Receive(const base::Context& ctx, base::Duration limit) {
  const base::Clock::MonotonicTime deadline = clock_.Monotonic() + limit;
  // Ends when the reader fills the slot or ctx ends; dropped (and so detached from ctx) on return.
  auto [wait_ctx, wake] = base::WithCancel(ctx);
  std::unique_lock lock(mu_);
  if (!reader_.joinable()) reader_ = std::jthread([this] { ReadLoop(); });
  if (!slot_) {
    wanted_ = true;
    wake_ = wake;
    cv_.notify_all();
    lock.unlock();
    (void)clock_.WaitUntil(wait_ctx, deadline);
    // The wait's own result is not needed: the slot is looked at first, then ctx, and what remains
    // is the time-out. A chunk that arrives just as the limit passes is therefore still delivered.
    lock.lock();
    // After a time-out or cancellation the reader may fill the slot late; it must not find the
    // wake function of a wait that is over.
    wake_ = nullptr;
  }
  if (slot_) {
    base::Result<llm::Chunk> result = std::move(*slot_);
    slot_.reset();
    lock.unlock();
    if (result) return Received{.Kind = Receipt::kChunk, .Chunk = std::move(*result)};
    if (base::Is(result.error(), llm::kEndOfStream)) return Received{.Kind = Receipt::kEnd};
    return base::Fail(result.error());
  }
  lock.unlock();
  if (auto err = ctx.Err()) {
    Close(*err);
    return base::Fail(*err);
  }
  Close(ErrModelStreamIdle);
  return Received{.Kind = Receipt::kTimedOut};
}

base::Result<llm::Chunk> StreamReader::Next(const base::Context& ctx, base::Duration idle_timeout) {
  if (idle_timeout <= base::Duration::zero()) return stream_->Recv();
  VELMAR_ASSIGN_OR_RETURN(Received received, Receive(ctx, idle_timeout));
  switch (received.Kind) {
    case Receipt::kChunk:
      return std::move(received.Chunk);
    case Receipt::kTimedOut:
      return base::Fail(ErrModelStreamIdle);
    case Receipt::kEnd:
      break;
  }
  return base::Fail(llm::kEndOfStream);
}

base::Result<std::optional<UsageMap>> StreamReader::FinalUsage(const base::Context& ctx, base::Duration wait) {
  VELMAR_ASSIGN_OR_RETURN(Received received, Receive(ctx, wait));
  if (received.Kind != Receipt::kChunk) return std::optional<UsageMap>();
  return std::optional<UsageMap>(std::move(received.Chunk.Usage));
}

}  // namespace velmar::runtime
