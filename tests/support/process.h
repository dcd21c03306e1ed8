// ChildProcess: a program started the way a user starts it, for black-box tests.
//
// The child gets the given arguments and environment (nothing of the test's own environment unless
// passed), its standard error and output go to a file the test can read at any time, and it is
// killed if still running when the ChildProcess is destroyed.
// Thread-safety: one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::testsupport {

class ChildProcess {
 public:
  // Starts program with args; output (stdout and stderr together) goes to output_path. dir is its
  // working folder; empty keeps the test's.
  static base::Result<ChildProcess> Start(const std::string& program, const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& env,
                                          const std::string& output_path, const std::string& dir = "");

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  void Signal(int sig) const;
  // The child's process ID (for reading /proc/PID), valid until it was waited for.
  pid_t Pid() const { return pid_; }
  // The exit code once the child has exited within timeout (128 + signal number when a signal
  // ended it), else nullopt.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything the child has written so far.
  std::string Output() const;

 private:
  ChildProcess(pid_t pid, std::string output_path) : pid_(pid), output_path_(std::move(output_path)) {}

  pid_t pid_ = -1;
  std::string output_path_;
  std::optional<int> exit_code_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// text as one word of a /bin/sh command line, in single quotes.
std::string ShellQuote(std::string_view text);

// What command, run by /bin/sh, writes to its standard output ("" when it cannot start). The caller
// quotes the words that come from outside with ShellQuote.
std::string ShellOutput(const std::string& command);

}  // namespace velmar::testsupport
