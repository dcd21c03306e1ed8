// The MCP settings on the running program: a stdio server saved through the settings endpoint is
// connected at once, its tools are offered to the agents and called through it; disabling it takes
// them away, and a restart connects the saved servers again. The server is the protocol's
// reference server from npm (tests/peers/mcp), over stdio and over SSE. A configured server that
// never answers holds start-up, and a save, only for a bounded time, and a stop signal ends that
// wait. A server's configured headers do not follow a redirect to another origin. A stand-in server
// (tests/support/mcp_standin.py) whose answer is huge reaches the model cut, and one that never
// answers a call ends that call at the program's time-out with an error result.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "tests/e2e/model_program.h"
#include "tests/support/openai_server.h"
#include "tests/support/proc_table.h"
#include "tests/support/reference_mcp_server.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::ModelProgram;
using testsupport::ChildProcess;
using testsupport::OpenAIScript;

const std::string kEverything = std::string(VELMAR_MCP_PEERS_DIR) + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

struct Answer {
  int status = 0;
  std::string body;
  Json json;
};

class McpSettingsProgram : public ModelProgram {
 protected:
  void SetUp() override { StartModel(); }

  // wait: how long the answer may take.
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "",
              std::chrono::milliseconds wait = testsupport::RawHttpConn::kDefaultTimeout) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Connection", "close"}};
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto resp = [&]() -> base::Result<testsupport::HttpResponse> {
      VELMAR_ASSIGN_OR_RETURN(auto conn, testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_)));
      VELMAR_TRY(conn.SendRequest(method, target, headers, body));
      return conn.ReadResponse(false, wait);
    }();
    EXPECT_TRUE(resp) << target;
    if (!resp) return {};
    return {resp->status, resp->body, base::ParseJson(resp->body).value_or(Json())};
  }

  static Json ReferenceServer(bool enabled) {
    return Json{{"name", "  ref  "}, {"command", VELMAR_NODE}, {"args", {kEverything, " stdio "}},
                {"env", {{{"name", "VELMAR_MCP_NOTE"}, {"value", "set"}}}}, {"enabled", enabled},
                {"permissionMode", " none "}};
  }

  // Posts a message to a new team (named, so that only its agent asks the model) and waits for its
  // run to end; the model's requests tell the rest.
  void RunOnce(const std::string& text) {
    if (conversation_.empty()) {
      Answer created = Call("POST", "/v1/conversations",
                            R"({"creationMode":"empty","title":"工具组","workspacePath":")" + home_.File("workspace") + "\"}");
      ASSERT_EQ(created.status, 201) << created.body;
      conversation_ = created.json["conversation"]["id"].get<std::string>();
    }
    Answer posted = Call("POST", "/v1/conversations/" + conversation_ + "/messages", Json{{"text", text}}.dump());
    ASSERT_EQ(posted.status, 201) << posted.body;
    const std::string run = posted.json["run"]["id"].get<std::string>();
    for (int i = 0; i < 1500; ++i) {
      const Json status = Call("GET", "/v1/runs/" + run + "/state").json["run"]["status"];
      if (status == "completed" || status == "failed") {
        EXPECT_EQ(status, "completed");
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the run did not end";
  }

  static std::vector<std::string> ToolsOffered(const testsupport::RecordedRequest& request) {
    std::vector<std::string> names;
    const Json body = request.JsonBody();
    if (!body.contains("tools")) return names;
    for (const Json& tool : body["tools"]) names.push_back(tool["function"]["name"].get<std::string>());
    return names;
  }
  static bool Offers(const testsupport::RecordedRequest& request, std::string_view name) {
    auto names = ToolsOffered(request);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const Json body = request.JsonBody();
    for (const Json& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        return message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
      }
    }
    return "";
  }

  // The model's request after a run in which it called tool once (call ID "call_1") and then
  // answered; the first run of the fixture.
  testsupport::RecordedRequest AfterOneCall(const std::string& tool, const std::string& text) {
    model_->Enqueue(OpenAIScript().ToolCall(0, "call_1", tool, "{}").Finish("tool_calls").Done());
    model_->Enqueue(OpenAIScript::TextAnswer("好了"));
    RunOnce(text);
    auto requests = model_->Requests();
    EXPECT_EQ(requests.size(), 2u);
    return requests.size() == 2 ? requests[1] : testsupport::RecordedRequest{};
  }

  std::string conversation_;
};

