#include "cmd/velmar/signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace velmar::app {
namespace {

// The eventfd the handler writes to; only write(2) happens in the handler, which is safe there.
std::atomic<int> handled_signal_fd{-1};

void handOver(int) {
  const int fd = handled_signal_fd.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace

SignalSubscription::SignalSubscription() {
  std::tie(lifecycle_, cancel_) = base::WithCancel(base::Context::Background());
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Non-blocking: a signal the poll saw pending on the process may still go to a thread that does
  // not block it (one started before main) and reach the handler instead, leaving nothing to read.
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  handled_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  handled_signal_fd.store(handled_fd_);
  struct sigaction action {};
  action.sa_handler = handOver;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int_);
  sigaction(SIGTERM, &action, &previous_term_);
  watcher_ = std::jthread([this] {
    pollfd fds[3] = {{signal_fd_, POLLIN, 0}, {handled_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents != 0) return;
      if (fds[0].revents != 0) {
        signalfd_siginfo info;
        if (read(signal_fd_, &info, sizeof info) == sizeof info) cancel_();
      }
      if (fds[1].revents != 0) {
        uint64_t count = 0;
        if (read(handled_fd_, &count, sizeof count) == sizeof count) cancel_();
      }
    }
  });
}

void SignalSubscription::Stop() {
  if (!watcher_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
  watcher_.join();
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGTERM, &previous_term_, nullptr);
  handled_signal_fd.store(-1);
  close(signal_fd_);
  close(handled_fd_);
  close(stop_fd_);
}

SignalSubscription::~SignalSubscription() { Stop(); }

}  // namespace velmar::app
