// The subscription to the interrupt and termination signals that ends the program's lifecycle.
//
// Construct it in main before the program starts threads of its own: it blocks SIGINT and SIGTERM
// for the constructing thread, and so for every thread started after it, and a watcher thread of
// its own takes them from a signalfd. Threads that shared libraries started while they were
// loaded (the desktop toolkit's) do not block them; for those a handler is installed that hands
// the signal to the same watcher, so a signal never ends the process by its default action. The
// first signal cancels the lifecycle context; later ones are absorbed. Stop() (or destruction)
// ends the watcher and puts the earlier handlers back.
#pragma once

#include <signal.h>

#include <thread>

#include "internal/base/context.h"

namespace velmar::app {

class SignalSubscription {
 public:
  SignalSubscription();
  ~SignalSubscription();
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;

  // Ends when a signal arrives or Cancel() is called.
  const base::Context& Lifecycle() const { return lifecycle_; }
  void Cancel() const { cancel_(); }
  void Stop();

 private:
  base::Context lifecycle_;
  base::CancelFunc cancel_;
  int signal_fd_ = -1;
  int handled_fd_ = -1;  // written by the handler
  int stop_fd_ = -1;
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
  std::jthread watcher_;
};

}  // namespace velmar::app
