// The main program's life: start-up in a fixed order, serving, and shutdown in reverse.
#pragma once

namespace velmar::app {

// Runs the program until a signal, or a failure of serving, and returns the process exit code:
// 0 for a normal end, 1 when a step the program cannot do without failed.
int runMain();

}  // namespace velmar::app
