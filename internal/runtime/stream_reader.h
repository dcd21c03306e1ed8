// StreamReader: reads one model stream with an idle time-out and the caller's cancellation, and
// closes it exactly once.
//
// A stream's Recv blocks for as long as the provider sends nothing, so a bounded receive runs the
// Recv on a reader task of the stream's own and waits on the clock for the first of its result,
// the time-out and the end of the caller's context: a test that moves a ManualClock past the
// limit sees the idle stop at once. Only one Recv is ever outstanding; the reader hands its
// result over a one-place slot and never blocks on it, so a receive that was given up (time-out,
// cancellation) leaves nothing stuck: giving up fails and closes the stream, which makes the
// pending Recv return, and its result is dropped. The reader task is started with the first
// bounded receive and joined when the StreamReader goes away (after the stream is closed).
//
// Ownership: the StreamReader owns the stream; the clock must outlive it.
// Thread-safety: one thread receives; Close may come from any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/llm/model.h"
#include "internal/runtime/token_ledger.h"

namespace velmar::runtime {

class StreamReader {
 public:
  StreamReader(std::unique_ptr<llm::Stream> stream, const base::Clock& clock)
      : stream_(std::move(stream)), clock_(clock) {}
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  enum class Receipt { kChunk, kEnd, kTimedOut };
  struct Received {
    Receipt Kind = Receipt::kEnd;
    llm::Chunk Chunk;
  };

  // recvStreamChunk: the next chunk within limit. kEnd at the end of the stream; kTimedOut when
  // limit passed first (the stream is then failed with ErrModelStreamIdle and closed); the stream's
  // error; ctx's error when ctx ended first (the stream is then failed with it and closed).
  base::Result<Received> Receive(const base::Context& ctx, base::Duration limit);

  // recvModelChunk: the next chunk; kEndOfStream at the end; ErrModelStreamIdle when nothing came
  // within idle_timeout. A time-out of 0 or less receives on the calling thread without a bound.
  base::Result<llm::Chunk> Next(const base::Context& ctx, base::Duration idle_timeout);

  // recvOptionalFinalUsage: the usage of a chunk that arrives within wait, absent when the stream
  // ends or wait passes first (the stream is then failed and closed); the stream's or ctx's error.
  base::Result<std::optional<UsageMap>> FinalUsage(const base::Context& ctx, base::Duration wait);

  // Offers reason to the stream (when given and the stream takes one), then closes it; only the
  // first call has an effect.
  void Close(const std::optional<base::Error>& reason);

 private:
  void ReadLoop();

  std::unique_ptr<llm::Stream> stream_;
  const base::Clock& clock_;
  std::once_flag closed_;
  std::mutex mu_;  // guards the fields below
  std::condition_variable cv_;  // wakes the reader task
  bool wanted_ = false;     // the receiver asked for the next chunk
  base::CancelFunc wake_;   // ends the receiver's wait on the clock once the slot is filled
  bool stopping_ = false;   // the reader task is to end
  std::optional<base::Result<llm::Chunk>> slot_;
  std::jthread reader_;
};

}  // namespace velmar::runtime
