/*
 * Loads and calls tools against real programs: the protocol's reference server over stdio and in
 * its HTTP modes, a shell script and /bin/sleep. The Loading fixture measures time on a manual
 * clock, so a bound on that clock passes only when a test advances it. Find picks a loaded tool by
 * its agent name and Run executes it, which takes a test from server settings to tool result.
 * Where a call or load blocks, a second thread waits for a sign of the running program before it
 * moves the clock or cancels.
 */
#include "internal/mcp/load_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/json.h"
#include "internal/toolapi/execution.h"
#include "tests/support/proc_table.h"
#include "tests/support/reference_mcp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/scoped_env.h"

namespace velmar::mcp {
namespace {

// The tests that start this server need its npm package installed under VELMAR_MCP_PEERS_DIR.
const std::string kEverything = std::string(VELMAR_MCP_PEERS_DIR) + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

// The protocol's reference server ("everything") from npm, over stdio.
domain::McpServerSettings Everything(std::string name) {
  return {.Name = std::move(name), .Command = VELMAR_NODE, .Args = {kEverything, "stdio"}, .Enabled = true};
}

class Loading : public ::testing::Test {
 protected:
  base::Result<toolapi::ToolList> Load(const std::vector<domain::McpServerSettings>& servers) {
    // The tools borrow the clock. It is a member of the fixture, so it outlives the lists that the
    // tests hold as locals.
    return LoadTools(base::Context::Background(), servers, {.Clock = &clock_});
  }

  static std::shared_ptr<const toolapi::Tool> Find(const toolapi::ToolList& list, std::string_view name) {
    for (const auto& tool : list) {
      if (tool->Spec().Name == name) return tool;
    }
    // A missing name gives null, so a test that dereferences the result directly relies on the
    // server offering that tool.
    return nullptr;
  }

  static base::Result<domain::ToolResult> Run(const toolapi::Tool& tool,
                                              std::map<std::string, base::JsonValue> args) {
    toolapi::Execution execution;
    execution.Call = {.ID = "c1", .Name = tool.Spec().Name, .Arguments = std::move(args)};
    execution.RunID = "run1";
    return tool.Execute(base::Context::Background(), execution);
  }

