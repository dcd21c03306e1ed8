/*
 * Runs the configured client end to end against a scripted local server and compares what the
 * caller, the server, the spans and the log each saw. The fixture fills the settings with the
 * server's URL, Make builds a client that borrows the fixture's settings and spans, and Ask builds
 * the request. A test queues its script before it calls Stream, because the provider is contacted
 * while the stream is being opened. Spans and recorded requests are read after the stream has been
 * drained or has failed, and they accumulate over the calls of one test.
 */
#include "internal/llm/configured/client.h"

#include <gtest/gtest.h>

#include <future>

#include "internal/llm/stream_test_util.h"
#include "internal/observability/memory_service.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/memory_settings.h"
#include "tests/support/openai_server.h"
#include "tests/support/tinyproxy.h"

namespace velmar::llm::configured {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;
using testsupport::OpenAIServer;

constexpr const char* kSecret = "sk-local-secret-9f8e7d";

// Clients hold plain pointers to settings_ and spans_, so none may outlive the fixture. Each test
// gets a fresh fixture, and so starts with no spans, requests or log text.
class ConfiguredClientTest : public ::testing::Test {
 protected:
  // The server starts first because its URL goes into the settings. A failed ASSERT here keeps the
  // test body from running, so the tests can use server_ without checking it.
  void SetUp() override {
    auto server = OpenAIServer::Start();
    ASSERT_TRUE(server) << server.error().Text();
    server_ = std::move(*server);
    // Each provider leads to a different outcome: "local" has its own key, "keyless" relies on the
    // environment or the loopback placeholder, and "remote" has a host that IsLocalBaseURL does
    // not list, so it gets no placeholder. Only "vision" is declared multimodal; "chat" is not
    // listed and therefore counts as text.
    settings_.Update([this](domain::Settings& s) {
      s.Model.DefaultModel = "local/chat";
      s.Model.Providers = {
          {.Name = "local",
           .BaseURL = server_->BaseURL(),
           .APIKey = kSecret,
           .ModelTypes = {{"vision", "multimodal"}}},
          {.Name = "keyless", .BaseURL = server_->BaseURL()},
          {.Name = "remote", .BaseURL = "http://127.0.0.2:9/v1"},
          {.Name = "openai-codex", .AuthType = "chatgpt_oauth"},
      };
    });
  }

  // The environment is empty unless a test passes one, so keys set on the developer's machine
  // cannot change a result. Clients made in one test share its settings, spans and log sink.
  Client Make(std::map<std::string, std::string> env = {}, std::shared_ptr<llm::Client> codex = nullptr) {
    Options o;
    o.Store = &settings_;
    o.OpenAICodex = std::move(codex);
    o.Observer = &spans_;
    // The lookup owns its map, since the argument is gone once Make returns. An absent name gives
    // nullopt, while a variable set to "" gives an empty string.
    o.Env = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.Logger = logging::NewLogger("debug", "text", sink_);
    return Client(std::move(o));
  }

  // An empty model asks for the default model of the settings. The image is in every request, so
  // each call also exercises the choice between sending it and replacing it with a note.
  static Request Ask(std::string model, std::string effort = "") {
    Request r;
    r.Model = std::move(model);
    r.ReasoningEffort = std::move(effort);
    r.Messages = {{.Role = "user",
                   .Content = {{.Type = "text", .Text = "what is this?"},
                               {.Type = "image_url", .ImageURL = "data:image/png;base64,AAAA"}}}};
    return r;
  }

  static std::vector<std::string> Drain(llm::Stream& s) { return llm::testing::Drain(s); }

  std::unique_ptr<OpenAIServer> server_;
  testsupport::MemorySettings settings_;
  observability::MemoryService spans_;
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
};

TEST_F(ConfiguredClientTest, ExactlyOneDoneWithTheUsageOfTheWholeCall) {
  OpenAIScript s;
  // The usage comes after the finish reason, as its own event, so a client that ended the stream
  // at "stop" would miss the counts.
  s.Text("It is ")
      .Text("a cat.")
      .Finish("stop")
      .Usage(R"({"prompt_tokens":12,"completion_tokens":4,"prompt_tokens_details":{"cached_tokens":8}})")
      .Done();
  server_->Enqueue(s);
  Client client = Make();
  auto stream = client.Stream(base::Context::Background(), Ask(""));
  ASSERT_TRUE(stream) << stream.error().Text();
  // The two text pieces stay separate, and the single "done" chunk comes last with the counts: the
  // nested cached_tokens of 8 becomes cache_read_input_tokens, beside 12 prompt and 4 completion
  // tokens.
  EXPECT_EQ(
      Drain(**stream),
      (std::vector<std::string>{
          R"({"type":"text","text":"It is "})", R"({"type":"text","text":"a cat."})",
          R"({"type":"done","usage":{"cache_read_input_tokens":8,"completion_tokens":4,"prompt_tokens":12}})",
          "EOF"}));
  ASSERT_TRUE((*stream)->Close());

  auto spans = spans_.Spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status, "succeeded");
  ASSERT_TRUE(spans[0].usage);
  EXPECT_EQ(spans[0].usage->InputTokens, 12);
  EXPECT_EQ(spans[0].usage->CacheReadTokens, 8);
  EXPECT_EQ(spans[0].attributes.at("gen_ai.provider.name"), "local");
  // The span keeps what the caller asked for, here an empty name, while the provider name above it
  // is the resolved one.
  EXPECT_EQ(spans[0].attributes.at("velmar.requested_model"), "");
  EXPECT_EQ(spans[0].attributes.at("velmar.transport_attempts"), 1);

  const std::string log = sink_->Text();
  EXPECT_NE(log.find("msg=模型流已创建 component=llm provider=local model=chat base_url_host=127.0.0.1 "
                     "messages=1 tools=0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("trace_id="), std::string::npos);
  EXPECT_EQ(log.find(kSecret), std::string::npos);  // never the key
}

TEST_F(ConfiguredClientTest, TheRequestIsAdaptedToTheModel) {
  server_->SetFallback(OpenAIScript::TextAnswer("ok"));
  Client client = Make();
  // The same question and effort go to both models, so differences between the two recorded
  // requests come from the adaptation alone. The requests are recorded in call order: index 0 is
  // "chat", index 1 is "vision".
  for (const char* model : {"local/chat", "local/vision"}) {
    auto stream = client.Stream(base::Context::Background(), Ask(model, "high"));
    ASSERT_TRUE(stream) << stream.error().Text();
    (void)Drain(**stream);
  }
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), std::string("Bearer ") + kSecret);
  // Text-only: the image becomes a note; only the model ID goes out; the effort is dropped.
  EXPECT_EQ(
      reqs[0].body,
      R"({"model":"chat","stream":true,"stream_options":{"include_usage":true},"messages":[{"role":"user",)"
      R"("content":"what is this?（该消息包含 1 张图片；当前模型类型设置为文本，图片未发送。）"}]})");
  // Ask puts the image second, so part 1 of the content must still be an image for the multimodal
  // model.
  EXPECT_EQ(reqs[1].JsonBody()["messages"][0]["content"][1]["type"], "image_url");
  EXPECT_NE(sink_->Text().find("reasoning_effort=\"\""), std::string::npos);
}

TEST_F(ConfiguredClientTest, KeysAndTheirAbsence) {
  server_->SetFallback(OpenAIScript::TextAnswer("ok"));
  {
    // The temporary client is destroyed at the end of this statement and the stream is drained
    // afterwards, so a stream must not depend on the Client that opened it.
    auto stream = Make().Stream(base::Context::Background(), Ask("keyless/m"));
    ASSERT_TRUE(stream) << stream.error().Text();
    (void)Drain(**stream);
  }
  {
    // The vendor's variable is set too, but the request goes to a loopback host, so it must be
    // passed over in favour of the system's own key.
    auto stream = Make({{"VELMAR_API_KEY", "velmar-env"}, {"OPENAI_API_KEY", "must-not-leak"}})
                      .Stream(base::Context::Background(), Ask("keyless/m"));
    ASSERT_TRUE(stream) << stream.error().Text();
    (void)Drain(**stream);
  }
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer velmar-local");  // loopback placeholder
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer velmar-env");

  // Another host without any key: nothing is sent, no span, no log line.
  auto remote =
      Make({{"OPENAI_API_KEY", "must-not-leak"}}).Stream(base::Context::Background(), Ask("remote/m"));
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().Text(), "model api key is not configured for provider \"remote\"");
  // The count stays at the two spans of the successful calls; the refused one added none.
  EXPECT_EQ(spans_.Spans().size(), 2u);
}

TEST_F(ConfiguredClientTest, ErrorsBeforeAnyChunk) {
  // Default options leave Store null, which has to be reported before the model name is looked at.
  Options none;
  auto no_store = Client(none).Stream(base::Context::Background(), Ask("local/chat"));
  ASSERT_FALSE(no_store);
  EXPECT_EQ(no_store.error().Text(), "model settings store is not configured");

  struct Case {
    const char* model;
    const char* want;
  };
  // In order: provider names are case-sensitive, a model part is required, and the account
  // provider resolves normally but has no client to go to because Make was given none.
  const Case cases[] = {
      {"Local/chat", "provider \"Local\" not found in model settings"},
      {"local/", "model name must be provider/model, got \"local/\""},
      {"openai-codex/gpt-5.2", "openai codex oauth manager is not configured"},
  };
  for (const auto& c : cases) {
    auto got = Make().Stream(base::Context::Background(), Ask(c.model));
    ASSERT_FALSE(got) << c.model;
    EXPECT_EQ(got.error().Text(), c.want);
  }
  // Checked before the next call, which does reach the server and would make all three
  // expectations false.
  EXPECT_EQ(server_->RequestCount(), 0u);
  EXPECT_TRUE(spans_.Spans().empty());
  EXPECT_TRUE(sink_->Text().empty());

  // Here the provider is reached and refuses, so unlike the cases above this failure leaves one
  // span and an error line.
  server_->Enqueue(OpenAIScript::Error(500, "upstream broke"));
  auto failed = Make().Stream(base::Context::Background(), Ask("local/chat"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "openai request failed: status=500 body=upstream broke");
  auto spans = spans_.Spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status, "failed");
  EXPECT_EQ(spans[0].error_type, "provider");
  EXPECT_NE(sink_->Text().find("level=ERROR msg=模型流创建失败"), std::string::npos) << sink_->Text();
}

