// Searches against a loopback stand-in of both services: what is sent, what comes back, and how
// every failure is classified.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "internal/websearch/brave.h"
#include "internal/websearch/error.h"
#include "internal/websearch/provider.h"
#include "internal/websearch/tavily.h"
#include "tests/support/search_stub.h"
#include "tests/support/stub_server.h"
#include "tests/support/tinyproxy.h"

namespace velmar::websearch {
namespace {

using testsupport::BraveSearchAnswer;
using testsupport::CannedSearchResult;
using testsupport::kBraveSearchRoute;
using testsupport::kTavilySearchRoute;
using testsupport::StubAnswer;
using testsupport::TavilySearchAnswer;

// A distinctive text, so that searching an error message for it shows whether the key leaked into
// it.
constexpr const char* kKey = "sk-SECRET-4242";

// Starts a fresh stub server for each test and points both services at it. The two routes differ,
// so one server can play both, and the recorded requests belong to the running test alone.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use stub_
    // without a null check.
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    endpoints_ = {.Brave = stub_->URL(), .Tavily = stub_->URL()};
  }

  // The key is padded on purpose: BraveRequestAndResults expects the bare key in the header, which
  // proves the trimming.
  BraveProvider Brave(const domain::ProxySettings& proxy = {}) {
    return NewBraveProvider(std::string("  ") + kKey + " ", proxy, endpoints_);
  }
  TavilyProvider Tavily(const domain::ProxySettings& proxy = {}) {
    return NewTavilyProvider(kKey, proxy, endpoints_);
  }

  std::unique_ptr<testsupport::StubServer> stub_;
  Endpoints endpoints_;
  base::Context ctx_;
};

TEST_F(SearchTest, BraveRequestAndResults) {
  // Four entries go in and two come out: the second has no title and the third only blanks for an
  // address. The fourth stays although its snippet is empty, since a snippet is optional.
  stub_->Enqueue(std::string(kBraveSearchRoute),
                 BraveSearchAnswer({{" T1 ", " https://a.test/1 ", " s1 ", " 2 days ago "},
                                    {"", "https://a.test/untitled", "no title", ""},
                                    {"T2", "  ", "no address", ""},
                                    {"T3", "https://a.test/3", "", ""}}));
  // The depth is set although Brave has no use for it; the exact target compared below shows that
  // it isn't sent.
  auto results = Brave().Search(ctx_, {.Query = "  中文 a&b  ", .MaxResults = 0, .SearchDepth = "advanced"});
  ASSERT_TRUE(results) << results.error().Text();
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].Title, "T1");
  EXPECT_EQ((*results)[0].URL, "https://a.test/1");
  EXPECT_EQ((*results)[0].Snippet, "s1");
  EXPECT_EQ((*results)[0].PublishedAt, "2 days ago");
  EXPECT_EQ((*results)[1].Title, "T3");
  EXPECT_EQ((*results)[1].Snippet, "");

  auto seen = stub_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // The query is trimmed, then encoded as a form value: the inner blank becomes "+", "&" becomes
  // %26 so that it can't start a new parameter, and the Chinese characters become their UTF-8
  // bytes. A MaxResults of 0 appears as count=5.
  EXPECT_EQ(seen[0].target, "/res/v1/web/search?count=5&q=%E4%B8%AD%E6%96%87+a%26b");
  EXPECT_EQ(seen[0].Header("X-Subscription-Token"), kKey);
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].HasHeader("Authorization"));
}

TEST_F(SearchTest, BraveCountIsBounded) {
  // A default answer serves the route for the whole loop, while Enqueue is used where one
  // particular request gets one particular answer.
  stub_->SetDefault(std::string(kBraveSearchRoute), BraveSearchAnswer({}));
  for (const auto& [asked, sent] : {std::pair{25, "10"}, std::pair{3, "3"}, std::pair{-1, "5"}}) {
    auto results = Brave().Search(ctx_, {.Query = "q", .MaxResults = asked});
    ASSERT_TRUE(results) << results.error().Text();
    // A reply without entries is a success with an empty list, not an error.
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(stub_->Requests().back().target, std::string("/res/v1/web/search?count=") + sent + "&q=q");
  }
}

