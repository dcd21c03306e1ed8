// The velmar program with a recorder of its shutdown steps: each step's name is written to
// standard error ("shutdown step: NAME") just before it runs, so that a test sees which steps were
// armed and the order in which they were released.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cmd/velmar/startup.h"

int main() {
  const int code = velmar::app::runMain({.on_shutdown_step = [](std::string_view step) {
    const std::string line = "shutdown step: " + std::string(step) + "\n";
    std::fputs(line.c_str(), stderr);
  }});
  std::fflush(nullptr);
  _exit(code);
}
