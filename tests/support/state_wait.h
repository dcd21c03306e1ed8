// How long a test waits for a state of a running peer (a program that answers, a row that appears,
// an event that arrives) before it fails. A wait that ends within a second on an idle machine takes
// many times that while the machine runs at twice its cores in load (several builds and test runs
// at once), so the bound is generous; a wait that is met returns at once, whatever the bound.
#pragma once

#include <chrono>
#include <thread>

namespace velmar::testsupport {

inline constexpr std::chrono::seconds kStateWait{90};

// Polls pred every poll until it holds: true, or false once timeout has passed. A pred that asks
// a running program (a request, a query through the sqlite3 CLI) takes a longer poll.
template <class Pred>
bool Eventually(Pred&& pred, std::chrono::milliseconds timeout = kStateWait,
                std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace velmar::testsupport
