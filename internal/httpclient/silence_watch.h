// SilenceWatch: a response body read through a watch that closes it once nothing has arrived for
// a while, so that a long-lived stream whose peer went quiet without closing (a dead route, a
// server that hangs) ends instead of holding its reader for ever. The time is measured on a
// base::Clock, so a test moves a ManualClock instead of waiting.
//
// The quiet time starts when the watch is made and again with every read that brings bytes. When
// it reaches the limit the watch closes the body (Body::Close): a Read blocked on it, or the next
// one, fails with kErrBodyClosed, and Silent() is true from then on.
//
// Ownership: the watch borrows the body and the clock, which outlive it. It runs one thread of its
// own that waits on the clock; destroying the watch stops that thread and joins it, and the body is
// not touched afterwards.
// Thread-safety: Read belongs to one thread at a time, like the body's; Silent may be called from
// any thread.
#pragma once

#include <atomic>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/httpclient/client.h"

namespace velmar::httpclient {

class SilenceWatch final : public Reader {
 public:
  SilenceWatch(Body& body, const base::Clock& clock, base::Duration limit);
  ~SilenceWatch() override;
  SilenceWatch(const SilenceWatch&) = delete;
  SilenceWatch& operator=(const SilenceWatch&) = delete;

  // The body's Read; bytes read start the quiet time afresh.
  base::Result<size_t> Read(char* buf, size_t n) override;
  // Whether the watch closed the body.
  bool Silent() const { return silent_.load(); }

 private:
  void watch();

  Body& body_;
  const base::Clock& clock_;
  const base::Duration limit_;
  std::atomic<base::Clock::MonotonicTime> last_arrival_;
  std::atomic<bool> silent_{false};
  base::Context stop_ctx_;
  base::CancelFunc stop_;
  std::jthread watcher_;  // last: started once the members it reads exist
};

}  // namespace velmar::httpclient
