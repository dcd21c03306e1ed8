/*
 * Drives stdioClient against a scripted server process and judges the outcome by three things: the
 * call's result, the log the script writes, and whether the process still runs. A manual clock
 * moves the idle time-out without real waiting. Tests that need a call to be in flight watch the
 * log for it from another thread before they act. The last tests check failing starts and
 * commandEnvironment without the script.
 */
#include "internal/mcp/stdio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "internal/base/clock.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"

namespace velmar::mcp {
namespace {

using namespace std::chrono_literals;
using testsupport::EventuallyTrue;
using testsupport::TempDir;

const std::string kScript = std::string(VELMAR_MCP_SOURCE_DIR) + "/testdata/scripted_server.sh";

// A scripted server (testdata/scripted_server.sh) and what it noted.
class ScriptedServer : public ::testing::Test {
 protected:
  // The log path and the mode reach the script through the configured Env items, so each test
  // picks its scenario with one word.
  std::shared_ptr<stdioClient> Client(std::string mode) {
    domain::McpServerSettings server{.Name = "scripted",
                                     .Command = kScript,
                                     .Env = {{"LOG", log_}, {"MODE", std::move(mode)}},
                                     .Enabled = true};
    return stdioClient::New(server, kStdioIdleTimeout, clock_);
  }

  std::vector<std::string> Received() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Counts the lines that contain needle, not its occurrences.
  size_t Count(std::string_view needle) const {
    auto lines = Received();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
  }
  // Reads the file at each call, so after a restart it gives the new program's id; a test that
  // compares processes must save the first id beforehand.
  pid_t ServerPid() const { return std::atoi(testsupport::ReadFile(log_ + ".pid").c_str()); }

  base::Result<toolCallResult> Call(stdioClient& client, const base::Context& ctx = base::Context::Background()) {
    return client.callTool(ctx, "t", {{"x", 1}}, {});
  }

  TempDir dir_;
  // Built from dir_, which must therefore stay declared before it.
  std::string log_ = (dir_.path() / "log").string();
  // Last: going first, it drops the idle stops still armed, and the clients they hold stop their
  // servers while the log is still there.
  base::ManualClock clock_{base::Time::FromUnix(1'767'225'600, 0)};
};

TEST_F(ScriptedServer, HandshakeThenRequestsOnOneProcess) {
  auto client = Client("");
  auto tools = client->listTools(base::Context::Background());
  ASSERT_TRUE(tools.has_value()) << tools.error().Text();
  ASSERT_EQ(tools->size(), 1u);
  EXPECT_EQ((*tools)[0].description, "scripted");
  const pid_t first = ServerPid();
  auto call = Call(*client);
  ASSERT_TRUE(call.has_value()) << call.error().Text();
  EXPECT_EQ(call->Text, "call 1");
  EXPECT_EQ(ServerPid(), first);
  // The lines are compared as exact text, so the alphabetical order of the JSON keys matters too.
  // Ids run through the whole session: initialize is 1, tools/list 2 and tools/call 3, while the
  // notification carries none.
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"velmar-go","version":"0.1.0"},"protocolVersion":"2025-06-18"}})",
                            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})",
                            R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})",
                            R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"x":1},"name":"t"}})"}));
}

TEST_F(ScriptedServer, FailedRequestsStopTheServerAndTheNextOneStartsAgain) {
  struct Case {
    const char* mode;
    const char* error;
  };
  // One case for each way a reply can go wrong: a line that is not JSON, a well-formed error
  // reply, and an output that ends. The last text is the read failure's reason, then what the
  // program wrote to standard error, line feed included.
  for (const Case& c : std::vector<Case>{{"log", "invalid JSON at byte 1"},
                                         {"error", "mcp tools/call failed: no such file"},
                                         {"die", "EOF: fatal: out of cheese\n"}}) {
    SCOPED_TRACE(c.mode);
    // The cases share one log path; without the removal the counts below would add up over the
    // cases.
    std::filesystem::remove(log_);
    auto client = Client(c.mode);
    auto failed = Call(*client);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().Text(), c.error);
    const pid_t first = ServerPid();
    EXPECT_TRUE(EventuallyTrue([&] { return !testsupport::ProcessRunning(first); }));

    (void)Call(*client);
    EXPECT_NE(ServerPid(), first);
    EXPECT_EQ(Count(R"("method":"initialize")"), 2u);
    // The new process numbers its requests from 1 again.
    EXPECT_EQ(Count(R"({"id":1,"jsonrpc":"2.0","method":"initialize")"), 2u);
    EXPECT_EQ(Count(R"({"id":2,"jsonrpc":"2.0","method":"tools/call")"), 2u);
  }
}

