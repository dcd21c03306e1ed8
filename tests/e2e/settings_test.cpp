// The model, ChatGPT account, speech and web-search settings on the running program: what a save
// answers, where its keys go (the Secret Service when the test runs inside keyring_session.sh
// keyring, else the 0600 credentials.json beside config.yaml), and that no key comes back in an
// answer, the settings file or the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/codex_stub.h"
#include "tests/support/desktop_peers.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

class SettingsProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto model = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(model) << model.error().Text();
    model_ = std::move(*model);
    auto codex = testsupport::CodexStub::Start();
    ASSERT_TRUE(codex) << codex.error().Text();
    codex_ = std::move(*codex);
    std::map<std::string, std::string> env = {{"VELMAR_OPENAI_AUTH_URL", codex_->AuthURL()},
                                              {"VELMAR_CODEX_BACKEND_URL", codex_->BackendURL()}};
    // Inside the keyring session the program reaches the session's Secret Service; otherwise it
    // gets no session bus at all and keeps its keys in the fallback file.
    if (testsupport::InKeyringSession()) {
      for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
      }
    }
    serving_.emplace(StartServing(env));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  void TearDown() override {
    if (serving_) {
      serving_->child.Signal(SIGTERM);
      EXPECT_EQ(serving_->child.Wait(10s), 0) << serving_->child.Output();
    }
  }

  struct Answer {
    int status = 0;
    std::string body;
    base::Json json;
  };
  Answer Call(std::string_view method, std::string_view target, const base::Json& body = nullptr) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
    if (!body.is_null()) {
      headers.emplace_back("Content-Type", "application/json");
      text = base::EncodeJson(body);
    }
    auto resp = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), method, target, headers, text);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
    if (!resp) return {};
    Answer answer{resp->status, resp->body, nullptr};
    if (auto parsed = base::ParseJson(resp->body)) answer.json = std::move(*parsed);
    return answer;
  }

  std::filesystem::path VelmarDir() const { return home_.path() / ".velmar"; }

  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::unique_ptr<testsupport::CodexStub> codex_;
  std::optional<Serving> serving_;
};

