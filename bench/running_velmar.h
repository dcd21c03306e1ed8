// RunningVelmar: the velmar program as a benchmark starts it, the way a user starts it: in a given
// home folder, on a free loopback port, with extra environment, its output in home/velmar.log, and
// ready once GET /health answers 200. Stop (or the destructor) ends it with SIGTERM and waits up to
// 30 s for its exit.
//
// Errors: a program that cannot start or ends before it answers Dies (die.h).
// Thread-safety: one thread drives it; Addr may be read from any.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bench/die.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"

namespace velmar::bench {

class RunningVelmar {
 public:
  RunningVelmar(const std::string& program, const std::filesystem::path& home,
                std::map<std::string, std::string> extra = {})
      : addr_("127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort())) {
    std::map<std::string, std::string> env = std::move(extra);
    env["HOME"] = home.string();
    env["PATH"] = "/usr/bin:/bin";
    env["VELMAR_HOST"] = "127.0.0.1";
    env["VELMAR_PORT"] = addr_.substr(addr_.rfind(':') + 1);
    auto child = testsupport::ChildProcess::Start(program, {}, env, (home / "velmar.log").string());
    if (!child) Die(child.error().Text());
    child_.emplace(std::move(*child));
    for (;;) {
      if (child_->Wait(std::chrono::milliseconds(0))) Die("velmar ended: " + child_->Output());
      auto conn = testsupport::RawHttpConn::Dial(addr_);
      if (conn && conn->SendRequest("GET", "/health")) {
        auto answer = conn->ReadResponse();
        if (answer && answer->status == 200) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~RunningVelmar() { Stop(); }
  RunningVelmar(const RunningVelmar&) = delete;
  RunningVelmar& operator=(const RunningVelmar&) = delete;

  // "127.0.0.1:PORT"
  const std::string& Addr() const { return addr_; }
  // The program's process ID (for reading /proc/PID) until Stop.
  pid_t Pid() const { return child_->Pid(); }

  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    (void)child_->Wait(std::chrono::seconds(30));
    child_.reset();
  }

 private:
  std::string addr_;
  std::optional<testsupport::ChildProcess> child_;
};

}  // namespace velmar::bench