TEST_F(McpSettingsProgram, ASavedServersToolsAreOfferedAndCalled) {
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  Answer empty = Call("GET", "/api/settings/mcp");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json, Json::parse(R"({"settings":{"servers":[]}})"));

  Answer bad = Call("PUT", "/api/settings/mcp", "{not json");
  EXPECT_EQ(bad.status, 400) << bad.body;

  Answer saved = Call("PUT", "/api/settings/mcp", Json{{"servers", {ReferenceServer(true), {{"name", "  "}}}}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json& entry = saved.json["settings"]["servers"];
  ASSERT_EQ(entry.size(), 1u) << saved.body;
  EXPECT_EQ(entry[0]["name"], "ref");
  EXPECT_EQ(entry[0]["type"], "stdio");
  EXPECT_EQ(entry[0]["permissionMode"], "none");
  EXPECT_EQ(entry[0]["args"], Json::array({kEverything, "stdio"}));
  EXPECT_EQ(Call("GET", "/api/settings/mcp").json, saved.json);

  model_->Enqueue(OpenAIScript().ToolCall(0, "call_echo", "ref__echo", R"({"message":"你好"})").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("好了"));
  RunOnce("用一下回声工具");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Offers(requests[0], "ref__echo"));
  EXPECT_TRUE(Offers(requests[0], "ref__get-sum"));
  EXPECT_TRUE(Offers(requests[0], "send_message")) << "the message tool survives the recomposition";
  EXPECT_EQ(ToolResultSent(requests[1], "call_echo"), "Echo: 你好");

  // Disabled: its tools are gone at once.
  Answer disabled = Call("PUT", "/api/settings/mcp", Json{{"servers", {ReferenceServer(false)}}}.dump());
  ASSERT_EQ(disabled.status, 200) << disabled.body;
  model_->Enqueue(OpenAIScript::TextAnswer("没有工具"));
  RunOnce("再看看");
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(Offers(requests[2], "ref__echo"));
  EXPECT_TRUE(Offers(requests[2], "send_message"));

  // One enabled server that cannot be used leaves every MCP tool out, and the save still succeeds.
  Json broken{{"name", "web"}, {"url", "http://127.0.0.1:9/mcp"}, {"enabled", true}};
  Answer mixed = Call("PUT", "/api/settings/mcp", Json{{"servers", {ReferenceServer(true), broken}}}.dump());
  ASSERT_EQ(mixed.status, 200) << mixed.body;
  model_->Enqueue(OpenAIScript::TextAnswer("还是没有"));
  RunOnce("第三次");
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(Offers(requests[3], "ref__echo"));
  EXPECT_TRUE(Offers(requests[3], "send_message"));

  // Saved enabled again; after a restart the start-up connects it.
  ASSERT_EQ(Call("PUT", "/api/settings/mcp", Json{{"servers", {ReferenceServer(true)}}}.dump()).status, 200);
  velmar.Signal(SIGTERM);
  ASSERT_EQ(velmar.Wait(10s), 0) << velmar.Output();
  auto [again, again_health] = StartServing(Offline());
  ASSERT_TRUE(again_health.has_value()) << again.Output();
  model_->Enqueue(OpenAIScript::TextAnswer("回来了"));
  RunOnce("重启之后");
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_TRUE(Offers(requests[4], "ref__echo"));
}

TEST_F(McpSettingsProgram, AnSseServersToolsAreOfferedAndCalled) {
  auto sse = testsupport::ReferenceMcpServer::Start(VELMAR_NODE, kEverything, "sse", home_.File("sse.log"));
  ASSERT_TRUE(sse.has_value()) << sse.error().Text();
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  Json remote{{"name", "remote"}, {"type", " EventSource "}, {"url", sse->URL("/sse")}, {"enabled", true}};
  Answer saved = Call("PUT", "/api/settings/mcp", Json{{"servers", {remote}}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["settings"]["servers"][0]["type"], "EventSource") << "trimmed, its case kept";

  model_->Enqueue(OpenAIScript().ToolCall(0, "call_echo", "remote__echo", R"({"message":"hi"})").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("好了"));
  RunOnce("用一下远程回声");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Offers(requests[0], "remote__echo"));
  EXPECT_TRUE(Offers(requests[0], "remote__get-sum"));
  EXPECT_EQ(ToolResultSent(requests[1], "call_echo"), "Echo: hi") << sse->Output();
}

// The streamable HTTP mode of the reference server refuses a client that accepts only JSON; at
// start-up that failure is logged and the program serves without MCP tools.
TEST_F(McpSettingsProgram, AStreamableHttpServerRefusingPlainJsonIsLoggedAtStartUp) {
  auto streamable = testsupport::ReferenceMcpServer::Start(VELMAR_NODE, kEverything, "streamableHttp", home_.File("http.log"));
  ASSERT_TRUE(streamable.has_value()) << streamable.error().Text();
  std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "mcp:\n"
                                                                             "  servers:\n"
                                                                             "    - name: streamable\n"
                                                                             "      type: http\n"
                                                                             "      url: "
                                                                          << streamable->URL("/mcp")
                                                                          << "\n"
                                                                             "      enabled: true\n";
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  EXPECT_NE(velmar.Output().find("mcp http initialize failed: 406 Not Acceptable"), std::string::npos) << velmar.Output();
}

