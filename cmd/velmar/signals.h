// The subscription to the interrupt and termination signals that ends the program's lifecycle.
//
// Construct it in main before any other thread starts: it blocks SIGINT and SIGTERM for the
// process so that only its own watcher thread receives them. The first signal cancels the lifecycle
// context; later ones are absorbed. Stop() (or destruction) ends the watcher.
#pragma once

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
  int stop_fd_ = -1;
  std::thread watcher_;
};

}  // namespace velmar::app
