// The velmar program as a test starts it: a fresh home folder, a free loopback port, the program's
// log in a file, the wait for its first answer to GET /health, the requests to its local API and
// its clean end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/api_call.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

class VelmarProgram : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = {{"HOME", home_.path().string()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"VELMAR_HOST", "127.0.0.1"},
                                              {"VELMAR_PORT", std::to_string(port_)}};
    for (auto& [k, v] : extra) env[k] = v;
    return env;
  }

  ChildProcess Start(std::map<std::string, std::string> extra = {}) {
    auto child = ChildProcess::Start(program_, {}, Env(std::move(extra)), home_.File("velmar.log"), working_folder_);
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }

  // Polls GET /health until the program answers or gives up. It asks only once the program has
  // logged that it listens, so the answer is this program's, not that of whoever holds the port.
  std::optional<testsupport::HttpResponse> WaitHealthy(ChildProcess& child) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (child.Wait(0ms)) return std::nullopt;
      if (child.Output().find("Velmar 后端开始监听") != std::string::npos) {
        auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
        if (conn && conn->SendRequest("GET", "/health")) {
          if (auto resp = conn->ReadResponse()) return *resp;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  struct Serving {
    ChildProcess child;
    std::optional<testsupport::HttpResponse> health;  // nullopt: it ended or never answered
  };
  // Starts the program and waits for its answer to GET /health. Another test running in parallel
  // may take the port between FreeLoopbackPort and the program's bind; the program then ends with
  // "Address already in use" and is started again on another port.
  Serving StartServing(std::map<std::string, std::string> extra = {}) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
      ChildProcess child = Start(extra);
      auto health = WaitHealthy(child);
      const bool lost_the_port =
          !health && child.Wait(10s) == 1 && child.Output().find("bind: Address already in use") != std::string::npos;
      if (!lost_the_port || attempt == kAttempts) return {std::move(child), std::move(health)};
      port_ = testsupport::FreeLoopbackPort();
    }
  }

  // Starts the program (StartServing) and asserts that it answers; Stop ends it.
  void Serve(std::map<std::string, std::string> extra = {}) {
    serving_.emplace(StartServing(std::move(extra)));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }
  // Ends the program Serve started, if it runs, with SIGTERM and expects a clean exit; what it
  // wrote is kept in log_.
  void Stop() {
    if (!serving_) return;
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(20s), 0) << serving_->child.Output();
    log_ += serving_->child.Output();
    serving_.reset();
  }
  // What the programs Serve started wrote: those stopped, then the one running.
  std::string Log() const { return log_ + (serving_ ? serving_->child.Output() : ""); }

  // A request to the program's local API (testsupport::CallAPI).
  testsupport::ApiAnswer Call(std::string_view method, std::string_view target, std::string_view body = {},
                              std::vector<std::pair<std::string, std::string>> headers = {}) {
    return testsupport::CallAPI(port_, method, target, body, std::move(headers));
  }

  std::string StateDB() const { return (home_.path() / ".velmar" / "workspaces" / "state.db").string(); }

  testsupport::TempDir home_;
  // The program Start runs: velmar itself unless a test picks another build of it.
  std::string program_ = VELMAR_BINARY;
  // The program's working folder; empty keeps the test's.
  std::string working_folder_;
  int port_ = testsupport::FreeLoopbackPort();
  std::optional<Serving> serving_;  // the program Serve started
  std::string log_;                 // what the programs Stop ended wrote
};

}  // namespace velmar::testing