// Stands in for the ChatGPT-account manager: what the configured client hands it.
class FakeCodex : public llm::Client {
 public:
  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context& ctx,
                                                    const Request& request) override {
    // The request is copied before the failure is returned, so the test can inspect it after the
    // call.
    seen_ = request;
    // The context is only lent for the call, so the answer is stored rather than the context.
    observed_ctx_ = ObservesRequests(ctx);
    return base::Fail("codex is asleep");
  }
  Request seen_;
  bool observed_ctx_ = false;
};

TEST_F(ConfiguredClientTest, TheChatGPTAccountProviderPlugsIn) {
  auto codex = std::make_shared<FakeCodex>();
  auto got = Make({}, codex).Stream(base::Context::Background(), Ask("openai-codex/gpt-5.2", "high"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "codex is asleep");
  // The part before the slash only selects the provider; the account client gets the bare model
  // ID.
  EXPECT_EQ(codex->seen_.Model, "gpt-5.2");
  EXPECT_EQ(codex->seen_.ReasoningEffort, "high");  // codex models accept one
  EXPECT_TRUE(codex->observed_ctx_);                // called inside the observed call
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(ConfiguredClientTest, SettingsApplyFromTheNextCall) {
  server_->SetFallback(OpenAIScript::TextAnswer("ok"));
  Client client = Make();
  // One client serves both rounds. The first uses "local/chat"; the update at the end of that
  // round makes the second use "local/other", which a client that cached its settings would miss.
  for (int i = 0; i < 2; ++i) {
    auto stream = client.Stream(base::Context::Background(), Ask(""));
    ASSERT_TRUE(stream) << stream.error().Text();
    (void)Drain(**stream);
    settings_.Update([](domain::Settings& s) { s.Model.DefaultModel = "local/other"; });
  }
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].JsonBody()["model"], "chat");
  EXPECT_EQ(reqs[1].JsonBody()["model"], "other");
}

TEST_F(ConfiguredClientTest, CancelFromAnotherThreadEndsABlockedRecv) {
  OpenAIScript s;
  // After one piece of text the server goes silent without closing, so a second Recv has nothing
  // to return.
  s.Text("thinking...").Stall();
  server_->Enqueue(s);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  Client client = Make();
  auto stream = client.Stream(ctx, Ask("local/chat"));
  ASSERT_TRUE(stream) << stream.error().Text();
  ASSERT_TRUE((*stream)->Recv());
  // The task refers to the stream, which is declared earlier and so outlives the future; that
  // future's destructor waits for the task.
  auto blocked = std::async(std::launch::async, [&] { return (*stream)->Recv(); });
  // The timeout shows that Recv really is waiting, so the cancel below interrupts a blocked call
  // and not one yet to come.
  EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
  cancel();
  // The wait is generous because it only bounds a failing run; a passing one continues as soon as
  // Recv returns.
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  auto got = blocked.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
  ASSERT_TRUE((*stream)->Close());
  // A cancelled call is recorded with a status of its own, not as "failed".
  auto spans = spans_.Spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status, "cancelled");
  EXPECT_EQ(spans[0].error_type, "cancelled");
}

TEST_F(ConfiguredClientTest, UsageAfterTheEndIsWaitedForBriefly) {
  OpenAIScript s;
  // The script has the finish reason and the usage but no closing Done event, so the stream has to
  // end by itself with the counts it has.
  s.Text("a")
      .Finish("stop")
      .Usage(R"({"prompt_tokens":2})")
      .Stall();  // the provider keeps the connection open
  server_->Enqueue(s);
  auto stream = Make().Stream(base::Context::Background(), Ask("local/chat"));
  ASSERT_TRUE(stream) << stream.error().Text();
  EXPECT_EQ(Drain(**stream),
            (std::vector<std::string>{R"({"type":"text","text":"a"})",
                                      R"({"type":"done","usage":{"prompt_tokens":2}})", "EOF"}));
  EXPECT_EQ(spans_.Spans()[0].status, "succeeded");
}

TEST_F(ConfiguredClientTest, ProxySettingsAreUsed) {
  // The test needs a real proxy program, so a machine without one skips it instead of failing.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  settings_.Update([&](domain::Settings& s) { s.Proxy.HTTP = (*proxy)->URL(); });
  server_->Enqueue(OpenAIScript::TextAnswer("via proxy"));
  auto stream = Make().Stream(base::Context::Background(), Ask("local/chat"));
  ASSERT_TRUE(stream) << stream.error().Text();
  (void)Drain(**stream);
  auto reqs = server_->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // A proxy adds the Via header when it forwards a request, so its presence shows the call did not
  // go directly to the server.
  EXPECT_NE(reqs[0].Header("Via").find("tinyproxy"), std::string::npos);
}

}  // namespace
}  // namespace velmar::llm::configured
