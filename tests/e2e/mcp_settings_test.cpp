// The MCP settings on the running program: a stdio server saved through the settings endpoint is
// connected at once, its tools are offered to the agents and called through it; disabling it takes
// them away, and a restart connects the saved servers again. The server is the protocol's
// reference server from npm (tests/peers/mcp). A configured server that never answers holds
// start-up only for a bounded time, and a stop signal ends that wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "tests/e2e/model_program.h"
#include "tests/support/openai_server.h"
#include "tests/support/proc_table.h"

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

  Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto resp = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), method, target, headers, body);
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

}  // namespace
}  // namespace velmar
