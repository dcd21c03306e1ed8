// ShutdownSteps: what start-up armed, released in the reverse order of arming.
// Thread-safety: used by the start-up thread only.
#pragma once

#include <functional>
#include <vector>

namespace velmar::app {

class ShutdownSteps {
 public:
  ShutdownSteps() = default;
  ShutdownSteps(const ShutdownSteps&) = delete;
  ShutdownSteps& operator=(const ShutdownSteps&) = delete;
  ~ShutdownSteps() { RunAll(); }

  void Arm(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // Runs every armed step, newest first, once.
  void RunAll() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.back());
      steps_.pop_back();
      step();
    }
  }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace velmar::app
