// Company management in a real browser against the running velmar, whose outside services are
// loopback stand-ins: the scriptable model server (the models a provider offers), the ChatGPT
// sign-in service and backend (CodexStub), the iLink API and the cloud's node API (StubServers),
// a web search service, and a private PulseAudio server for the devices. The browser's road is
// webui_management.mjs; this test scripts the stand-ins' answers before it runs and reads what
// reached them and what velmar stored afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "tests/e2e/browser_script.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/codex_stub.h"
#include "tests/support/openai_server.h"
#include "tests/support/search_stub.h"
#include "tests/support/sound_server.h"
#include "tests/support/stub_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::CodexStub;
using testsupport::StubAnswer;

constexpr std::string_view kUserCodeRoute = "POST /api/accounts/deviceauth/usercode";
constexpr std::string_view kDevicePollRoute = "POST /api/accounts/deviceauth/token";
constexpr std::string_view kTokenRoute = "POST /oauth/token";
constexpr std::string_view kCodexModelsRoute = "GET /backend-api/codex/models";
constexpr std::string_view kQRRoute = "GET /ilink/ilink/bot/get_bot_qrcode";
constexpr std::string_view kQRStatusRoute = "GET /ilink/ilink/bot/get_qrcode_status";
constexpr std::string_view kUpdatesRoute = "POST /ilink/ilink/bot/getupdates";
constexpr std::string_view kSendRoute = "POST /ilink/ilink/bot/sendmessage";
constexpr std::string_view kBindingID = "5d1c3e0a-7b2f-4c69-9e8d-1a2b3c4d5e6f";
constexpr std::string_view kCreateBindingRoute = "POST /v1/node-bindings";
constexpr std::string_view kNodeRoute = "GET /v1/node/me";

StubAnswer Envelope(int status, const base::Json& data) {
  return StubAnswer::Body(status, base::EncodeJson(base::Json{{"data", data}}));
}

base::Json RemoteNode() {
  return {{"id", "node-1"},           {"company_id", "company-1"}, {"display_name", "desk"},
          {"platform", "linux-amd64"}, {"app_version", ""},          {"status", "active"}};
}

class ManagementBrowserProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::BrowserPeersInstalled());
    auto model = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(model) << model.error().Text();
    model_ = std::move(*model);
    // A provider on this machine is asked the way Ollama lists its models.
    model_->Route("GET /api/tags", [](httpserver::Request&, httpserver::ResponseWriter& w) {
      w.Headers().Set("Content-Type", "application/json");
      (void)w.Write(R"({"models":[{"name":"model-a"},{"name":"model-b"}]})");
    });
    for (auto* stub : {&ilink_, &cloud_, &search_}) {
      auto started = testsupport::StubServer::Start();
      ASSERT_TRUE(started) << started.error().Text();
      *stub = std::move(*started);
    }
    auto codex = CodexStub::Start();
    ASSERT_TRUE(codex) << codex.error().Text();
    codex_ = std::move(*codex);
    auto sound = testsupport::SoundServer::Start();
    ASSERT_TRUE(sound) << sound.error().Text();
    sound_ = std::move(*sound);
  }

  void TearDown() override {
    if (!serving_) return;
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
  }

  void ScriptTheStandIns() {
    // The first sign-in is refused by the service, the second approved.
    codex_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("dev-1", "FAIL-CODE", R"("0.05")"));
    codex_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("dev-2", "ABCD-EFGH", R"("0.05")"));
    codex_->Enqueue(std::string(kDevicePollRoute), StubAnswer::Body(400, R"({"error":"expired_token"})"));
    codex_->Enqueue(std::string(kDevicePollRoute),
                    StubAnswer::Body(200, R"({"authorization_code":"code-2","code_verifier":"verifier-2"})"));
    codex_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct-browser"), "rt-browser"));
    codex_->SetDefault(std::string(kCodexModelsRoute), StubAnswer::Body(200, R"({"models":[
      {"slug":"gpt-5.5","display_name":"GPT-5.5","supported_in_api":true,"visibility":"list","priority":1},
      {"slug":"gpt-5.4-mini","display_name":"GPT-5.4 mini","supported_in_api":true,"visibility":"list","priority":2}]})"));

    // A QR login that waits, is scanned and is confirmed.
    ilink_->Enqueue(std::string(kQRRoute),
                    StubAnswer::Body(200, R"({"qrcode":"q-1","qrcode_img_content":"https://liteapp.weixin.qq.com/q/x?qrcode=q-1"})"));
    for (std::string_view answer : {R"({"status":0})", R"({"status":"scaned"})", R"({"status":2,"bot_token":"bot-secret-9"})"}) {
      ilink_->Enqueue(std::string(kQRStatusRoute), StubAnswer::Body(200, std::string(answer)));
    }
    // The connected bot's first poll brings a message of a user the confirmation did not name;
    // later polls find nothing, slowly.
    ilink_->Enqueue(
        std::string(kUpdatesRoute),
        StubAnswer::Body(200, R"({"msgs":[{"message_id":"m1","from_user_id":"wx-li","context_token":"ct1",)"
                              R"("item_list":[{"type":1,"text_item":{"text":"你好"}}]}]})"));
    ilink_->SetDefault(std::string(kUpdatesRoute), StubAnswer::StallBeforeHeaders());
    ilink_->SetDefault(std::string(kSendRoute), StubAnswer::Body(200, R"({"ret":0})"));

    // Bindings asked after every 2 s: the first lapses at its first poll, the second is pending
    // once, then confirmed.
    const StubAnswer created = Envelope(201, {{"binding_id", kBindingID},
                                              {"pairing_code", "PAIR-4242"},
                                              {"device_code", "ovd_" + base::Base64URLEncode(std::string(32, '\x42'))},
                                              {"expires_at", "2099-01-01T00:00:00Z"},
                                              {"poll_interval", 2}});
    cloud_->Enqueue(std::string(kCreateBindingRoute), created);
    cloud_->Enqueue(std::string(kCreateBindingRoute), created);
    const std::string status_route = "POST /v1/node-bindings/" + std::string(kBindingID) + "/status";
    cloud_->Enqueue(status_route, StubAnswer::Body(410, R"({"error":{"message":"gone"}})"));
    cloud_->Enqueue(status_route, Envelope(200, {{"status", "pending"}}));
    cloud_->Enqueue(status_route, Envelope(200, {{"status", "confirmed"},
                                                 {"company", {{"id", "company-1"}, {"name", "Acme"}}},
                                                 {"node", RemoteNode()}}));
    cloud_->SetDefault(std::string(kNodeRoute), Envelope(200, {{"node", RemoteNode()}}));

    search_->SetDefault(std::string(testsupport::kBraveSearchRoute),
                        testsupport::BraveSearchAnswer({{"OpenAI", "https://openai.com/", "the lab", ""}}));
  }

  void Serve() {
    std::filesystem::create_directories(home_.path() / ".velmar");
    std::ofstream(home_.path() / ".velmar" / "config.yaml") << "company:\n"
                                                               "  name: Acme\n"
                                                               "  owner:\n"
                                                               "    name: Li\n"
                                                               "    locked: true\n"
                                                               "  assistant:\n"
                                                               "    generated: true\n"
                                                               "model:\n"
                                                               "  defaultModel: scripted/test-model\n"
                                                               "  providers:\n"
                                                               "    - name: scripted\n"
                                                               "      baseUrl: " << model_->BaseURL() << "\n"
                                                               "      models: [test-model]\n"
                                                               "      enabled: true\n";
    serving_.emplace(StartServing({{"VELMAR_OPENAI_AUTH_URL", codex_->AuthURL()},
                                   {"VELMAR_CODEX_BACKEND_URL", codex_->BackendURL()},
                                   {"ILINK_BASE_URL", ilink_->URL("/ilink/")},
                                   {"VELMAR_CLOUD_SERVER_URL", cloud_->URL()},
                                   {"VELMAR_CLOUD_NODE_PATH", (home_.path() / "cloud-node.json").string()},
                                   {"VELMAR_BRAVE_SEARCH_URL", search_->URL()},
                                   {"VELMAR_TAVILY_SEARCH_URL", search_->URL()},
                                   {"PULSE_SERVER", sound_->Address()},
                                   // Nothing leaves the machine: what is not a stand-in meets a dead proxy.
                                   {"HTTP_PROXY", "http://127.0.0.1:9"},
                                   {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                   {"NO_PROXY", "127.0.0.1,localhost"}}));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::unique_ptr<testsupport::StubServer> ilink_, cloud_, search_;
  std::unique_ptr<CodexStub> codex_;
  std::unique_ptr<testsupport::SoundServer> sound_;
  std::optional<Serving> serving_;
};

TEST_F(ManagementBrowserProgram, SectionsSaveAsTheyChangeAndFollowTheirSignIns) {
  ScriptTheStandIns();
  Serve();
  const std::string output = testing::RunBrowserScript(
      "webui_management.mjs", {std::to_string(port_), model_->BaseURL(), home_.File("screens")}, home_, 280s);
  const base::Json result = testing::BrowserResult(output);
  ASSERT_TRUE(result.is_object()) << output;
  EXPECT_EQ(result["failures"], base::Json::array()) << output;

  // What reached the stand-ins: the blank-key fetch asked without a key, both sign-ins went to
  // the service, the login was polled to its confirmation, the bindings until lapsed and confirmed, and the
  // probe search went to Brave with the typed key.
  bool fetched_without_key = false;
  for (const auto& r : model_->Requests()) {
    if (r.target == "/api/tags") fetched_without_key = !r.HasHeader("Authorization");
  }
  EXPECT_TRUE(fetched_without_key);
  EXPECT_EQ(codex_->Count(kUserCodeRoute), 2u);
  EXPECT_EQ(ilink_->Count(kQRStatusRoute), 3u);
  // The unnamed sender was told once to wait for the chairman, and nothing of theirs ran.
  ASSERT_EQ(ilink_->Count(kSendRoute), 1u);
  EXPECT_EQ(ilink_->Requests(kSendRoute)[0].JsonBody()["msg"]["to_user_id"], "wx-li");
  for (const auto& r : model_->Requests())
    EXPECT_EQ(r.JsonBody().dump().find("你好"), std::string::npos) << r.target;
  EXPECT_EQ(cloud_->Count("POST /v1/node-bindings/" + std::string(kBindingID) + "/status"), 3u);
  const auto searches = search_->Requests(testsupport::kBraveSearchRoute);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].Header("X-Subscription-Token"), "bk-search-key-6655");

  // No typed key in the settings file or the program's log.
  const std::string config = testsupport::ReadFile(home_.path() / ".velmar" / "config.yaml");
  ASSERT_FALSE(config.empty());
  for (const auto& key : result["keys"]) {
    const std::string text = key.get<std::string>();
    EXPECT_EQ(config.find(text), std::string::npos) << text;
    EXPECT_EQ(serving_->child.Output().find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmar
