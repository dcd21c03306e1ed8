// The model, ChatGPT account, speech, proxy and web-search settings endpoints over a real loopback
// socket through the assembled local API, with a real state.db, the ChatGPT account on the codex
// stub, the scriptable model server as a provider and a loopback stub as the search service.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/openaicodex/credential.h"
#include "internal/openaicodex/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/codex_stub.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/response_recorder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/search_stub.h"
#include "tests/support/stub_server.h"

namespace velmar::api::settings {
namespace {

using namespace std::chrono_literals;
using assembly::testing::Answer;
using testsupport::StubAnswer;

constexpr std::string_view kCodexModelsRoute = "GET /backend-api/codex/models";

// Each test gets a fresh server wired to two loopback stubs, one playing the ChatGPT account and
// one the search service, so no request needs the internet. The credential store lives in memory
// and is shared with the account manager, which lets a test sign in without the sign-in flow.
class SettingsEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  // The order matters: the stubs come first because their URLs go into the environment and the
  // manager, and the manager comes before Serve, which receives it.
  void SetUp() override {
    auto codex = testsupport::CodexStub::Start();
    ASSERT_TRUE(codex) << codex.error().Text();
    codex_ = std::move(*codex);
    auto search = testsupport::StubServer::Start();
    ASSERT_TRUE(search) << search.error().Text();
    search_ = std::move(*search);
    // Before any server thread runs: the search providers read their address when they are built.
    tavily_url_.emplace("VELMAR_TAVILY_SEARCH_URL", search_->URL().c_str());
    brave_url_.emplace("VELMAR_BRAVE_SEARCH_URL", search_->URL().c_str());
    EndpointTest::SetUp();
    manager_ = openaicodex::Manager::New({.Store = codex_store_,
                                          .ClientVersion = "1.5.0",
                                          .Endpoints = {codex_->AuthURL(), codex_->BackendURL()},
                                          .CallbackPort = 0});
    // A fatal assertion inside a helper ends that helper alone. The macro makes SetUp stop as
    // well, before a test runs against a server that did not start.
    ASSERT_NO_FATAL_FAILURE(Serve({.OpenAICodex = manager_}));
  }

  Answer Put(const std::string& route, const base::Json& body) { return Call("PUT", route, base::EncodeJson(body)); }

  // Writes a credential straight into the store the manager reads. It expires an hour from now, so
  // it stays valid for the length of a test. The stub then lists a single model, gpt-5.5, which is
  // what the save and listing tests count on.
  void SignIn() {
    openaicodex::Credential c{.AccessToken = testsupport::CodexStub::AccessToken("acct-1", "t"),
                              .RefreshToken = "rt",
                              .ExpiresAt = base::Time::Now().Add(std::chrono::hours(1)),
                              .AccountID = "acct-1"};
    ASSERT_TRUE(codex_store_->Save({}, c));
    codex_->SetDefault(std::string(kCodexModelsRoute),
                       StubAnswer::Body(200, R"({"models":[{"slug":"gpt-5.5","display_name":"GPT-5.5",)"
                                             R"("supported_in_api":true,"visibility":"list"}]})"));
  }

  std::unique_ptr<testsupport::CodexStub> codex_;
  std::unique_ptr<testsupport::StubServer> search_;
  // Optional because the values, the stub's URL, do not exist until SetUp has started it.
  std::optional<testsupport::ScopedEnvVar> tavily_url_, brave_url_;
  // Shared by the manager and SignIn: what SignIn saves here is what the manager finds.
  std::shared_ptr<openaicodex::KeyringStore> codex_store_ =
      std::make_shared<openaicodex::KeyringStore>(std::make_shared<platform::MemoryCredentialStore>());
  std::shared_ptr<openaicodex::Manager> manager_;
};

// Follows one record through its life: defaults, a first provider, a second that becomes current,
// then deletions down to the last one, which is kept.
TEST_F(SettingsEndpointsTest, ModelSettingsSaveReadBackAndDelete) {
  Answer fresh = Get("/api/settings/model");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  // Compares the whole section, so an added, dropped or renamed member fails here as well as a
  // changed default.
  EXPECT_EQ(fresh.json["settings"], (base::Json{{"apiKey", ""},
                                               {"apiKeyConfigured", false},
                                               {"baseUrl", ""},
                                               {"defaultModel", ""},
                                               {"defaultReasoningEffort", ""},
                                               {"maxOutputTokens", 16384},
                                               {"model", ""},
                                               {"providerName", ""},
                                               {"providers", base::Json::array()},
                                               {"temperature", 0.7}}));

  // Posted names are snake_case while the answer is camelCase. The full chat address is posted on
  // purpose: it has to come back as its base, ending in "/v1".
  Answer saved = Put("/api/settings/model", {{"provider_name", "p"},
                                             {"base_url", "http://127.0.0.1:9/v1/chat/completions"},
                                             {"api_key", "sk-test"},
                                             {"model", "m"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Searches the raw body rather than one member, so the key cannot slip out under another name.
  EXPECT_EQ(saved.body.find("sk-test"), std::string::npos);
  const base::Json& settings = saved.json["settings"];
  // A default model is written provider/model, so "p" and "m" give "p/m".
  EXPECT_EQ(settings["defaultModel"], "p/m");
  EXPECT_EQ(settings["apiKeyConfigured"], true);
  EXPECT_EQ(settings["baseUrl"], "http://127.0.0.1:9/v1");
  ASSERT_EQ(settings["providers"].size(), 1u);
  EXPECT_EQ(settings["providers"][0]["enabled"], true);
  EXPECT_EQ(settings["providers"][0]["apiKey"], "");
  EXPECT_EQ(store_->GetSettings({})->Model.APIKey, "sk-test") << "kept for the program's own use";

  Answer second = Put("/api/settings/model", {{"provider_name", "q"}, {"base_url", "http://127.0.0.1:9"},
                                              {"model", "n"}, {"models", {"n", "o"}}});
  ASSERT_EQ(second.status, 200) << second.body;
  Answer listed = Get("/api/settings/models");
  ASSERT_EQ(listed.status, 200);
  std::vector<std::string> ids;
  for (const auto& option : listed.json["models"]) ids.push_back(option["id"].get<std::string>());
  // The current default leads, then the default of the other provider, and "q/o", which is
  // nobody's default, comes last.
  EXPECT_EQ(ids, (std::vector<std::string>{"q/n", "p/m", "q/o"}));

  Answer missing = Call("DELETE", "/api/settings/model/providers/zz");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"provider \\\"zz\\\" not found\"}\n");
  // The name arrives percent-encoded and is trimmed after decoding: "%20q%20" finds "q".
  Answer deleted = Call("DELETE", "/api/settings/model/providers/%20q%20");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.json["settings"]["providerName"], "p") << "the first one left becomes current";
  EXPECT_EQ(deleted.json["settings"]["defaultModel"], "p/m");
  // Only "p" is left by now, and the last provider cannot be removed.
  Answer only = Call("DELETE", "/api/settings/model/providers/p");
  EXPECT_EQ(only.status, 400);
  EXPECT_EQ(only.Error(), "at least one provider is required");
  // A name that is blank after trimming is a bad request, not an unknown provider, hence 400 and
  // not 404.
  Answer blank = Call("DELETE", "/api/settings/model/providers/%20");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Error(), "provider name is required");

  // The JSON is well formed but "model" is a number where text is expected.
  Answer malformed = Call("PUT", "/api/settings/model", "{\"model\": 1}");
  EXPECT_EQ(malformed.status, 400);
}

TEST_F(SettingsEndpointsTest, CodexModelsPassTheSignedInAccountsList) {
  // The posted key and address are decoys: for this provider the save takes the account's backend
  // address and keeps no key.
  const base::Json codex = {{"provider_name", "openai-codex"}, {"model", "gpt-5.5"}, {"api_key", "sk-x"},
                            {"base_url", "http://elsewhere.test"}};
  Answer signed_out = Put("/api/settings/model", codex);
  EXPECT_EQ(signed_out.status, 400);
  EXPECT_EQ(signed_out.Error(), "请先登录 ChatGPT，再保存 Codex 模型");
  EXPECT_EQ(Get("/api/settings/model").json["settings"]["providers"], base::Json::array()) << "nothing changed";

  SignIn();
  base::Json outside = codex;
  // Being signed in is not enough. The model must also be in the account's list, which holds
  // gpt-5.5 and not "x".
  outside["model"] = "x";
  Answer refused = Put("/api/settings/model", outside);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Error(), "Codex 模型 x 不在当前账号的可用目录中");

  Answer saved = Put("/api/settings/model", codex);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const base::Json& provider = saved.json["settings"]["providers"][0];
  EXPECT_EQ(provider["authType"], "chatgpt_oauth");
  EXPECT_EQ(provider["baseUrl"], codex_->BackendURL());
  EXPECT_EQ(provider["apiKeyConfigured"], false);
  // Reads the store as well, since the answer blanks keys anyway and would not show one that was
  // kept.
  EXPECT_EQ(store_->GetSettings({})->Model.Providers.at(0).APIKey, "");
}

TEST_F(SettingsEndpointsTest, ChatGPTAccountEndpoints) {
  // The sign-in starts by asking the stub for a device code, so the answer has to be in place
  // before the login is posted.
  codex_->SetDefault("POST /api/accounts/deviceauth/usercode",
                     testsupport::CodexStub::DeviceCodeAnswer("dev-1", "ABCD-EFGH", "60"));
  Answer login = Post("/api/settings/openai-codex/login", {{"method", "device_code"}});
  // 202 rather than 200: the sign-in has started and is still pending, and the client follows it
  // by its ID.
  ASSERT_EQ(login.status, 202) << login.body;
  EXPECT_EQ(login.json["login"]["method"], "device_code");
  EXPECT_EQ(login.json["login"]["state"], "pending");
  EXPECT_EQ(login.json["login"]["userCode"], "ABCD-EFGH");
  EXPECT_FALSE(login.json["login"]["verificationUrl"].get<std::string>().empty());
  // The blank before the ID checks that the path part is trimmed before the lookup.
  Answer followed = Get("/api/settings/openai-codex/login/%20" + login.json["login"]["id"].get<std::string>());
  EXPECT_EQ(followed.status, 200) << followed.body;

  // No body at all is refused as a malformed request, whereas an unknown method in a valid body
  // gets its own text below.
  Answer empty = Call("POST", "/api/settings/openai-codex/login");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.Error(), "登录请求格式不正确");
  Answer unknown_method = Post("/api/settings/openai-codex/login", {{"method", "fax"}});
  EXPECT_EQ(unknown_method.status, 400);
  EXPECT_EQ(unknown_method.Error(), "不支持的 ChatGPT 登录方式。");
  Answer unknown = Get("/api/settings/openai-codex/login/nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Error(), "没有找到这次登录任务");

  Answer models = Get("/api/settings/openai-codex/models");
  // Nobody is signed in yet, and still the listing answers 200: four models with a warning that
  // says why they are not the account's own.
  ASSERT_EQ(models.status, 200) << models.body;
  EXPECT_EQ(models.json["models"].size(), 4u);
  EXPECT_EQ(models.json["warning"], "openai codex credential not found");

  SignIn();
  EXPECT_EQ(Get("/api/settings/openai-codex/status").json["status"]["authenticated"], true);
  Answer signed_in = Get("/api/settings/openai-codex/models");
  // With a credential the account's own list replaces those four, and the warning goes.
  EXPECT_EQ(signed_in.json["models"].size(), 1u);
  EXPECT_FALSE(signed_in.json.contains("warning"));
  Answer out = Post("/api/settings/openai-codex/logout", base::Json::object());
  ASSERT_EQ(out.status, 200) << out.body;
  EXPECT_EQ(out.json["status"]["authenticated"], false);
  // Signing out also drops the sign-in begun earlier: its ID answered 200 above and is now
  // unknown.
  EXPECT_EQ(Get("/api/settings/openai-codex/login/" + login.json["login"]["id"].get<std::string>()).status, 404);
}

TEST_F(SettingsEndpointsTest, WithoutTheAccountTheEndpointsSayTheEnvironmentCannot) {
  // Serves again with empty options in place of the manager SetUp passed, which leaves the group
  // without an account.
  ASSERT_NO_FATAL_FAILURE(Serve({}));
  EXPECT_EQ(Get("/api/settings/openai-codex/status").json["status"]["available"], false);
  Answer login = Post("/api/settings/openai-codex/login", {{"method", "browser"}});
  EXPECT_EQ(login.status, 503);
  EXPECT_EQ(login.Error(), "当前环境无法使用 ChatGPT 登录");
  // Starting a sign-in, listing and saving each have a text of their own for the missing account,
  // while the status simply reports it as unavailable.
  EXPECT_EQ(Get("/api/settings/openai-codex/models").Error(), "当前环境无法使用 Codex 模型");
  Answer save = Put("/api/settings/model", {{"provider_name", "openai-codex"}, {"model", "gpt-5.5"}});
  EXPECT_EQ(save.status, 400);
  EXPECT_EQ(save.Error(), "当前环境无法使用 ChatGPT 订阅模型");
}

TEST_F(SettingsEndpointsTest, FetchingModelsSendsTheStoredKeyWhenNoneIsTyped) {
  auto model = testsupport::OpenAIServer::Start();
  ASSERT_TRUE(model);
  // A loopback address is asked the way a local Ollama server is.
  (*model)->Route("GET /api/tags", [](httpserver::Request&, httpserver::ResponseWriter& w) {
    (void)w.Write(R"({"models":[{"name":"m1"},{"name":" m2 "}]})");
  });
  // This save plants the key and the address that the next request relies on.
  ASSERT_EQ(Put("/api/settings/model", {{"provider_name", "p"}, {"base_url", (*model)->BaseURL()},
                                        {"api_key", "sk-stored"}, {"model", "m1"}})
                .status,
            200);
  // Leaves out api_key, so the key stored for "p" has to be used.
  Answer fetched = Post("/api/settings/models/fetch", {{"provider_name", "p"}, {"base_url", (*model)->BaseURL()}});
  ASSERT_EQ(fetched.status, 200) << fetched.body;
  EXPECT_EQ(fetched.json["models"].size(), 2u);
  // " m2 " from the provider becomes "m2": the listed names are trimmed.
  EXPECT_EQ(fetched.json["models"][1]["id"], "m2");
  // Exactly one request also shows that the save itself asked the provider nothing. It is fatal
  // because the next line indexes the list.
  ASSERT_EQ((*model)->RequestCount(), 1u);
  EXPECT_EQ((*model)->Requests()[0].Header("Authorization"), "Bearer sk-stored");

  // With no provider name the models are filed under "custom", and the typed key is sent as it is.
  Answer blank_name = Post("/api/settings/models/fetch", {{"base_url", (*model)->BaseURL()}, {"api_key", "sk-typed"}});
  EXPECT_EQ(blank_name.json["models"][0]["providerName"], "custom");
  EXPECT_EQ((*model)->Requests()[1].Header("Authorization"), "Bearer sk-typed");
  EXPECT_EQ(Post("/api/settings/models/fetch", {{"provider_name", "p"}}).Error(), "base_url is required");
}

// A provider that never answers: the fetch gives up after its 15 s.
TEST_F(SettingsEndpointsTest, AFetchThatGetsNoAnswerFailsAfterFifteenSeconds) {
  auto silent = testsupport::StubServer::Start();
  ASSERT_TRUE(silent);
  (*silent)->SetDefault("GET /api/tags", StubAnswer::StallBeforeHeaders());
  // A raw connection lets the test set its own limit of 30 s for the answer, well above the 15 s
  // the fetch may take.
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn);
  // The address ends in "/v1" but the stall is set on "/api/tags", the path a loopback provider is
  // asked at.
  const std::string body = base::EncodeJson(base::Json{{"base_url", (*silent)->URL("/v1")}});
  ASSERT_TRUE(conn->SendRequest("POST", "/api/settings/models/fetch", {{"Content-Type", "application/json"}}, body));
  const auto started = std::chrono::steady_clock::now();
  auto fetched = conn->ReadResponse(false, 30s);
  // Taken before the stalled request is released, so the time measured is the fetch's own wait.
  const auto waited = std::chrono::steady_clock::now() - started;
  (*silent)->ReleaseStalls();
  ASSERT_TRUE(fetched) << fetched.error().Text();
  EXPECT_EQ(fetched->status, 400);
  // rfind from position 0 is a prefix test: the start of the message is fixed and the rest may
  // vary.
  EXPECT_EQ(fetched->body.rfind("{\"error\":\"fetch models from ", 0), 0u) << fetched->body;
  // Asks for 14 s, not 15, which leaves a second of slack for timing.
  EXPECT_GE(waited, 14s);
}