TEST_F(ScriptedServer, NotificationsAndOtherRepliesAreSkipped) {
  auto client = Client("notify");
  auto call = Call(*client);
  ASSERT_TRUE(call.has_value()) << call.error().Text();
  EXPECT_EQ(call->Text, "call 1");
}

TEST_F(ScriptedServer, OnlyALineFeedEndsAReply) {
  // A carriage return is white space inside a JSON reply, and part of a Windows line end.
  auto client = Client("cr");
  auto call = Call(*client);
  ASSERT_TRUE(call.has_value()) << call.error().Text();
  EXPECT_EQ(call->Text, "call 1");
}

TEST_F(ScriptedServer, CancelledCallKillsTheServer) {
  auto client = Client("hang");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::jthread canceller([&, cancel = cancel] {
    // Waits until the script has logged the call, so that the cancellation falls in the wait for
    // the reply and not in the handshake.
    EventuallyTrue([&] { return Count("tools/call") == 1; });
    cancel();
  });
  auto call = Call(*client, ctx);
  ASSERT_FALSE(call.has_value());
  EXPECT_EQ(call.error().Text(), "context canceled");
  // Needs no polling: the client kills the program and waits for its exit before the call returns.
  EXPECT_FALSE(testsupport::ProcessRunning(ServerPid()));
}

// The plugin's servers go with the plugin: a stop ends the call in flight and refuses the next one
// rather than starting the program again.
TEST_F(ScriptedServer, AStoppedServerEndsItsCallAndStartsNoMore) {
  auto client = Client("hang");
  std::jthread stopper([&] {
    EventuallyTrue([&] { return Count("tools/call") == 1; });
    client->stop();
  });
  auto call = Call(*client);
  ASSERT_FALSE(call.has_value());
  // The call's own context has not ended, so the error names the stopped server instead of a
  // cancellation.
  EXPECT_EQ(call.error().Text(), "mcp server scripted was stopped");
  // The call can return before stop() has taken the client's lock; the join makes the checks below
  // run after a completed stop.
  stopper.join();
  EXPECT_FALSE(testsupport::ProcessRunning(ServerPid()));
  auto later = Call(*client);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().Text(), "mcp server scripted was stopped");
  EXPECT_EQ(Count("notifications/initialized"), 1u) << "no program started again";
}

TEST_F(ScriptedServer, CallsFromManyThreadsNeverInterleave) {
  auto client = Client("overlap");
  std::vector<std::jthread> callers;
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      if (Call(*client)) ++succeeded;
    });
  }
  // Destroying the jthreads joins them, so the counter is final before it is read.
  callers.clear();
  EXPECT_EQ(succeeded, 3);
  EXPECT_EQ(Count("tools/call"), 3u);
  EXPECT_EQ(Count("OVERLAP"), 0u);
}

TEST_F(ScriptedServer, IdleServerIsSentEndOfInputAndStartedAgainWhenNeeded) {
  auto client = Client("");
  ASSERT_TRUE(Call(*client).has_value());
  EXPECT_EQ(clock_.Waiters(), 1u) << "the idle stop is armed";
  const pid_t first = ServerPid();

  // One nanosecond short of the time-out, to pin the exact moment at which the stop comes due.
  clock_.Advance(kStdioIdleTimeout - 1ns);
  EXPECT_TRUE(testsupport::ProcessRunning(first));
  EXPECT_EQ(Count("end of input"), 0u);

  clock_.Advance(1ns);  // runs the idle stop on this thread
  // Can be checked at once: the idle stop closes the program's input and waits for its exit before
  // Advance returns.
  EXPECT_EQ(Count("end of input"), 1u);
  EXPECT_FALSE(testsupport::ProcessRunning(first));

  ASSERT_TRUE(Call(*client).has_value());
  EXPECT_NE(ServerPid(), first);
  EXPECT_EQ(Count(R"("method":"initialize")"), 2u);
}

// On the clock: the first call at 0 sets the stop for minute 15, the second at minute 10 moves it
// to 25. Advancing 5 minutes reaches 15, where the first stop would have struck; 10 more reach 25,
// where the program ends.
TEST_F(ScriptedServer, TheIdleTimeCountsFromTheLastSuccessfulRequest) {
  auto client = Client("");
  ASSERT_TRUE(Call(*client).has_value());
  clock_.Advance(10min);
  ASSERT_TRUE(Call(*client).has_value());
  EXPECT_EQ(clock_.Waiters(), 1u) << "one idle stop armed";
  clock_.Advance(kStdioIdleTimeout - 10min);
  EXPECT_TRUE(testsupport::ProcessRunning(ServerPid()));
  EXPECT_EQ(Count("end of input"), 0u);
  clock_.Advance(10min);
  EXPECT_EQ(Count("end of input"), 1u);
}

