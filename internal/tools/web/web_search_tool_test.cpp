// The web_search tool over a real state store and a loopback stand-in of both search services.
#include "internal/tools/web/web_search_tool.h"

#include <gtest/gtest.h>

#include "internal/store/store_test_util.h"
#include "internal/toolapi/execution.h"
#include "tests/support/search_stub.h"
#include "tests/support/tinyproxy.h"

namespace velmar::tools::web {
namespace {

using testsupport::BraveSearchAnswer;
using testsupport::kBraveSearchRoute;
using testsupport::kTavilySearchRoute;
using testsupport::StubAnswer;
using testsupport::TavilySearchAnswer;

// Both providers get this key, and Content looks for it in each result it checks, so a key that
// slips into an answer fails the test.
constexpr const char* kKey = "tvly-SECRET-77";

class WebSearchToolTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests may use store_ and stub_
  // without checking them.
  void SetUp() override {
    store_ = store::testing::OpenStore(dir_.File("state.db"));
    ASSERT_NE(store_, nullptr);
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    Configure([](domain::WebSearchSettings& s) {
      s.Provider = "tavily";
      s.MaxResults = 4;
      s.Providers["tavily"].APIKey = kKey;
      s.Providers["brave"].APIKey = kKey;
    });
  }

  // Changes just the web search part of the stored settings; what SetUp or an earlier call saved
  // stays in force. ASSERT_TRUE needs a function returning void, and a failure leaves this helper,
  // not the test.
  void Configure(const std::function<void(domain::WebSearchSettings&)>& change) {
    auto saved = store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      change(s.WebSearch);
      return s;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }

  // Builds a new tool for each call over the shared store. Both service addresses are the stub's,
  // so the request's path tells which provider was used.
  base::Result<domain::ToolResult> Run(base::AnyJson arguments, const domain::ProxySettings& proxy = {},
                                       const base::Context& ctx = {}) {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-1", .Name = "web_search"};
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    execution.Proxy = proxy;
    return WebSearchTool(store_, websearch::Endpoints{.Brave = stub_->URL(), .Tavily = stub_->URL()})
        .Execute(ctx, execution);
  }

