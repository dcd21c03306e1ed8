// How long a test waits for a state of a running peer (a program that answers, a row that appears,
// an event that arrives) before it fails. A wait that ends within a second on an idle machine takes
// many times that while the machine runs at twice its cores in load (several builds and test runs
// at once), so the bound is generous; a wait that is met returns at once, whatever the bound.
#pragma once

#include <chrono>

namespace velmar::testsupport {

inline constexpr std::chrono::seconds kStateWait{90};

}  // namespace velmar::testsupport