// Exercises the version check in idleTimerFired: the first call arms version 1, the second raises
// it to 2 while the callback for 1 waits for the lock. In this mode the second call stays open
// until the ".go" file exists.
TEST_F(ScriptedServer, AStaleIdleTimerLeavesTheServerRunning) {
  auto client = Client("gate");
  ASSERT_TRUE(Call(*client).has_value());
  // The idle stop comes due while a second call is under way: it begins, waits for the call, and
  // finds itself pushed back by it.
  auto second = std::async(std::launch::async, [&] { return Call(*client).has_value(); });
  EXPECT_TRUE(EventuallyTrue([&] { return Count("tools/call") == 2; }));
  // On a thread of its own, because Advance runs the callback, which blocks on the lock the second
  // call holds.
  std::jthread due([&] { clock_.Advance(kStdioIdleTimeout); });
  EXPECT_TRUE(EventuallyTrue([&] { return clock_.Waiters() == 0; })) << "the idle stop has begun";
  std::ofstream(log_ + ".go").close();  // opened whatever happened above, so that nothing hangs
  ASSERT_TRUE(second.get());
  // Only after this join has the outdated callback run to its end, so the checks below would see
  // any harm it did.
  due.join();
  EXPECT_TRUE(testsupport::ProcessRunning(ServerPid()));
  EXPECT_EQ(Count("end of input"), 0u);
  EXPECT_EQ(clock_.Waiters(), 1u) << "the second call's idle stop is armed";
}

TEST(StdioStart, ProgramsThatCannotStartFail) {
  base::ManualClock clock(base::Time::FromUnix(1'767'225'600, 0));
  TempDir dir;
  struct Case {
    domain::McpServerSettings server;
    std::string error;
  };
  // One program that cannot be found, and one that exists but whose working directory does not.
  // Both errors must reach the caller of listTools unchanged, without a prefix.
  for (const Case& c : std::vector<Case>{
           {{.Name = "a", .Command = "velmar-no-such-program"}, R"(exec: "velmar-no-such-program": executable file not found in $PATH)"},
           {{.Name = "b", .Command = "true", .Cwd = dir.path().string() + "/missing"}, "chdir " + dir.path().string() + "/missing: no such file or directory"},
       }) {
    auto client = stdioClient::New(c.server, kStdioIdleTimeout, clock);
    auto tools = client->listTools(base::Context::Background());
    ASSERT_FALSE(tools.has_value());
    EXPECT_EQ(tools.error().Text(), c.error);
  }
}

TEST(CommandEnvironment, LayersOwnThenConfiguredThenPassedOn) {
  const std::vector<std::string> own = {"PATH=/bin", "HOME=/h", "TOKEN=t1", "EMPTY="};
  domain::McpServerSettings server{.Env = {{"HOME", "/other"}, {"", "dropped"}, {"NEW", "n"}},
                                   .PassEnv = {"TOKEN", "EMPTY", "UNSET"}};
  // HOME takes the place of its later entry, behind PATH. The item without a name is dropped,
  // EMPTY is passed on because it is set though blank, and UNSET adds nothing since own lacks it.
  EXPECT_EQ(commandEnvironment(server, own),
            (std::vector<std::string>{"PATH=/bin", "HOME=/other", "NEW=n", "TOKEN=t1", "EMPTY="}));
  server.RestrictEnv = true;
  // With RestrictEnv, PassEnv is ignored as well: TOKEN is gone although it is still listed.
  EXPECT_EQ(commandEnvironment(server, own), (std::vector<std::string>{"HOME=/other", "NEW=n"}));
}

TEST(CommandEnvironment, WindowsNamesIgnoreCase) {
  const std::vector<std::string> own = {"Path=C:\\bin", "SystemRoot=C:\\Windows", "Token=t1"};
  domain::McpServerSettings server{.Env = {{"PATH", "C:\\tools"}}, .PassEnv = {"TOKEN"}};
  // Ignoring case, PATH replaces Path, and TOKEN finds Token, which is passed on in own's
  // spelling. With exact names Path and PATH both stay, and the lookup of TOKEN finds nothing.
  EXPECT_EQ(commandEnvironment(server, own, platform::EnvNameCase::kIgnoreCase),
            (std::vector<std::string>{"SystemRoot=C:\\Windows", "PATH=C:\\tools", "Token=t1"}));
  EXPECT_EQ(commandEnvironment(server, own, platform::EnvNameCase::kExact),
            (std::vector<std::string>{"Path=C:\\bin", "SystemRoot=C:\\Windows", "Token=t1", "PATH=C:\\tools"}))
      << "elsewhere they are other names, and TOKEN is not set";
}

}  // namespace
}  // namespace velmar::mcp
