#include "cmd/velmar/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velmar::app {

SignalSubscription::SignalSubscription() {
  std::tie(lifecycle_, cancel_) = base::WithCancel(base::Context::Background());
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  watcher_ = std::thread([this] {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        signalfd_siginfo info;
        if (read(signal_fd_, &info, sizeof info) == sizeof info) cancel_();
      }
    }
  });
}

void SignalSubscription::Stop() {
  if (!watcher_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
  watcher_.join();
  close(signal_fd_);
  close(stop_fd_);
}

SignalSubscription::~SignalSubscription() { Stop(); }

}  // namespace velmar::app
