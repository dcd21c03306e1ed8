/*
 * Runs one epoll thread that calls a callback when a watched socket's peer goes away. Watch
 * registers the socket under a fresh token, Loop turns an event back into its entry and runs the
 * callback, and Unwatch removes the entry and waits for a running callback. The mutex guards the
 * entries, but is released during callbacks.
 */
#include "internal/httpserver/peer_watcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace velmar::httpserver {

namespace {
// Watch's tokens start at 1, leaving 0 for the wake event, a failed watch and an idle running_.
constexpr uint64_t kWakeToken = 0;
}

PeerWatcher::PeerWatcher() {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0) return;  // Watch then returns 0: notices come at writes only
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeToken;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) return;
  thread_ = std::jthread([this] { Loop(); });
}

PeerWatcher::~PeerWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_, &one, sizeof one);
    (void)n;
    thread_.join();
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

uint64_t PeerWatcher::Watch(int fd, std::function<void()> on_gone) {
  if (!thread_.joinable()) return 0;
  std::lock_guard lock(mu_);
  uint64_t token = next_token_++;
  epoll_event ev{};
  // One-shot: a half-closed socket stays readable for good and would otherwise fire without end.
  ev.events = EPOLLRDHUP | EPOLLONESHOT;
  ev.data.u64 = token;
  // mu_ is held until the entry is stored; otherwise Loop could receive the event first, find no
  // entry and lose the one-shot notice.
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  entries_.emplace(token, Entry{fd, std::move(on_gone)});
  return token;
}

void PeerWatcher::Unwatch(uint64_t token) {
  if (token == 0) return;
  std::unique_lock lock(mu_);
  auto it = entries_.find(token);
  if (it != entries_.end()) {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    entries_.erase(it);
  }
  cv_.wait(lock, [&] { return running_ != token; });
}

void PeerWatcher::Loop() {
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(epoll_fd_, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      uint64_t token = events[i].data.u64;
      if (token == kWakeToken) return;
      std::function<void()> fn;
      {
        std::lock_guard lock(mu_);
        auto it = entries_.find(token);
        if (it == entries_.end()) continue;  // unwatched meanwhile
        fn = std::move(it->second.on_gone);
        // The entry stays in the map so that Unwatch can still remove its fd from epoll.
        it->second.on_gone = nullptr;
        running_ = token;
      }
      if (fn) fn();
      std::lock_guard lock(mu_);
      running_ = 0;
      cv_.notify_all();
    }
  }
}

}  // namespace velmar::httpserver
