// The velmar program whose shutdown holds before its first step until the file named by
// VELMAR_TEST_SHUTDOWN_GATE exists, writing "shutdown held" to standard error as it starts to
// wait: a test can make requests of a program that is stopping (its lifecycle ended, its HTTP
// server still open).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cmd/velmar/startup.h"

int main() {
  const char* gate = std::getenv("VELMAR_TEST_SHUTDOWN_GATE");
  bool held = false;
  const int code = velmar::app::runMain({.on_shutdown_step = [&](std::string_view) {
    if (held || gate == nullptr) return;
    held = true;
    std::fputs("shutdown held\n", stderr);
    while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }});
  std::fflush(nullptr);
  _exit(code);
}
