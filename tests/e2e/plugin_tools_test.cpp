// Installed plugins on the running program: the MCP server of a signed package installed in the
// state folder is started from its installed files at start-up, its tools are offered to the
// agents and called through it, with exactly the environment the plugin layer gives; a plugin
// whose installed manifest is gone leaves the plugin tools out and the program serves on.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/plugins/service.h"
#include "tests/e2e/model_program.h"
#include "tests/support/openai_server.h"
#include "tests/support/plugin_package.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testsupport::OpenAIScript;

const std::string kServerCommand =
    std::string(VELMAR_NODE) + " " + VELMAR_MCP_PEERS_DIR +
    "/node_modules/@modelcontextprotocol/server-everything/dist/index.js stdio";

class PluginToolsProgram : public testing::ModelProgram {
 protected:
  void SetUp() override { StartModel(); }

  std::string StateFolder() const { return (home_.path() / ".velmar" / "workspaces").string(); }
  std::string InstalledFolder() const { return StateFolder() + "/plugins/installed/acme-tools"; }

  // Installs the fixture into the program's state folder the way the plugin service does, trusting
  // the test's own publisher, and records the installation in the program's settings file.
  void InstallFixture() {
    auto publisher = testsupport::TestPublisher::Create(keys_.path().string());
    ASSERT_TRUE(publisher) << publisher.error().Text();
    auto bytes = testsupport::BuildPluginPackage(testsupport::AcmePlugin(kServerCommand), *publisher,
                                                 keys_.path().string());
    ASSERT_TRUE(bytes) << bytes.error().Text();
    std::shared_ptr<store::SQLiteStore> seed =
        testsupport::OpenTestStore(StateDB(), home_.File("seed-config.yaml"));
    ASSERT_NE(seed, nullptr);
    plugins::Service service(
        {.StatePath = StateFolder(), .Store = seed, .Trusted = {{"acme-test-1", publisher->PublicKey()}}});
    auto installed = service.InstallZip(base::Context::Background(), *bytes, "zip");
    ASSERT_TRUE(installed) << installed.error().Text();
    ASSERT_TRUE(seed->Close());
    // JSON is YAML: the record as the settings file keeps it.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app)
        << "plugins: {\"installations\": [" << base::ToJsonText(installed->Installation) << "]}\n";
  }

  int Post(const std::string& target, const Json& body, Json* answer) {
    auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
    EXPECT_TRUE(conn);
    if (!conn) return 0;
    EXPECT_TRUE(conn->SendRequest(
        "POST", target, {{"Connection", "close"}, {"Content-Type", "application/json"}}, body.dump()));
    auto resp = conn->ReadResponse(false);
    EXPECT_TRUE(resp);
    if (!resp) return 0;
    *answer = base::ParseJson(resp->body).value_or(Json());
    return resp->status;
  }

  // Posts a message to a new team (titled, so that only its agent asks the model) and waits until the model
  // was asked `requests` times in all; the model's requests tell the rest.
  void RunOnce(const std::string& title, const std::string& text, size_t requests) {
    Json created;
    ASSERT_EQ(Post("/v1/conversations",
                   {{"creationMode", "empty"}, {"title", title}, {"workspacePath", home_.File("workspace")}},
                   &created),
              201);
    Json posted;
    ASSERT_EQ(Post("/v1/conversations/" + created["conversation"]["id"].get<std::string>() + "/messages",
                   {{"text", text}}, &posted),
              201);
    ASSERT_TRUE(model_->WaitForRequests(requests));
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
        return message["content"].is_string() ? message["content"].get<std::string>()
                                              : message["content"].dump();
      }
    }
    return "";
  }

  testsupport::TempDir keys_;
};

TEST_F(PluginToolsProgram, AnInstalledPluginsToolsAreOfferedAndCalled) {
  InstallFixture();
  ASSERT_FALSE(HasFailure());
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  model_->Enqueue(
      OpenAIScript().ToolCall(0, "call_env", "acme-tools__srv__get-env", "{}").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("看过了"));
  RunOnce("插件组", "看看插件的环境", 2);
  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u) << velmar.Output();
  EXPECT_TRUE(Offers(requests[0], "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(requests[0], "send_message"));
  auto seen = base::ParseJson(ToolResultSent(requests[1], "call_env"));
  ASSERT_TRUE(seen) << ToolResultSent(requests[1], "call_env");
  EXPECT_EQ(seen->value("PLUGIN_ROOT", ""), InstalledFolder());
  EXPECT_EQ(seen->value("PLUGIN_DATA", ""), StateFolder() + "/plugins/data/acme-tools");
  EXPECT_EQ(seen->value("ACME_MODE", ""), "test");
  EXPECT_FALSE(seen->contains("PATH")) << seen->dump();
  EXPECT_FALSE(seen->contains("HOME")) << seen->dump();

  // Without its installed manifest the plugin gives no tools; the program starts all the same.
  velmar.Signal(SIGTERM);
  ASSERT_EQ(velmar.Wait(10s), 0) << velmar.Output();
  std::filesystem::remove(InstalledFolder() + "/.codex-plugin/plugin.json");
  auto [again, again_health] = StartServing(Offline());
  ASSERT_TRUE(again_health.has_value()) << again.Output();
  EXPECT_NE(again.Output().find("加载插件 MCP 工具失败"), std::string::npos) << again.Output();
  EXPECT_NE(again.Output().find("插件 acme-tools 的清单不可用"), std::string::npos) << again.Output();
  model_->Enqueue(OpenAIScript::TextAnswer("没有插件"));
  RunOnce("重启后的插件组", "再看看", 3);
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(Offers(requests[2], "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(requests[2], "send_message"));
}

}  // namespace
}  // namespace velmar
