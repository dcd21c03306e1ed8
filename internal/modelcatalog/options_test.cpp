#include "internal/modelcatalog/options.h"

#include <gtest/gtest.h>

#include "internal/httpserver/request.h"
#include "internal/modelcatalog/base_url.h"
#include "tests/support/openai_server.h"
#include "tests/support/process.h"

namespace velmar::modelcatalog {
namespace {

using testsupport::OpenAIServer;

TEST(BuildFetchRequest, PerKind) {
  using H = httpclient::HeaderList;
  struct Case {
    std::string_view kind;
    const char* base;
    const char* key;
    const char* url;
    H headers;
  };
  // The ollama rows with "/v1" and "/v1/" expect the same URL, because trailing slashes go before
  // the suffix is compared. An empty key still sends "x-api-key" to anthropic, while the other
  // kinds leave out their header.
  const Case cases[] = {
      {kKindAnthropic,
       "https://api.anthropic.com",
       "",
       "https://api.anthropic.com/v1/models",
       {{"x-api-key", ""}, {"anthropic-version", "2023-06-01"}}},
      {kKindOllama, "http://127.0.0.1:11434/v1", "ollama", "http://127.0.0.1:11434/api/tags", {}},
      {kKindOllama, "http://127.0.0.1:11434/v1/", "", "http://127.0.0.1:11434/api/tags", {}},
      {kKindOllama,
       "http://localhost:11434/v1",
       "sk-1",
       "http://localhost:11434/api/tags",
       {{"Authorization", "Bearer sk-1"}}},
      {kKindOpenAICompat,
       "https://api.deepseek.com/v1",
       " sk-2 ",
       "https://api.deepseek.com/v1/models",
       {{"Authorization", "Bearer  sk-2 "}}},  // the key is used as given
      {kKindOpenAICompat, "https://api.deepseek.com/v1", "", "https://api.deepseek.com/v1/models", {}},
  };
  for (const auto& c : cases) {
    auto req = BuildFetchRequest(c.kind, c.base, c.key);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.url, c.url) << c.base;
    EXPECT_EQ(req.headers, c.headers) << c.base;
  }
}

TEST(ParseOptions, Shapes) {
  auto answer = base::AnyJson::parse(
      R"({"data":[{"id":"  gpt-5.1  "},{"id":""},{"object":"model"},{"id":"openai/o3","display_name":" O3 "},7]})");
  // Of five elements two remain: the empty "id", the object without one and the bare 7 are
  // skipped. "gpt-5.1" has no display name and takes its ID, and its reasoning support is judged
  // as "openai/gpt-5.1".
  const std::vector<Option> want = {
      {"gpt-5.1", "gpt-5.1", "openai", "gpt-5.1", true},
      {"openai/o3", "O3", "openai", "openai/o3", true},  // already qualified: judged unchanged
  };
  EXPECT_EQ(ParseOptions("openai", kKindOpenAICompat, answer), want);
  // The list sits under "models", the key read for ollama, so an OpenAI-compatible parse finds no
  // "data" and gives no options.
  EXPECT_TRUE(
      ParseOptions("p", kKindOpenAICompat, base::AnyJson::parse(R"({"models":[{"id":"x"}]})")).empty());
  // "data" is present but is an object, which counts as no list.
  EXPECT_TRUE(ParseOptions("p", kKindOpenAICompat, base::AnyJson::parse(R"({"data":{"id":"x"}})")).empty());
  auto ollama =
      ParseOptions("local", kKindOllama, base::AnyJson::parse(R"({"models":[{"name":"qwen3:8b"}]})"));
  ASSERT_EQ(ollama.size(), 1u);
  EXPECT_EQ(ollama[0].ID, "qwen3:8b");
  // Fixes the JSON field names and their order, including the mix of "display_name" and
  // "providerName", and shows that a false reasoning flag is still written.
  EXPECT_EQ(
      base::ToJsonText(ollama[0]),
      R"({"id":"qwen3:8b","display_name":"qwen3:8b","providerName":"local","modelId":"qwen3:8b","supportsReasoningEffort":false})");
}

TEST(FetchOptions, AgainstALocalEndpoint) {
  // 127.0.0.2 is loopback but not one of the local-server names: an OpenAI-compatible endpoint.
  auto compat = OpenAIServer::Start("127.0.0.2");
  ASSERT_TRUE(compat) << compat.error().Text();
  (*compat)->Route("GET /v1/models", [](httpserver::Request&, httpserver::ResponseWriter& w) {
    (void)w.Write(R"({"object":"list","data":[{"id":"deepseek-chat"},{"id":"deepseek-reasoner"}]})");
  });
  // Starts from a chat endpoint address on purpose: the suffix has to be cut before "/models" is
  // added, or the route above would not match.
  auto got = FetchOptions(base::Context::Background(), nullptr, "deepseek",
                          (*compat)->BaseURL() + "/chat/completions", "sk-test");
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].ID, "deepseek-reasoner");
  auto reqs = (*compat)->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/models");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sk-test");

  // A local model server is asked at the server root; the key "ollama" sends no Authorization.
  auto local = OpenAIServer::Start("127.0.0.1");
  ASSERT_TRUE(local);
  (*local)->Route("GET /api/tags", [](httpserver::Request&, httpserver::ResponseWriter& w) {
    (void)w.Write(R"({"models":[{"name":"llama3:8b"}]})");
  });
  auto tags = FetchOptions(base::Context::Background(), nullptr, "ollama", (*local)->BaseURL(), "ollama");
  ASSERT_TRUE(tags) << tags.error().Text();
  ASSERT_EQ(tags->size(), 1u);
  EXPECT_FALSE((*local)->Requests()[0].HasHeader("Authorization"));
}