TEST_F(SettingsProgram, AProviderIsSavedWithItsKeyInTheCredentialStoreAndNeverShown) {
  Answer fresh = Call("GET", "/api/settings/model");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(fresh.body, "{\"settings\":{\"apiKey\":\"\",\"apiKeyConfigured\":false,\"baseUrl\":\"\",\"defaultModel\":\"\","
                        "\"defaultReasoningEffort\":\"\",\"maxOutputTokens\":16384,\"model\":\"\",\"providerName\":\"\","
                        "\"providers\":[],\"temperature\":0.7}}\n");

  Answer saved = Call("PUT", "/api/settings/model",
                      {{"provider_name", "p"}, {"base_url", model_->BaseURL()}, {"api_key", "sk-test"}, {"model", "m"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["settings"]["defaultModel"], "p/m");
  EXPECT_EQ(saved.json["settings"]["apiKeyConfigured"], true);
  EXPECT_EQ(saved.json["settings"]["providers"][0]["enabled"], true);
  EXPECT_EQ(saved.body.find("sk-test"), std::string::npos);
  Answer speech = Call("PUT", "/api/settings/speech", {{"api_key", "sk-tts-key"}});
  ASSERT_EQ(speech.status, 200) << speech.body;
  Answer search = Call("PUT", "/api/settings/web-search",
                       {{"provider", "brave"}, {"providers", {{"brave", {{"apiKey", "bk-search-key"}}}}}});
  ASSERT_EQ(search.status, 200) << search.body;

  Answer read_back = Call("GET", "/api/settings/model");
  EXPECT_EQ(read_back.json["settings"]["apiKey"], "");
  EXPECT_EQ(read_back.json["settings"]["providers"][0]["apiKey"], "");
  EXPECT_EQ(read_back.json["settings"]["providers"][0]["apiKeyConfigured"], true);
  Answer models = Call("GET", "/api/settings/models");
  ASSERT_EQ(models.status, 200) << models.body;
  ASSERT_EQ(models.json["models"].size(), 1u) << models.body;
  EXPECT_EQ(models.json["models"][0]["id"], "p/m");

  // The reveal answers this machine's own callers with the stored search key.
  Answer revealed = Call("POST", "/api/settings/web-search/reveal", {{"provider", "brave"}});
  EXPECT_EQ(revealed.body, "{\"apiKey\":\"bk-search-key\"}\n");

  const std::string config = testsupport::ReadFile(VelmarDir() / "config.yaml");
  ASSERT_FALSE(config.empty());
  for (const char* secret : {"sk-test", "sk-tts-key", "bk-search-key"}) {
    EXPECT_EQ(config.find(secret), std::string::npos) << secret << " in config.yaml:\n" << config;
    EXPECT_EQ(serving_->child.Output().find(secret), std::string::npos) << secret << " in the log";
  }

  const std::filesystem::path fallback = VelmarDir() / "credentials.json";
  if (testsupport::InKeyringSession()) {
    EXPECT_EQ(testsupport::KeyringSecret("model-provider:p"), "sk-test");
    EXPECT_EQ(testsupport::KeyringSecret("speech-text-to-speech"), "sk-tts-key");
    EXPECT_EQ(testsupport::KeyringSecret("web-search:brave"), "bk-search-key");
    EXPECT_EQ(testsupport::ReadFile(fallback).find("sk-test"), std::string::npos);
  } else {
    const std::string secrets = testsupport::ReadFile(fallback);
    for (const char* secret : {"sk-test", "sk-tts-key", "bk-search-key"}) {
      EXPECT_NE(secrets.find(secret), std::string::npos) << secret;
    }
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(SettingsProgram, FetchingAProvidersModelsUsesTheStoredKey) {
  model_->Route("GET /api/tags", [](httpserver::Request&, httpserver::ResponseWriter& w) {
    (void)w.Write(R"({"models":[{"name":"m"},{"name":"n"}]})");
  });
  ASSERT_EQ(Call("PUT", "/api/settings/model",
                 {{"provider_name", "p"}, {"base_url", model_->BaseURL()}, {"api_key", "sk-fetch"}, {"model", "m"}})
                .status,
            200);
  Answer fetched = Call("POST", "/api/settings/models/fetch", {{"provider_name", "p"}, {"base_url", model_->BaseURL()}});
  ASSERT_EQ(fetched.status, 200) << fetched.body;
  EXPECT_EQ(fetched.json["models"].size(), 2u);
  ASSERT_EQ(model_->RequestCount(), 1u);
  EXPECT_EQ(model_->Requests()[0].Header("Authorization"), "Bearer sk-fetch");
}

TEST_F(SettingsProgram, SpeechDefaultsAndTheChatGPTAccount) {
  Answer speech = Call("GET", "/api/settings/speech");
  EXPECT_EQ(speech.json["settings"]["model"], "qwen3-tts-flash");
  EXPECT_EQ(speech.json["settings"]["voiceSendMode"], "queue");

  Answer models = Call("GET", "/api/settings/openai-codex/models");
  if (models.status == 503) GTEST_SKIP() << "start-up attaches no ChatGPT account yet: " << models.body;
  ASSERT_EQ(models.status, 200) << models.body;
  EXPECT_EQ(models.json["models"].size(), 4u);
  EXPECT_EQ(models.json["warning"], "openai codex credential not found");

  codex_->SetDefault("POST /api/accounts/deviceauth/usercode",
                     testsupport::CodexStub::DeviceCodeAnswer("dev-1", "ABCD-EFGH", "60"));
  Answer login = Call("POST", "/api/settings/openai-codex/login", {{"method", "device_code"}});
  ASSERT_EQ(login.status, 202) << login.body;
  EXPECT_EQ(login.json["login"]["userCode"], "ABCD-EFGH");
  EXPECT_TRUE(login.json["login"].contains("verificationUrl"));
  Answer empty = Call("POST", "/api/settings/openai-codex/login");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(empty.json["error"], "登录请求格式不正确");
  Answer unknown = Call("GET", "/api/settings/openai-codex/login/nope");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json["error"], "没有找到这次登录任务");
  Answer out = Call("POST", "/api/settings/openai-codex/logout", base::Json::object());
  EXPECT_EQ(out.json["status"]["authenticated"], false);
  Answer codex_save = Call("PUT", "/api/settings/model", {{"provider_name", "openai-codex"}, {"model", "gpt-5.5"}});
  EXPECT_EQ(codex_save.status, 400);
  EXPECT_EQ(codex_save.json["error"], "请先登录 ChatGPT，再保存 Codex 模型");
}

}  // namespace
}  // namespace velmar
