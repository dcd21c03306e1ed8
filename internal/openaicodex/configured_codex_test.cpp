// The Manager plugged into the configured model client, as start-up wires it: the provider
// "openai-codex" of the settings, the observed stream around it, and the HTTP client factory that
// follows the proxy settings.

#include "internal/llm/configured/client.h"
#include "internal/observability/memory_service.h"
#include "internal/openaicodex/client_factory.h"
#include "internal/openaicodex/manager_test_util.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/memory_settings.h"
#include "tests/support/tinyproxy.h"

namespace velmar::openaicodex::testing {
namespace {

class ConfiguredCodexTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    settings_.Update([](domain::Settings& s) {
      s.Model.DefaultModel = "openai-codex/gpt-5.4";
      s.Model.Providers = {{.Name = "openai-codex", .AuthType = "chatgpt_oauth"}};
    });
  }

  std::shared_ptr<Manager> MakeWired() {
    ManagerOptions o = Options();
    o.ClientFactory =
        ProxySettingsClientFactory([this](const base::Context& ctx) -> base::Result<domain::ProxySettings> {
          VELMAR_ASSIGN_OR_RETURN(domain::Settings s, settings_.GetSettings(ctx));
          return s.Proxy;
        });
    return Make(o);
  }

  llm::configured::Client Configured(std::shared_ptr<Manager> m) {
    llm::configured::Options o;
    o.Store = &settings_;
    o.OpenAICodex = std::move(m);
    o.Observer = &spans_;
    o.Logger = logging::NewLogger("debug", "text", sink_);
    return llm::configured::Client(std::move(o));
  }

  testsupport::MemorySettings settings_;
  observability::MemoryService spans_;
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
};

TEST_F(ConfiguredCodexTest, TheConfiguredClientStreamsThroughTheManager) {
  auto m = MakeWired();
  const Credential c = Seed(10h);
  stub_->Enqueue(
      std::string(kResponsesRoute),
      StubAnswer::Events(
          {R"({"type":"response.output_text.delta","delta":"Hello"})",
           R"({"type":"response.output_item.done","output_index":0,"item":{"type":"reasoning","id":"rs_x"}})",
           R"({"type":"response.completed","response":{"model":"gpt-5.4","usage":{"input_tokens":9,"output_tokens":2}}})"}));
  llm::configured::Client client = Configured(m);
  llm::Request req;
  req.Model = "openai-codex/gpt-5.4";
  req.Messages = {{.Role = "user", .Content = {{.Type = "text", .Text = "hi"}}}};
  auto stream = client.Stream(base::Context::Background(), req);
  ASSERT_TRUE(stream) << stream.error().Text();
  std::vector<llm::Chunk> chunks;
  for (;;) {
    auto got = (*stream)->Recv();
    if (!got) {
      EXPECT_TRUE(got.error().Is(llm::kEndOfStream)) << got.error().Text();
      break;
    }
    chunks.push_back(*got);
  }
  ASSERT_TRUE((*stream)->Close());
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].Text, "Hello");
  EXPECT_EQ(chunks[1].Type, "done");
  EXPECT_EQ(chunks[1].Metadata.at("openai_codex_reasoning_items"), R"([{"type":"reasoning","id":"rs_x"}])");
  EXPECT_EQ(stub_->Requests(kResponsesRoute).at(0).JsonBody()["model"], "gpt-5.4");  // the bare model ID
  // The access token appears in no log line.
  EXPECT_NE(sink_->Text().find("模型流已创建"), std::string::npos) << sink_->Text();
  EXPECT_EQ(sink_->Text().find(c.AccessToken), std::string::npos);
}

TEST_F(ConfiguredCodexTest, NotSignedInIsTheSignInRequiredErrorAndNoTokenIsLogged) {
  llm::configured::Client client = Configured(MakeWired());
  auto stream = client.Stream(base::Context::Background(), {.Model = "openai-codex/gpt-5.4"});
  ASSERT_FALSE(stream);
  EXPECT_EQ(Code(stream.error()), "login_required");
  EXPECT_NE(sink_->Text().find("请先在模型设置中登录 ChatGPT。"), std::string::npos) << sink_->Text();
}

TEST_F(ConfiguredCodexTest, EveryRequestFollowsTheCurrentProxySettings) {
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  auto m = MakeWired();
  Seed(-1s);  // the refresh goes out too
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "rt"));
  stub_->SetDefault(std::string(kModelsRoute),
                    StubAnswer::Body(200, R"({"models":[{"slug":"gpt-5.4","supported_in_api":true}]})"));

  ASSERT_FALSE(m->Models({}).Error);  // direct
  settings_.Update([&](domain::Settings& s) { s.Proxy.HTTP = (*proxy)->URL(); });
  ASSERT_FALSE(m->Models({}).Error);  // the next request already uses the proxy

  auto token = stub_->Requests(kTokenRoute);
  auto models = stub_->Requests(kModelsRoute);
  ASSERT_EQ(token.size(), 1u);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_FALSE(token[0].HasHeader("Via"));
  EXPECT_FALSE(models[0].HasHeader("Via"));
  EXPECT_NE(models[1].Header("Via").find("tinyproxy"), std::string::npos);
}

TEST(ProxySettingsClientFactory, UnreadableSettingsGiveTheDefaultClient) {
  HTTPClientFactory f =
      ProxySettingsClientFactory([](const base::Context&) -> base::Result<domain::ProxySettings> {
        return base::Fail("settings locked");
      });
  EXPECT_EQ(f(base::Context::Background()), httpclient::DefaultClient());
  HTTPClientFactory g =
      ProxySettingsClientFactory([](const base::Context&) -> base::Result<domain::ProxySettings> {
        return domain::ProxySettings{.HTTP = "http://127.0.0.1:3128"};
      });
  auto client = g(base::Context::Background());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Options().proxy.http, "http://127.0.0.1:3128");
  EXPECT_EQ(client->Options().timeout.count(), 0);
}

}  // namespace
}  // namespace velmar::openaicodex::testing
