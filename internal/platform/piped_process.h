// A child program that runs on while we talk to it through its standard input and output: the
// stdio servers of the MCP layer.
//
// The program starts as RunProcess's programs do (an argument list, a session and process group of
// its own, a fresh signal state, no descriptor of ours besides its standard streams). Its standard
// error is kept in memory (the most recent part, up to the limit given at the start) by a reader of
// our own, so a program that writes much there never blocks on a full pipe.
//
// Ending it: CloseInput gives the program end-of-input (the polite way to ask a server to stop),
// Kill ends its whole group at once, AwaitExit waits for its end for a while and then kills it.
// The destructor kills a program that is still running and collects it, so no child outlives its
// PipedProcess.
//
// Thread-safety: Write and Read may each run on one thread while CloseInput, Kill, StderrText and
// AwaitExit are called from any other; Kill wakes a Read or Write blocked on the program. Only one
// thread at a time may call AwaitExit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::platform {

struct PipedProcessSpec {
  // A path, or a bare name looked up on the search path. A name found only through a relative
  // entry of the search path (the working folder) is refused.
  std::string program;
  std::vector<std::string> args;
  std::string dir;  // the working folder; empty keeps this process's
  // The whole environment as "NAME=value" entries; absent gives this process's environment.
  std::optional<std::vector<std::string>> env;
  size_t stderr_limit = 64 * 1024;  // bytes of standard error kept (the most recent ones)
};

class PipedProcess {
 public:
  // Starts the program. Errors as RunProcess's start errors, and
  // `exec: "x": cannot run executable found relative to current directory`.
  static base::Result<std::unique_ptr<PipedProcess>> Start(const PipedProcessSpec& spec);

  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // Writes all of data to the program's standard input; fails ("write |1: broken pipe") once the
  // program has closed it or ended, or after CloseInput.
  base::Status Write(std::string_view data);
  // Up to n bytes of the program's standard output; 0 once it is closed (the program ended or
  // was killed). Blocks until then.
  base::Result<size_t> Read(char* buf, size_t n);

  void CloseInput();
  // SIGKILL to the program's process group.
  void Kill();
  // Waits up to grace for the program to end; then kills it and waits for its end. Later calls
  // return at once.
  void AwaitExit(std::chrono::milliseconds grace);
  // What the program has written to its standard error so far (the most recent part); after
  // AwaitExit, everything it wrote.
  std::string StderrText() const;

  pid_t Pid() const;

  struct Impl;

 private:
  explicit PipedProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::platform