  // The clock stands still unless a test advances it, so a slow machine cannot trip the server,
  // call or idle time-outs measured on it.
  base::ManualClock clock_{base::Time::FromUnix(1'767'225'600, 0)};
};

TEST_F(Loading, ReferenceServerToolsBecomeAgentTools) {
  auto loaded = Load({Everything("ref server")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  // The blank in "ref server" becomes an underscore in the tool's name, while CompanyScope below
  // keeps the name as configured.
  auto echo = Find(*loaded, "ref_server__echo");
  ASSERT_NE(echo, nullptr);
  toolapi::Spec spec = echo->Spec();
  EXPECT_EQ(spec.Source, "mcp");
  EXPECT_EQ(spec.CompanyScope, "ref server");
  EXPECT_EQ(spec.PermissionMode, "ask");
  EXPECT_EQ(base::ToAnyJson(spec.Parameters)["properties"]["message"]["type"], "string");
  ASSERT_NE(Find(*loaded, "ref_server__get-sum"), nullptr);

  // Characters beyond ASCII and angle brackets must come back unchanged from the trip through JSON
  // in both directions.
  auto echoed = Run(*echo, {{"message", "你好 <b>"}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error().Text();
  EXPECT_EQ(echoed->Content, "Echo: 你好 <b>");
  EXPECT_FALSE(echoed->IsError);

  auto image = Run(*Find(*loaded, "ref_server__get-tiny-image"), {});
  ASSERT_TRUE(image.has_value()) << image.error().Text();
  // The image is not part of the text: it arrives as a separate block holding a data URL.
  ASSERT_EQ(image->TransientBlocks.size(), 1u);
  EXPECT_TRUE(image->TransientBlocks[0].ImageURL.starts_with("data:image/png;base64,iVBOR"));

  auto structured = Run(*Find(*loaded, "ref_server__get-structured-content"), {{"location", "New York"}});
  ASSERT_TRUE(structured.has_value()) << structured.error().Text();
  // The structured part follows the text under a heading of its own, as JSON indented by two
  // blanks.
  EXPECT_NE(structured->Content.find("\n\n结构化结果：\n{\n  \"temperature\""), std::string::npos) << structured->Content;

  // The server answers with an error result, so the call as such succeeds and only IsError is set.
  auto refused = Run(*echo, {});  // the required message is missing
  ASSERT_TRUE(refused.has_value()) << refused.error().Text();
  EXPECT_TRUE(refused->IsError);
}

// The reference server in its HTTP modes: its SSE mode serves this client; its streamable HTTP
// mode wants clients that accept event streams too, which the plain HTTP transport does not.
TEST_F(Loading, ReferenceServerOverHttpModes) {
  // Declared before the servers, the directory is removed only after they have been destroyed, as
  // their logs lie in it.
  testsupport::TempDir dir;
  auto sse = testsupport::ReferenceMcpServer::Start(VELMAR_NODE, kEverything, "sse", dir.File("sse.log"));
  ASSERT_TRUE(sse.has_value()) << sse.error().Text();
  auto loaded = Load({{.Name = "ref", .Type = " EventSource ", .URL = sse->URL("/sse"), .Enabled = true}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text() << sse->Output();
  auto echo = Find(*loaded, "ref__echo");
  ASSERT_NE(echo, nullptr);
  EXPECT_NE(Find(*loaded, "ref__get-sum"), nullptr);
  auto echoed = Run(*echo, {{"message", "hi"}});
  ASSERT_TRUE(echoed.has_value()) << echoed.error().Text();
  EXPECT_EQ(echoed->Content, "Echo: hi");

  auto streamable = testsupport::ReferenceMcpServer::Start(VELMAR_NODE, kEverything, "streamableHttp", dir.File("http.log"));
  ASSERT_TRUE(streamable.has_value()) << streamable.error().Text();
  auto refused = Load({{.Name = "ref", .Type = "http", .URL = streamable->URL("/mcp"), .Enabled = true}});
  ASSERT_FALSE(refused.has_value());
  // The refusal already meets "initialize", the first message of the listing. Only the start of
  // the text is compared, because the rest is the server's own body.
  EXPECT_TRUE(refused.error().Text().starts_with("mcp http initialize failed: 406 Not Acceptable "))
      << refused.error().Text();
}

TEST_F(Loading, ServerEnvironmentLayers) {
  // Both variables are set in this process, the parent of the servers, and are restored when the
  // test ends.
  testsupport::ScopedEnvVar passed("VELMAR_MCP_PASSED", "from-velmar");
  testsupport::ScopedEnvVar inherited("VELMAR_MCP_INHERITED", "inherited");
  auto server = Everything("env");
  // VELMAR_MCP_INHERITED is set in both places with different values, so the check below shows
  // which one wins: the configured one.
  server.Env = {{"VELMAR_MCP_SET", "configured"}, {"VELMAR_MCP_INHERITED", "overridden"}};
  server.PassEnv = {"VELMAR_MCP_PASSED"};
  auto restricted = Everything("only");
  restricted.Env = {{"VELMAR_MCP_SET", "configured"}};
  // With RestrictEnv the server must not see what it would otherwise inherit. PATH serves as the
  // witness, since the first server does see it.
  restricted.RestrictEnv = true;
  auto loaded = Load({server, restricted});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();

  auto env = Run(*Find(*loaded, "env__get-env"), {});
  ASSERT_TRUE(env.has_value()) << env.error().Text();
  // The tool returns the server's environment as the text of a JSON object, which makes single
  // variables easy to check.
  auto seen = base::ParseAnyJson(env->Content);
  ASSERT_TRUE(seen.has_value()) << env->Content;
  EXPECT_EQ((*seen)["VELMAR_MCP_SET"], "configured");
  EXPECT_EQ((*seen)["VELMAR_MCP_INHERITED"], "overridden");
  EXPECT_EQ((*seen)["VELMAR_MCP_PASSED"], "from-velmar");
  EXPECT_TRUE(seen->contains("PATH"));

  auto only = Run(*Find(*loaded, "only__get-env"), {});
  ASSERT_TRUE(only.has_value()) << only.error().Text();
  auto only_seen = base::ParseAnyJson(only->Content);
  ASSERT_TRUE(only_seen.has_value()) << only->Content;
  EXPECT_EQ((*only_seen)["VELMAR_MCP_SET"], "configured");
  EXPECT_FALSE(only_seen->contains("PATH"));
  EXPECT_FALSE(only_seen->contains("VELMAR_MCP_INHERITED"));
}

TEST_F(Loading, PermissionModes) {
  struct Case {
    const char* configured;
    const char* want;
  };
  // Blanks around the mode are ignored but case is not, so "None" falls back to "ask" like an
  // empty mode.
  for (const Case& c : std::vector<Case>{{" none ", "none"}, {"None", "ask"}, {"", "ask"}, {"ask", "ask"}}) {
    auto server = Everything("p");
    server.PermissionMode = c.configured;
    auto loaded = Load({server});
    ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
    EXPECT_EQ(loaded->front()->Spec().PermissionMode, c.want) << c.configured;
  }
  auto server = Everything("p");
  // The server's own mode says "ask", so the "none" expected below can only come from the fixed
  // mode.
  server.PermissionMode = "ask";
  auto fixed = LoadToolsWithPermission(base::Context::Background(), {server}, "none", {.Clock = &clock_});
  ASSERT_TRUE(fixed.has_value()) << fixed.error().Text();
  for (const auto& tool : *fixed) EXPECT_EQ(tool->Spec().PermissionMode, "none");
}

TEST_F(Loading, DisabledServersAreNeverStartedAndOneBadServerFailsTheLoad) {
  // This program does not exist, so the load would fail if the disabled server were started. The
  // last case below enables the same settings and gets that failure.
  domain::McpServerSettings missing{.Name = "gone", .Command = "velmar-no-such-program", .Enabled = false};
  auto loaded = Load({missing, Everything("ok")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_FALSE(loaded->empty());

  struct Case {
    domain::McpServerSettings bad;
    std::string error;
  };
  // In order: a URL without a type, a URL with a type that is not an HTTP transport, neither
  // command nor URL, and a command that cannot be found. The first two are refused by type, before
  // the address is contacted.
  for (const Case& c : std::vector<Case>{
           {{.Name = "web", .URL = "http://127.0.0.1:1/mcp", .Enabled = true}, "unsupported MCP transport for server web"},
           {{.Name = "web", .Type = "stdio", .URL = "http://127.0.0.1:1/mcp", .Enabled = true},
            "unsupported MCP transport for server web"},
           {{.Name = "none", .Enabled = true}, "unsupported MCP transport for server none"},
           {{.Name = "gone", .Command = "velmar-no-such-program", .Enabled = true},
            R"(exec: "velmar-no-such-program": executable file not found in $PATH)"},
       }) {
    // The working server comes first, so the load already has its tools when the second server
    // fails and must still return only the error.
    auto failed = Load({Everything("ok"), c.bad});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().Text(), c.error);
  }
}

// A server that never answers fails the load once its bound has passed, naming it, and its
// program is gone by then; the load does not wait on it for ever.
TEST_F(Loading, ASilentServerFailsTheLoadAtItsBound) {
  const std::string mark = "86399.25";  // finds the sleep among the machine's processes
  domain::McpServerSettings silent{.Name = "silent", .Command = "/bin/sleep", .Args = {mark}, .Enabled = true};
  // Empty until the load returns. The thread writes it and the test reads it only after join, so
  // no lock is needed.
  std::optional<base::Result<toolapi::ToolList>> failed;
  std::jthread load([&] {
    failed = LoadTools(base::Context::Background(), {Everything("ok"), silent},
                       {.Clock = &clock_, .ServerTimeout = std::chrono::seconds(1)});
  });
  // Servers load in turn and each has its own bound, so the clock may move only once the silent
  // one is running. An earlier advance would count against "ok" or come before the second bound
  // was set.
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return !testsupport::ProcessesWithArgument(mark).empty(); }));
  clock_.Advance(std::chrono::seconds(1));
  load.join();
  ASSERT_TRUE(failed.has_value());
  ASSERT_FALSE(failed->has_value());
  EXPECT_EQ(failed->error().Text(), "mcp server silent did not list its tools within 1s");
  EXPECT_TRUE(base::Is(failed->error(), base::kDeadlineExceeded));
  // There is no waiting here: the program must be gone by the time the load has returned.
  EXPECT_TRUE(testsupport::ProcessesWithArgument(mark).empty()) << "the silent program is stopped";

  // The caller's own end is the caller's error, not the server's silence.
  auto [canceled, cancel] = base::WithCancel(base::Context::Background());
  // LoadTools below blocks this thread, so another one cancels, and only after the program has
  // started, to end the load in the middle of a listing.
  std::jthread canceller([&, cancel = cancel] {
    testsupport::EventuallyTrue([&] { return !testsupport::ProcessesWithArgument(mark).empty(); });
    cancel();
  });
  // Nobody advances the clock from here on, so the hour cannot pass and the cancellation alone
  // ends the load.
  auto stopped = LoadTools(canceled, {silent}, {.Clock = &clock_, .ServerTimeout = std::chrono::hours(1)});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Text(), "context canceled");
  EXPECT_TRUE(testsupport::ProcessesWithArgument(mark).empty());
}

// A call that gets no answer ends at its bound, on the load's clock, with the tool's silence as the
// error the agent is given; the server's program is stopped and the next call starts it again.
TEST_F(Loading, ACallWithoutAnswerEndsAtItsBound) {
  testsupport::TempDir dir;
  const std::string log = dir.File("log");
  domain::McpServerSettings hanging{.Name = "slow",
                                    .Command = std::string(VELMAR_MCP_SOURCE_DIR) + "/testdata/scripted_server.sh",
                                    .Env = {{"LOG", log}, {"MODE", "hang"}},
                                    .Enabled = true};
  auto loaded = LoadTools(base::Context::Background(), {hanging},
                          {.Clock = &clock_, .CallTimeout = std::chrono::minutes(2)});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  // The script's process id is read after the load, when the server has already answered a listing
  // and so must have started.
  const pid_t server = std::atoi(testsupport::ReadFile(log + ".pid").c_str());
  // Run blocks until the call's bound passes, so the clock is advanced from a second thread. It
  // waits for the call to show up in the script's log, because time that passes before the bound
  // is set would not count towards it.
  std::jthread due([&] {
    testsupport::EventuallyTrue([&] { return testsupport::ReadFile(log).find("tools/call") != std::string::npos; });
    clock_.Advance(std::chrono::minutes(2));
  });
  auto call = Run(*loaded->front(), {});
  ASSERT_FALSE(call.has_value());
  EXPECT_EQ(call.error().Text(), "mcp tool slow__t did not answer within 2m0s");
  EXPECT_TRUE(base::Is(call.error(), base::kDeadlineExceeded));
  // Checked directly after the call: the program must have been stopped before the error was
  // returned.
  EXPECT_FALSE(testsupport::ProcessRunning(server));
}

TEST_F(Loading, CommandWinsOverURL) {
  // The URL and type by themselves would select the SSE client. Finding the echo tool shows that
  // the command was used instead.
  auto server = Everything("both");
  server.URL = "http://127.0.0.1:1/mcp";
  server.Type = "sse";
  auto loaded = Load({server});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  EXPECT_NE(Find(*loaded, "both__echo"), nullptr);
}

TEST_F(Loading, SameNameFromTwoServersIsOneRegistryEntry) {
  // Both names turn into "a_b" in tool names, so every tool of the second server collides with one
  // of the first.
  auto loaded = Load({Everything("a.b"), Everything("a b")});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  auto registry = toolapi::NewStaticRegistry(*loaded);
  auto echo = registry.Get("a_b__echo");
  ASSERT_NE(echo, nullptr);
  // The entry that comes later in the list wins: the scope is that of the second server.
  EXPECT_EQ(echo->Spec().CompanyScope, "a b");
  // The two servers run the same program and offer the same tools, so one half of the list
  // remains.
  EXPECT_EQ(registry.List().size(), loaded->size() / 2);
}

TEST(Transport, Normalised) {
  struct Case {
    const char* type;
    const char* want;
  };
  // Besides the synonyms, the cases show that an empty or unknown type is not an error at this
  // point: it comes back trimmed and in lower case.
  for (const Case& c : std::vector<Case>{{" HTTP ", "http"}, {"Streamable_HTTP", "http"}, {"streaming_http", "http"},
                                         {"SSE", "sse"}, {"EventSource", "sse"}, {"", ""}, {" Stdio", "stdio"}, {"ws", "ws"}}) {
    EXPECT_EQ(normalizedTransport(c.type), c.want) << c.type;
  }
}

}  // namespace
}  // namespace velmar::mcp