TEST_F(SearchTest, TavilyRequestAndResults) {
  stub_->SetDefault(
      std::string(kTavilySearchRoute),
      TavilySearchAnswer({{"T1", "https://a.test/1", " c1 ", "ignored"}, {" ", "https://a.test/2", "", ""}}));
  // Blanks and capitals around the depth must not matter, and 25 results are cut to 10.
  auto results = Tavily().Search(ctx_, {.Query = " q <x> ", .MaxResults = 25, .SearchDepth = " ADVANCED "});
  ASSERT_TRUE(results) << results.error().Text();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].Snippet, "c1");
  // The stub was given "ignored" as the age, yet the field stays empty because the Tavily provider
  // passes no age on.
  EXPECT_EQ((*results)[0].PublishedAt, "");

  auto seen = stub_->Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/search");
  // Compared as text, so the order of the fields and the escaping of "<" and ">" are fixed as well
  // as the values.
  EXPECT_EQ(seen[0].body,
            R"({"query":"q \u003cx\u003e","search_depth":"advanced","max_results":10,"include_answer":false,)"
            R"("include_raw_content":false})");
  EXPECT_EQ(seen[0].Header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].HasHeader("X-Subscription-Token"));

  // An unknown or empty depth falls back to "basic" and does not fail the search.
  for (const char* depth : {"deep", "", "basic"}) {
    ASSERT_TRUE(Tavily().Search(ctx_, {.Query = "q", .MaxResults = 3, .SearchDepth = depth}));
    EXPECT_EQ(stub_->Requests().back().JsonBody()["search_depth"], "basic") << depth;
    EXPECT_EQ(stub_->Requests().back().JsonBody()["max_results"], 3) << depth;
  }
}

TEST_F(SearchTest, EmptyQuerySendsNothing) {
  for (const char* query : {"", " \t\n"}) {
    auto brave = Brave().Search(ctx_, {.Query = query});
    auto tavily = Tavily().Search(ctx_, {.Query = query});
    // Both providers return the same result type, so one loop over pointers checks them without
    // copying.
    for (const auto* got : {&brave, &tavily}) {
      ASSERT_FALSE(*got);
      EXPECT_EQ(got->error().Text(), "搜索关键词不能为空");
      // This failure carries no Error and hence no code, so UserMessage gives its general text.
      EXPECT_EQ(AsError(got->error()), nullptr);
      EXPECT_EQ(UserMessage(got->error()), "联网搜索暂时不可用，请稍后重试。");
    }
  }
  // Checked after both loops: neither provider may have sent a request for any of the blank
  // queries.
  EXPECT_TRUE(stub_->Requests().empty());
}

TEST_F(SearchTest, FailuresAreClassified) {
  // Blanks are valid between JSON tokens, so the reply built from this would parse as an empty
  // list if it were read whole. It is 14 bytes longer than the limit, 12 before the blanks and 2
  // after, so the cut removes the closing "]}" and makes it invalid.
  const std::string big(kMaxReplyBytes, ' ');
  struct Case {
    const char* name;
    StubAnswer answer;
    ErrorCode code;
    int status;
    // Empty where the text isn't compared, as for the replies that can't be parsed; their code,
    // status and user message still are.
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"401", StubAnswer::Body(401, R"({"error":"bad key"})"), ErrorCode(kErrorUnauthorized), 401,
       "搜索服务返回 HTTP 401", "搜索服务 API Key 无效，请检查联网搜索设置。"},
      {"403", StubAnswer::Body(403, ""), ErrorCode(kErrorUnauthorized), 403, "搜索服务返回 HTTP 403",
       "搜索服务 API Key 无效，请检查联网搜索设置。"},
      {"429", StubAnswer::Body(429, "{}"), ErrorCode(kErrorRateLimited), 429, "搜索服务返回 HTTP 429",
       "搜索服务额度已用完或请求过于频繁，请稍后重试。"},
      {"500", StubAnswer::Body(500, "oops", "text/plain"), ErrorCode(kErrorUnavailable), 500,
       "搜索服务返回 HTTP 500", "搜索服务暂时无响应，请稍后重试。"},
      {"redirect not followed", StubAnswer::Redirect(302, "/elsewhere"), ErrorCode(kErrorUnavailable), 302,
       "搜索服务返回 HTTP 302", "搜索服务暂时无响应，请稍后重试。"},
      {"not JSON", StubAnswer::Body(200, "<html>"), ErrorCode(kErrorInvalidReply), 200, "",
       "搜索服务返回了无法识别的数据，请稍后重试。"},
      {"wrong shape", StubAnswer::Body(200, R"({"results":"many"})"), ErrorCode(kErrorInvalidReply), 200, "",
       "搜索服务返回了无法识别的数据，请稍后重试。"},
      {"cut at 2 MiB", StubAnswer::Body(200, R"({"results":[)" + big + "]}"), ErrorCode(kErrorInvalidReply),
       200, "", "搜索服务返回了无法识别的数据，请稍后重试。"},
  };
  for (const Case& c : cases) {
    // Queued just before its search, so each case gets its own answer from the one route.
    stub_->Enqueue(std::string(kTavilySearchRoute), c.answer);
    auto got = Tavily().Search(ctx_, {.Query = "q"});
    ASSERT_FALSE(got) << c.name;
    const Error* e = AsError(got.error());
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->Code, c.code) << c.name;
    // The status is kept even when the reply was a 200 whose body could not be used.
    EXPECT_EQ(e->Status, c.status) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(got.error().Text(), c.text) << c.name;
    }
    EXPECT_EQ(UserMessage(got.error()), c.message) << c.name;
    // Holds for every class of failure: an error text may reach a log or a user, so the key must
    // not be in it.
    EXPECT_EQ(got.error().Text().find(kKey), std::string::npos) << c.name;
  }
}