TEST_F(SettingsEndpointsTest, SpeechSettings) {
  Answer transcription = Get("/api/settings/transcription");
  EXPECT_EQ(transcription.json["settings"], (base::Json{{"apiKey", ""},
                                                       {"apiKeyConfigured", false},
                                                       {"endpoint", ""},
                                                       {"model", "paraformer-realtime-v2"},
                                                       {"workspaceId", ""}}));
  Answer speech = Get("/api/settings/speech");
  const base::Json& fresh = speech.json["settings"];
  EXPECT_EQ(fresh["model"], "qwen3-tts-flash");
  EXPECT_EQ(fresh["voice"], "Cherry");
  EXPECT_EQ(fresh["language"], "Chinese");
  EXPECT_EQ(fresh["enabled"], true);
  EXPECT_EQ(fresh["playbackMode"], "queue");
  EXPECT_EQ(fresh["voiceInputMode"], "manual");
  EXPECT_EQ(fresh["voiceSendMode"], "queue");
  // Seven members are checked by value above; the count notices when one of the other five is lost
  // or a new one appears.
  EXPECT_EQ(fresh.size(), 12u);

  // Each field covers one kind of input: " sk-tts " and " always_on " are trimmed, "Interrupt" is
  // not taken and comes back as "queue", and the blank voice falls back to "Cherry".
  Answer saved = Put("/api/settings/speech", {{"api_key", " sk-tts "}, {"playback_mode", "Interrupt"},
                                              {"voice_input_mode", " always_on "}, {"voice", " "}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["settings"]["enabled"], false) << "absent means off";
  EXPECT_EQ(saved.json["settings"]["playbackMode"], "queue");
  EXPECT_EQ(saved.json["settings"]["voiceInputMode"], "always_on");
  EXPECT_EQ(saved.json["settings"]["voice"], "Cherry");
  EXPECT_EQ(saved.json["settings"]["apiKey"], "");
  EXPECT_EQ(saved.json["settings"]["apiKeyConfigured"], true);
  // Sends no key, as a screen would that was shown an empty one. Without the keep rule such a save
  // would wipe the stored key.
  Answer kept = Put("/api/settings/speech", {{"enabled", true}});
  EXPECT_EQ(kept.json["settings"]["apiKeyConfigured"], true) << "a blank key keeps the stored one";
  EXPECT_EQ(store_->GetSettings({})->TextToSpeech.APIKey, "sk-tts");

  Answer recognition = Put("/api/settings/transcription", {{"api_key", "sk-asr"}, {"model", " "}});
  EXPECT_EQ(recognition.json["settings"]["model"], "paraformer-realtime-v2");
  EXPECT_EQ(recognition.json["settings"]["apiKeyConfigured"], true);
  EXPECT_EQ(recognition.body.find("sk-asr"), std::string::npos);
}

TEST_F(SettingsEndpointsTest, ProxySettingsAreStoredTrimmed) {
  // Blank entries of no_proxy are dropped, not stored as empty hosts: three posted entries leave
  // one.
  Answer saved = Put("/api/settings/proxy", {{"http", " http://127.0.0.1:3128 "}, {"no_proxy", {"", "localhost", " "}}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.body, "{\"settings\":{\"http\":\"http://127.0.0.1:3128\",\"https\":\"\",\"noProxy\":[\"localhost\"]}}\n");
  EXPECT_EQ(Get("/api/settings/proxy").json, saved.json);
}

TEST_F(SettingsEndpointsTest, WebSearchSaveTestAndReveal) {
  Answer fresh = Get("/api/settings/web-search");
  EXPECT_EQ(fresh.body, "{\"settings\":{\"maxResults\":5,\"provider\":\"tavily\",\"providers\":{\"brave\":"
                        "{\"apiKeyConfigured\":false},\"tavily\":{\"apiKeyConfigured\":false,\"searchDepth\":\"basic\"}}}}\n");
  // Refused before any search is sent: the request count of one further down would otherwise be
  // two.
  Answer no_key = Post("/api/settings/web-search/test", base::Json::object());
  EXPECT_EQ(no_key.status, 400);
  EXPECT_EQ(no_key.Error(), "请先在“设置 → 公司网络 → 联网搜索”中配置搜索服务。");

  Answer bing = Put("/api/settings/web-search", {{"provider", "bing"}});
  EXPECT_EQ(bing.status, 400);
  EXPECT_EQ(bing.Error(), "暂不支持该搜索服务");
  // One value below and one above the accepted range; both come back as 5, the default.
  for (int count : {0, 11}) {
    Answer saved = Put("/api/settings/web-search",
                       {{"provider", " Brave "}, {"maxResults", count},
                        {"providers", {{"brave", {{"apiKey", "bk-1"}, {"searchDepth", "advanced"}}}}}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["settings"]["provider"], "brave");
    EXPECT_EQ(saved.json["settings"]["maxResults"], 5);
    // The posted searchDepth is gone: it is a setting of tavily, not of brave.
    EXPECT_EQ(saved.json["settings"]["providers"]["brave"], (base::Json{{"apiKeyConfigured", true}}));
    // The closing quote is part of the search text, so "apiKeyConfigured" does not match while a
    // member named "apiKey" would.
    EXPECT_EQ(saved.body.find("apiKey\""), std::string::npos) << saved.body;
  }
  EXPECT_EQ(Get("/api/settings/web-search").body.find("apiKey\""), std::string::npos);

  search_->Enqueue(std::string(testsupport::kBraveSearchRoute), StubAnswer::Body(401, "{}"));
  // A key typed on the screen can be tried before it is saved. The service's 401 is answered as
  // 502, since it is the search service that refused and not this API.
  Answer refused = Post("/api/settings/web-search/test", {{"apiKey", "bk-posted"}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.Error(), "搜索服务 API Key 无效，请检查联网搜索设置。");
  ASSERT_EQ(search_->Requests().size(), 1u);
  EXPECT_EQ(search_->Requests()[0].Header("X-Subscription-Token"), "bk-posted");
  search_->Enqueue(std::string(testsupport::kBraveSearchRoute),
                   testsupport::BraveSearchAnswer({{"OpenAI", "https://openai.com", "", ""}}));
  Answer probe = Post("/api/settings/web-search/test", base::Json::object());
  EXPECT_EQ(probe.body, "{\"ok\":true,\"resultCount\":1}\n");
  // The key posted with the earlier probe was used for that probe alone, so an empty body goes
  // back to the saved one.
  EXPECT_EQ(search_->Requests()[1].Header("X-Subscription-Token"), "bk-1") << "the stored key";

  // The page's own origin and the desktop shell's pages, where the desktop window shows the settings.
  for (const std::string& origin : {std::string(), "http://" + http_->Addr(), std::string("velmar://localhost"),
                                    std::string("http://velmar.localhost"), std::string("https://velmar.localhost")}) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    // An empty entry means that no Origin header is sent at all, which differs from sending an
    // empty one.
    if (!origin.empty()) headers.emplace_back("Origin", origin);
    Answer revealed = Call("POST", "/api/settings/web-search/reveal", "{\"provider\":\"brave\"}", headers);
    EXPECT_EQ(revealed.body, "{\"apiKey\":\"bk-1\"}\n") << origin << ": a posted key never replaced the stored one";
  }
  // The scheme matches the desktop shell's but the host does not, so a check of the scheme alone
  // would let this through.
  Answer other_scheme = Call("POST", "/api/settings/web-search/reveal", "{\"provider\":\"brave\"}",
                             {{"Content-Type", "application/json"}, {"Origin", "velmar://evil.example"}});
  EXPECT_EQ(other_scheme.status, 403);
  EXPECT_EQ(other_scheme.Error(), "origin not allowed") << "refused before the handler, by the API's own layer";
  Answer bad = Call("POST", "/api/settings/web-search/reveal", "{\"provider\":\"bing\"}",
                    {{"Content-Type", "application/json"}});
  EXPECT_EQ(bad.Error(), "暂不支持该搜索服务");
}

// The reveal trusts no caller on another machine, even one that sends no Origin.
TEST_F(SettingsEndpointsTest, TheRevealRefusesAPeerOnAnotherMachine) {
  // Calls the routes directly, because a connection over the loopback socket cannot carry another
  // machine's address.
  auto routes = server_->Routes();
  ASSERT_TRUE(routes);
  // The second row differs from the first in the peer address alone and is refused, so a loopback
  // Host header does not earn access. The third does the same over IPv6.
  for (const auto& [remote, host, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {"127.0.0.1:5000", "127.0.0.1:8765", 200},
           {"192.168.1.20:5000", "127.0.0.1:8765", 403},
           {"[::1]:5000", "localhost:8765", 200}}) {
    SCOPED_TRACE(remote);
    auto request = httpserver::Request::New("POST", "/api/settings/web-search/reveal");
    ASSERT_TRUE(request);
    request->SetRemoteAddr(remote);
    request->Headers().Set("Host", host);
    request->Headers().Set("Content-Type", "application/json");
    // This test saves no key, so 200 here speaks of access and not of a key being found.
    request->SetBody("{\"provider\":\"tavily\"}");
    testsupport::ResponseRecorder w;
    (*routes)(*request, w);
    EXPECT_EQ(w.Code(), status) << w.Body();
  }
}

}  // namespace
}  // namespace velmar::api::settings
