#include "internal/httpclient/silence_watch.h"

namespace velmar::httpclient {

SilenceWatch::SilenceWatch(Body& body, const base::Clock& clock, base::Duration limit)
    : body_(body), clock_(clock), limit_(limit), last_arrival_(clock.Monotonic()) {
  std::tie(stop_ctx_, stop_) = base::WithCancel(base::Context::Background());
  watcher_ = std::jthread([this] { watch(); });
}

SilenceWatch::~SilenceWatch() {
  stop_();
  watcher_.join();
}

base::Result<size_t> SilenceWatch::Read(char* buf, size_t n) {
  auto got = body_.Read(buf, n);
  if (got && *got > 0) last_arrival_.store(clock_.Monotonic());
  return got;
}

void SilenceWatch::watch() {
  for (;;) {
    if (!clock_.WaitUntil(stop_ctx_, last_arrival_.load() + limit_)) return;
    // Bytes that came during the wait moved the end of the quiet time on.
    if (clock_.Monotonic() - last_arrival_.load() < limit_) continue;
    silent_.store(true);
    body_.Close();
    return;
  }
}

}  // namespace velmar::httpclient