TEST(FetchOptions, Errors) {
  auto server = OpenAIServer::Start("127.0.0.2");
  ASSERT_TRUE(server);
  (*server)->Route("GET /v1/models", [](httpserver::Request&, httpserver::ResponseWriter& w) {
    w.WriteHeader(401);
    (void)w.Write(R"({"error":"bad key"})");
  });
  (*server)->Route("GET /text/v1/models",
                   [](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("not json"); });
  (*server)->Route("GET /list/v1/models",
                   [](httpserver::Request&, httpserver::ResponseWriter& w) { (void)w.Write("[1,2]"); });
  const base::Context bg = base::Context::Background();

  // Trimming leaves "/", and dropping the slash leaves nothing, so this fails before any request.
  auto blank = FetchOptions(bg, nullptr, "p", "  / ", "k");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "base_url is required");

  auto status = FetchOptions(bg, nullptr, "p", (*server)->BaseURL(), "k");
  ASSERT_FALSE(status);
  // The message carries the status line alone; the "bad key" body the server sent does not appear
  // in it.
  EXPECT_EQ(status.error().Text(), "fetch models failed: 401 Unauthorized");

  // The path "/text/v1" is kept by normalising, so the request goes to "/text/v1/models". The
  // error comes from the decoder, and its wording is not checked.
  auto text = FetchOptions(bg, nullptr, "p", (*server)->URL("/text/v1"), "k");
  ASSERT_FALSE(text);
  auto list = FetchOptions(bg, nullptr, "p", (*server)->URL("/list/v1"), "k");
  ASSERT_FALSE(list);
  // "[1,2]" is valid JSON, so decoding succeeds and the separate check for an object produces this
  // message.
  EXPECT_EQ(list.error().Text(), "json: cannot unmarshal array into object");

  // A port picked as free, where the connection is expected to fail, which exercises the wrapped
  // transport error.
  const std::string dead = "http://127.0.0.2:" + std::to_string(testsupport::FreeLoopbackPort()) + "/v1";
  auto refused = FetchOptions(bg, nullptr, "p", dead, "secret-key");
  ASSERT_FALSE(refused);
  // The address appears twice: once from the wrapping message and once from the transport error
  // inside it.
  EXPECT_TRUE(refused.error().Text().starts_with("fetch models from " + dead + "/models failed: Get \"" +
                                                 dead + "/models\": "))
      << refused.error().Text();
  // The key travels in a header and not in the URL, and the error text must not repeat it.
  EXPECT_EQ(refused.error().Text().find("secret-key"), std::string::npos);
}

}  // namespace
}  // namespace velmar::modelcatalog
