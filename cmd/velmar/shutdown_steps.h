// ShutdownSteps: what start-up armed, released in the reverse order of arming.
//
// Each step has a name, told to the observer (if any) just before the step runs, so that a test
// can see which steps ran and in which order.
// Thread-safety: used by the start-up thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::app {

class ShutdownSteps {
 public:
  using Observer = std::function<void(std::string_view step)>;

  explicit ShutdownSteps(Observer observer = nullptr) : observer_(std::move(observer)) {}
  ShutdownSteps(const ShutdownSteps&) = delete;
  ShutdownSteps& operator=(const ShutdownSteps&) = delete;
  ~ShutdownSteps() { RunAll(); }

  void Arm(std::string name, std::function<void()> step) { steps_.push_back({std::move(name), std::move(step)}); }

  // Runs every armed step, newest first, once.
  void RunAll() {
    while (!steps_.empty()) {
      Step step = std::move(steps_.back());
      steps_.pop_back();
      if (observer_) observer_(step.name);
      step.run();
    }
  }

 private:
  struct Step {
    std::string name;
    std::function<void()> run;
  };
  Observer observer_;
  std::vector<Step> steps_;
};

}  // namespace velmar::app