  // The content of a result, which must be an error result when is_error is set.
  std::string Content(base::AnyJson arguments, bool is_error = false) {
    auto result = Run(std::move(arguments));
    if (!result) {
      // ASSERT macros cannot be used in a function that returns a value, hence ADD_FAILURE and an
      // empty string.
      ADD_FAILURE() << result.error().Text();
      return "";
    }
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, "web_search");
    EXPECT_EQ(result->IsError, is_error) << result->Content;
    EXPECT_EQ(result->Content.find(kKey), std::string::npos);
    return result->Content;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the store before the
  // directory holding its file.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<testsupport::StubServer> stub_;
  base::Context ctx_;
};

TEST_F(WebSearchToolTest, BraveResultsRendered) {
  Configure([](domain::WebSearchSettings& s) { s.Provider = "brave"; });
  // The second entry has no title and is dropped by AppendResult before numbering, so T2 is number
  // 2. An empty snippet does not drop an entry.
  stub_->Enqueue(
      std::string(kBraveSearchRoute),
      BraveSearchAnswer({{"T", "u", "s", "1 day"}, {"", "u-untitled", "x", ""}, {"T2", "u2", "", ""}}));
  EXPECT_EQ(Content({{"query", "velmar"}}), "1. T\n   URL: u\n   摘要: s\n2. T2\n   URL: u2\n   摘要: ");
  // The count of 4 is the configured MaxResults, as the call gives none. FormEncode puts count
  // before q although BraveProvider lists q first.
  EXPECT_EQ(stub_->Requests().back().target, "/res/v1/web/search?count=4&q=velmar");
  EXPECT_EQ(stub_->Requests().back().Header("X-Subscription-Token"), kKey);

  // When the only entry is dropped the search still counts as a success: the answer is a plain
  // message, not an error result.
  stub_->Enqueue(std::string(kBraveSearchRoute), BraveSearchAnswer({{"", "u", "no title", ""}}));
  EXPECT_EQ(Content({{"query", "velmar"}}), "没有找到匹配的网页结果。");
}

TEST_F(WebSearchToolTest, MaxResultsAndDepth) {
  Configure([](domain::WebSearchSettings& s) { s.Providers["tavily"].SearchDepth = "advanced"; });
  // A default answer serves the whole loop; an enqueued one would have to be added for each case.
  stub_->SetDefault(std::string(kTavilySearchRoute), TavilySearchAnswer({{"T", "u", "c", ""}}));
  struct Case {
    base::AnyJson max_results;  // null: left out
    int sent;
  };
  // With 4 configured, "7" shows that a numeric string is accepted, "many" that other text falls
  // back to 4, and 50 that the cap of 10 holds.
  const Case cases[] = {{3, 3}, {"7", 7}, {0, 4}, {nullptr, 4}, {50, 10}, {-2, 4}, {"many", 4}};
  for (const Case& c : cases) {
    base::AnyJson arguments = {{"query", "q"}};
    if (!c.max_results.is_null()) arguments["max_results"] = c.max_results;
    EXPECT_EQ(Content(arguments), "1. T\n   URL: u\n   摘要: c") << c.max_results;
    const base::Json body = stub_->Requests().back().JsonBody();
    EXPECT_EQ(body["max_results"], c.sent) << c.max_results;
    EXPECT_EQ(body["search_depth"], "advanced");
    EXPECT_EQ(body["query"], "q");
  }
}

TEST_F(WebSearchToolTest, FailuresAreErrorResults) {
  // 2 << 20 is 2,097,152 spaces. Between the brackets they are valid JSON, so the reply fails only
  // because its closing "]}" lies past the read limit and the text that gets parsed is incomplete.
  const std::string big(size_t{2} << 20, ' ');
  struct Case {
    const char* name;
    StubAnswer answer;
    const char* want;
  };
  const Case cases[] = {
      {"401", StubAnswer::Body(401, "{}"), "搜索服务 API Key 无效，请检查联网搜索设置。"},
      {"403", StubAnswer::Body(403, "{}"), "搜索服务 API Key 无效，请检查联网搜索设置。"},
      {"429", StubAnswer::Body(429, "{}"), "搜索服务额度已用完或请求过于频繁，请稍后重试。"},
      {"500", StubAnswer::Body(500, "{}"), "搜索服务暂时无响应，请稍后重试。"},
      {"cut at 2 MiB", StubAnswer::Body(200, "{\"results\":[" + big + "]}"),
       "搜索服务返回了无法识别的数据，请稍后重试。"},
  };
  for (const Case& c : cases) {
    // One answer is queued per case, and each call uses it up. The context is still live, so
    // Execute turns the failure into a result.
    stub_->Enqueue(std::string(kTavilySearchRoute), c.answer);
    EXPECT_EQ(Content({{"query", "q"}}, true), c.want) << c.name;
  }
}

// The first three calls leave no query after trimming, which is a plain error without a code and
// so gets the generic message. The blank key already fails in NewProvider, with the message for a
// missing configuration. The last check covers all four calls.
TEST_F(WebSearchToolTest, NothingIsSentWithoutAQueryOrAKey) {
  EXPECT_EQ(Content({{"query", "  "}}, true), "联网搜索暂时不可用，请稍后重试。");
  EXPECT_EQ(Content({{"query", 42}}, true), "联网搜索暂时不可用，请稍后重试。");
  EXPECT_EQ(Content(base::AnyJson::object(), true), "联网搜索暂时不可用，请稍后重试。");
  Configure([](domain::WebSearchSettings& s) { s.Providers["tavily"].APIKey = "   "; });
  EXPECT_EQ(Content({{"query", "q"}}, true), "请先在“设置 → 公司网络 → 联网搜索”中配置搜索服务。");
  EXPECT_TRUE(stub_->Requests().empty());
}

TEST_F(WebSearchToolTest, WithoutAStoreOrSettings) {
  toolapi::Execution bare;
  bare.Call = {.ID = "call-1", .Name = "web_search"};
  // A null reader is answered before the settings or a provider are touched, so this call needs no
  // stub.
  auto result = WebSearchTool(nullptr).Execute(ctx_, bare);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsError);
  EXPECT_EQ(result->Content, "联网搜索配置不可用。");

  // A settings read that fails (here: the call's context has ended) is the call's error.
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  auto failed = Run({{"query", "q"}}, {}, ended);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(base::kCanceled));
}

TEST_F(WebSearchToolTest, GoesThroughTheCallsProxy) {
  // Where the program is missing the test is skipped, and the proxy route stays untested in that
  // run.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  stub_->SetDefault(std::string(kTavilySearchRoute), TavilySearchAnswer({}));
  // Run also succeeds with an error result, so it is the Via header tinyproxy adds to the recorded
  // request that proves the route.
  ASSERT_TRUE(Run({{"query", "q"}}, {.HTTP = (*proxy)->URL()}));
  EXPECT_NE(stub_->Requests().back().Header("Via").find("tinyproxy"), std::string::npos);
  ASSERT_TRUE(Run({{"query", "q"}}, {.HTTP = (*proxy)->URL(), .NoProxy = {"127.0.0.1"}}));
  EXPECT_FALSE(stub_->Requests().back().HasHeader("Via"));
}

}  // namespace
}  // namespace velmar::tools::web