TEST_F(SearchTest, AReplyJustUnderTheLimitIsRead) {
  const std::string head = R"({"results":[{"title":"T","url":"u","content":")";
  const std::string tail = R"("}]})";
  // The three parts add up to exactly kMaxReplyBytes, the longest body that may still be read
  // whole. One byte less read would lose the closing brace and fail the parse.
  const std::string padding(kMaxReplyBytes - head.size() - tail.size(), 'x');
  stub_->Enqueue(std::string(kTavilySearchRoute), StubAnswer::Body(200, head + padding + tail));
  auto got = Tavily().Search(ctx_, {.Query = "q"});
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 1u);
  // The full length of the snippet shows that nothing was cut from the middle or the end.
  EXPECT_EQ((*got)[0].Snippet.size(), padding.size());
}

TEST_F(SearchTest, UnreachableServiceIsUnavailable) {
  // Taken before the server is closed, since the expected error text needs the address.
  const std::string addr = stub_->URL();
  stub_->Close();
  auto got = Brave().Search(ctx_, {.Query = "q"});
  ASSERT_FALSE(got);
  ASSERT_NE(AsError(got.error()), nullptr);
  EXPECT_EQ(AsError(got.error())->Code, kErrorUnavailable);
  // No reply arrived, so there is no HTTP status to report.
  EXPECT_EQ(AsError(got.error())->Status, 0);
  // Only the start is compared, because what follows the address is the cause of the failed
  // connection, whose wording depends on the system.
  EXPECT_TRUE(got.error().Text().starts_with("Get \"" + addr + "/res/v1/web/search?count=5&q=q\": "))
      << got.error().Text();
  EXPECT_EQ(got.error().Text().find(kKey), std::string::npos);
}

TEST_F(SearchTest, CancellingTheContextAbortsTheSearch) {
  stub_->Enqueue(std::string(kBraveSearchRoute), StubAnswer::StallBeforeHeaders());
  auto [ctx, cancel] = base::WithCancel(ctx_);
  // The cancel waits until the stub has counted the request, so it hits a search that is under way
  // and not one that has yet to start. The function is copied into the lambda.
  std::thread canceller([&, cancel = cancel] {
    stub_->WaitForCount(kBraveSearchRoute, 1);
    cancel();
  });
  auto got = Brave().Search(ctx, {.Query = "q"});
  // Joined before the first assertion: a failing ASSERT returns at once, and destroying a thread
  // that is still joinable ends the whole process.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled)) << got.error().Text();
}

TEST_F(SearchTest, ProxySettingsAreFollowed) {
  // Without the program the test is skipped, not failed.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  stub_->SetDefault(std::string(kBraveSearchRoute), BraveSearchAnswer({}));
  stub_->SetDefault(std::string(kTavilySearchRoute), TavilySearchAnswer({}));
  const domain::ProxySettings via{.HTTP = (*proxy)->URL()};
  // The same proxy, but the stub's own host is exempt, so requests to it must go direct.
  const domain::ProxySettings bypass{.HTTP = (*proxy)->URL(), .NoProxy = {"127.0.0.1"}};

  ASSERT_TRUE(Brave(via).Search(ctx_, {.Query = "q"}));
  // A forwarding proxy adds a Via header, so its presence at the stub proves the way the request
  // took.
  EXPECT_NE(stub_->Requests().back().Header("Via").find("tinyproxy"), std::string::npos);
  ASSERT_TRUE(Tavily(via).Search(ctx_, {.Query = "q"}));
  EXPECT_NE(stub_->Requests().back().Header("Via").find("tinyproxy"), std::string::npos);
  // The proxy logs the full address of the request, which also shows that a POST is forwarded like
  // the GET before it.
  EXPECT_NE((*proxy)->Log().find("POST " + stub_->URL("/search")), std::string::npos) << (*proxy)->Log();

  ASSERT_TRUE(Tavily(bypass).Search(ctx_, {.Query = "q"}));
  EXPECT_FALSE(stub_->Requests().back().HasHeader("Via"));
}

}  // namespace
}  // namespace velmar::websearch