// Another port is another origin: the redirected request carries neither the configured header
// nor the bearer token; a redirect within the configured origin keeps both.
TEST_F(McpSettingsProgram, ConfiguredHeadersStayWithTheConfiguredOrigin) {
  auto configured = testsupport::StubServer::Start();
  auto elsewhere = testsupport::StubServer::Start();
  ASSERT_TRUE(configured && elsewhere);
  const char* listing = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"t","inputSchema":{"type":"object"}}]}})";
  (*configured)->SetDefault("POST /mcp", testsupport::StubAnswer::Redirect(307, (*elsewhere)->URL("/mcp")));
  (*configured)->SetDefault("POST /v2", testsupport::StubAnswer::Redirect(307, "/mcp2"));
  (*configured)->SetDefault("POST /mcp2", testsupport::StubAnswer::Body(200, listing));
  (*elsewhere)->SetDefault("POST /mcp", testsupport::StubAnswer::Body(200, listing));
  auto env = Offline();
  env["VELMAR_E2E_MCP_TOKEN"] = "t";
  auto [velmar, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  auto server = [](const std::string& url) {
    return Json{{"name", "remote"}, {"type", "http"}, {"url", url}, {"enabled", true},
                {"headers", {{{"name", "X-Key"}, {"value", "k"}}}}, {"bearerTokenEnv", "VELMAR_E2E_MCP_TOKEN"}};
  };
  ASSERT_EQ(Call("PUT", "/api/settings/mcp", Json{{"servers", {server((*configured)->URL("/mcp"))}}}.dump()).status, 200);
  ASSERT_FALSE((*elsewhere)->Requests("POST /mcp").empty());
  for (const auto& request : (*configured)->Requests("POST /mcp")) {
    EXPECT_EQ(request.Header("X-Key"), "k");
    EXPECT_EQ(request.Header("Authorization"), "Bearer t");
  }
  for (const auto& request : (*elsewhere)->Requests("POST /mcp")) {
    EXPECT_FALSE(request.HasHeader("X-Key"));
    EXPECT_FALSE(request.HasHeader("Authorization"));
  }

  ASSERT_EQ(Call("PUT", "/api/settings/mcp", Json{{"servers", {server((*configured)->URL("/v2"))}}}.dump()).status, 200);
  ASSERT_FALSE((*configured)->Requests("POST /mcp2").empty());
  for (const auto& request : (*configured)->Requests("POST /mcp2")) {
    EXPECT_EQ(request.Header("X-Key"), "k");
    EXPECT_EQ(request.Header("Authorization"), "Bearer t");
  }

  // The tools of the server behind the redirect are offered.
  model_->Enqueue(OpenAIScript::TextAnswer("看到了"));
  RunOnce("有哪些工具");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  EXPECT_TRUE(Offers(model_->Requests().back(), "remote__t"));
}

// 100 MiB of text from a server reach the model as a command's output would: head and tail, with
// the cut said, and the conversation does not carry the rest.
TEST_F(McpSettingsProgram, AHugeAnswerReachesTheModelCut) {
  auto env = Offline();
  env["TMPDIR"] = home_.File("tmp");  // the spill file of the whole answer goes with the test
  std::filesystem::create_directories(env["TMPDIR"]);
  auto [velmar, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  constexpr size_t kLetters = size_t{100} << 20;
  const Json huge{{"name", "huge"}, {"command", VELMAR_PYTHON},
                  {"args", {VELMAR_MCP_STANDIN, "stdio", "--answer-bytes", std::to_string(kLetters)}},
                  {"enabled", true}, {"permissionMode", "none"}};
  ASSERT_EQ(Call("PUT", "/api/settings/mcp", Json{{"servers", {huge}}}.dump()).status, 200);

  const testsupport::RecordedRequest after = AfterOneCall("huge__answer", "要一个很长的回答");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  const std::string sent = ToolResultSent(after, "call_1");
  EXPECT_LT(sent.size(), size_t{70} << 10);
  EXPECT_TRUE(sent.starts_with("命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；")) << sent.substr(0, 300);
  EXPECT_NE(sent.find("[输出开头]\nHEADxxx"), std::string::npos);
  EXPECT_NE(sent.find("xxxTAIL\n\n[原始输出大小 " + std::to_string(kLetters + 8) + " bytes]"), std::string::npos)
      << sent.substr(sent.size() - std::min<size_t>(sent.size(), 300));
  EXPECT_LT(after.body.size(), size_t{1} << 20) << "the model is not sent the whole answer";
  EXPECT_NE(sent.find("完整输出已保存到: " + env["TMPDIR"] + "/velmar-bash-"), std::string::npos);
}

// A call that an SSE server never answers ends at the program's tool time-out (shortened here), and
// the model gets it as an error result; the run goes on.
TEST_F(McpSettingsProgram, ACallNeverAnsweredEndsWithAnErrorResult) {
  const std::string port_file = home_.File("standin.port");
  auto standin = ChildProcess::Start(VELMAR_PYTHON, {VELMAR_MCP_STANDIN, "sse", "--port-file", port_file, "--silent"},
                                     {}, home_.File("standin.log"));
  ASSERT_TRUE(standin) << standin.error().Text();
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return std::filesystem::exists(port_file); })) << standin->Output();
  const std::string url = "http://127.0.0.1:" + testsupport::ReadFile(port_file) + "/sse";
  auto env = Offline();
  env["VELMAR_MCP_TOOL_TIMEOUT"] = "3s";
  auto [velmar, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  const Json silent{{"name", "silent"}, {"type", "sse"}, {"url", url}, {"enabled", true}, {"permissionMode", "none"}};
  ASSERT_EQ(Call("PUT", "/api/settings/mcp", Json{{"servers", {silent}}}.dump()).status, 200);

  const testsupport::RecordedRequest after = AfterOneCall("silent__answer", "问一个不回答的服务");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  EXPECT_NE(ToolResultSent(after, "call_1").find("mcp tool silent__answer did not answer within 3s"), std::string::npos)
      << ToolResultSent(after, "call_1");
  standin->Signal(SIGTERM);
  standin->Wait(10s);
}

