// Running a child program to its end: git for the project view, and the shell, glob and grep
// tools.
//
// The program gets an argument list, never a command line for a shell to split, so nothing in an
// argument can change what runs. It starts in a session and process group of its own (so it has no
// controlling terminal and cannot stop waiting on one), with the signal dispositions and mask of a
// fresh program and no descriptor of ours besides its standard streams. When its time-out passes or
// the caller's context ends, the whole group is killed (SIGKILL), so helpers it started (a git hook,
// a pipeline of the shell) go with it, and RunProcess returns once the program itself has ended.
//
// Output arrives through OutputSinks while the program runs. Once the program has ended, what its
// pipes still hold is read and reading stops, even when a process it left running in the
// background keeps a pipe open, so such a process never holds the caller.
//
// Thread-safety: RunProcess may run on many threads at once; it blocks its caller. The sinks of
// one call are called on the caller's thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::platform {

// Receives one output stream of a child as it arrives.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // An error stops the delivery of this stream: later output is read and dropped (the program is
  // not disturbed), and the first such error is reported in ProcessExit::output_error.
  virtual base::Status Write(std::string_view chunk) = 0;
};

// An OutputSink that keeps the first `limit` bytes and counts the rest.
class BoundedCapture final : public OutputSink {
 public:
  explicit BoundedCapture(size_t limit) : limit_(limit) {}
  base::Status Write(std::string_view chunk) override;

  const std::string& Text() const { return text_; }
  // Every byte written, kept or not.
  uint64_t Total() const { return total_; }
  bool Truncated() const { return total_ > text_.size(); }

 private:
  size_t limit_;
  std::string text_;
  uint64_t total_ = 0;
};

// An OutputSink that keeps the last `limit` bytes (the end of a long output, where a program prints
// its verdict) and counts them all. Memory stays within twice the limit.
class TailCapture final : public OutputSink {
 public:
  explicit TailCapture(size_t limit) : limit_(limit) {}
  base::Status Write(std::string_view chunk) override;

  // The last min(limit, Total()) bytes; valid until the next Write.
  std::string_view Text() const;
  // Every byte written, kept or not.
  uint64_t Total() const { return total_; }

 private:
  size_t limit_;
  std::string text_;
  uint64_t total_ = 0;
};

struct ProcessSpec {
  // A path, or a name looked up on the search path (PATH of this process's environment).
  std::string program;
  // The arguments after the program's name.
  std::vector<std::string> args;
  // The working folder; empty keeps this process's.
  std::string dir;
  // The whole environment as "NAME=value" entries; absent gives this process's environment
  // (EnvironmentWith builds "ours plus a few").
  std::optional<std::vector<std::string>> env;
  // Written to standard input, which is then closed; empty gives an empty standard input.
  std::string stdin_data;
  // Where standard output and standard error go; a null sink discards the stream.
  OutputSink* stdout_sink = nullptr;
  OutputSink* stderr_sink = nullptr;
  // Both streams into one pipe, in the order written, delivered to stdout_sink.
  bool stderr_to_stdout = false;
  // Counted from the start; absent means none beyond the context. Zero ends the program at once.
  std::optional<std::chrono::nanoseconds> timeout;
  // What the time-out runs on; null: base::SystemClock().
  const base::Clock* clock = nullptr;
};

struct ProcessExit {
  int exit_code = -1;      // the status of a normal exit; -1 when a signal ended the program
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // killed because its time-out passed
  bool canceled = false;   // killed because the caller's context ended
  std::optional<base::Error> output_error;  // the first error a sink returned

  // Exited by itself with status 0 (a program that ended just as its time-out passed counts too).
  bool Success() const { return exit_code == 0; }
  // "exit status 3", "signal: killed", or "" for a success.
  std::string Describe() const;
};

// Starts the program and waits for its end as described in the file comment. An error means it
// did not start: `exec: "git": executable file not found in $PATH`, "chdir /x: no such file or
// directory", "fork/exec /bin/x: permission denied", or a failure to make its pipes. A context
// that has already ended fails with its error before anything starts. Everything after the start
// (the exit status, a kill) is in the ProcessExit.
base::Result<ProcessExit> RunProcess(const base::Context& ctx, const ProcessSpec& spec);

// A program that runs on by itself, as the desktop pet or a background recording does: started
// like RunProcess's programs (an argument list, a session of its own, a fresh signal state, no
// descriptor of ours) but with every standard stream on the null device and this process's
// environment, and never killed here (its owner may signal its process group, whose ID is its
// own). Nothing ties its life to ours: it keeps running after this process has ended.
struct DetachedSpec {
  std::string program;  // a path, or a name looked up as LookPath does
  std::vector<std::string> args;
  std::string dir;  // the working folder; empty keeps this process's
};

// The child's process ID once it has started; errors as RunProcess's start errors.
base::Result<pid_t> StartDetachedProcess(const DetachedSpec& spec);

// Blocks until the child started by StartDetachedProcess has ended, without collecting it yet: it
// stays listed as a zombie until CollectExitedProcess, so its ID cannot be taken by another
// process in between.
void AwaitProcessExit(pid_t pid);
// Collects an ended child (frees its process table entry).
void CollectExitedProcess(pid_t pid);

// The program's path: itself when it names a path (with a "/"), else the first executable file of
// that name on the search path (PATH of this process's environment, an empty entry meaning the
// working folder). Fails with `exec: "rg": executable file not found in $PATH`.
base::Result<std::string> LookPath(const std::string& program);

// This process's environment with each "NAME=value" of overrides replacing the entry of that name,
// or appended when there is none; order otherwise kept.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace velmar::platform