// The server is a sleep that never speaks; its argument finds its process.
class SilentMcpServerProgram : public McpSettingsProgram {
 protected:
  void SetUp() override {
    McpSettingsProgram::SetUp();
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app) << "mcp:\n"
                                                                               "  servers:\n"
                                                                               "    - name: silent\n"
                                                                               "      command: /bin/sleep\n"
                                                                               "      args: [\"987.5\"]\n"
                                                                               "      enabled: true\n";
  }
  static std::vector<pid_t> Silent() { return testsupport::ProcessesWithArgument("987.5"); }
};

TEST_F(SilentMcpServerProgram, StartUpWaitsABoundedTimeAndAStopSignalEndsTheWait) {
  ChildProcess stopped = Start(Offline());
  ASSERT_TRUE(testsupport::EventuallyTrue([] { return !Silent().empty(); })) << stopped.Output();
  stopped.Signal(SIGTERM);
  EXPECT_TRUE(stopped.Wait(15s).has_value()) << "the signal ends the wait for the server" << stopped.Output();
  EXPECT_TRUE(testsupport::EventuallyTrue([] { return Silent().empty(); })) << "the server is stopped";

  ChildProcess serving = Start(Offline());
  bool listening = false;
  for (int i = 0; i < 3000 && !listening; ++i, std::this_thread::sleep_for(20ms)) {
    listening = serving.Output().find("Velmar 后端开始监听") != std::string::npos;
  }
  ASSERT_TRUE(listening) << serving.Output();
  EXPECT_NE(serving.Output().find("加载 MCP 工具失败"), std::string::npos) << serving.Output();
  EXPECT_TRUE(testsupport::EventuallyTrue([] { return Silent().empty(); })) << "the server is stopped";
  EXPECT_EQ(Call("GET", "/api/settings/mcp").json["settings"]["servers"][0]["name"], "silent")
      << "the setting stays, to be switched off";
}

// A save that lists a silent server beside a working one answers once the silent one's bound
// (30 s on the program) has passed, and until the next save no MCP tool is offered.
TEST_F(McpSettingsProgram, ASaveWaitsOnlyASilentServersBound) {
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  const auto silent_running = [] { return testsupport::ProcessesWithArgument("986.5"); };

  Json silent{{"name", "silent"}, {"command", "/bin/sleep"}, {"args", {"986.5"}}, {"enabled", true}};
  Answer saved = Call("PUT", "/api/settings/mcp", Json{{"servers", {ReferenceServer(true), silent}}}.dump(), 90s);
  ASSERT_EQ(saved.status, 200) << saved.body << velmar.Output();
  EXPECT_EQ(saved.json["settings"]["servers"].size(), 2u);
  EXPECT_TRUE(testsupport::EventuallyTrue([&] { return silent_running().empty(); })) << "the server is stopped";

  model_->Enqueue(OpenAIScript::TextAnswer("没有 MCP 工具"));
  RunOnce("看看工具");
  ASSERT_FALSE(HasFailure()) << velmar.Output();
  const auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(Offers(requests[0], "ref__echo"));
  EXPECT_TRUE(Offers(requests[0], "send_message"));
}

}  // namespace
}  // namespace velmar
