// The web_fetch tool against loopback pages: redirects, compression, size limits, the headers it
// sends, the local-network rule of "default" mode and the proxy settings.
#include "internal/tools/web/web_fetch_tool.h"

#include <gtest/gtest.h>

#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"
#include "internal/tools/web/http_get.h"
#include "tests/support/stub_server.h"
#include "tests/support/tinyproxy.h"

namespace velmar::tools::web {
namespace {

using testsupport::StubAnswer;

StubAnswer Page(std::string html) {
  return StubAnswer::Body(200, std::move(html), "text/html; charset=utf-8");
}

// Builds both the grants a call carries and the resources a permission request is expected to
// name.
domain::PermissionResource Network(std::string domain) {
  return {.Kind = std::string(domain::kPermissionResourceNetwork), .Domain = std::move(domain)};
}

// Gives each test its own stub server on the loopback interface. Run executes one call, and
// Content and Requested read its outcome in opposite ways: the first expects a result, the second
// a permission request.
class WebFetchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    // The port is what follows the last colon. Tests use it to reach the same server under other
    // host names.
    port_ = stub_->Addr().substr(stub_->Addr().rfind(':') + 1);
  }

  struct Call {
    std::string url;
    base::AnyJson max_chars = nullptr;  // null: left out
    // Full access is the default here because the stub is on the local network and "default" mode
    // would ask for a grant. Tests of that rule set the mode themselves.
    std::string mode = std::string(toolapi::kToolPermissionFullAccess);
    std::vector<domain::PermissionResource> grants;
    domain::ProxySettings proxy;
  };
  // The default tool is a temporary that lives until the call is over, and it uses the system's
  // resolver and clock.
  base::Result<domain::ToolResult> Run(const Call& c, const WebFetchTool& tool = WebFetchTool()) {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-1", .Name = "web_fetch"};
    execution.Call.Arguments["url"] = c.url;
    // A null never reaches the arguments, so the tool sees a missing "max_chars" and not a null
    // one.
    if (!c.max_chars.is_null()) execution.Call.Arguments["max_chars"] = c.max_chars;
    execution.ToolPermissionMode = c.mode;
    execution.PermissionGrants = c.grants;
    execution.Proxy = c.proxy;
    return tool.Execute(ctx_, execution);
  }
  // The content of a call; with is_error, of an error result.
  std::string Content(const Call& c, bool is_error = false) {
    auto result = Run(c);
    if (!result) {
      // Recorded without aborting, so a loop over cases goes on to the next one.
      ADD_FAILURE() << c.url << ": " << result.error().Text();
      return "";
    }
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, "web_fetch");
    EXPECT_EQ(result->IsError, is_error) << result->Content;
    return result->Content;
  }
  // The network resource a call asks for; fails the test when it asks for none.
  domain::PermissionResource Requested(const Call& c) {
    auto result = Run(c);
    // An error result also counts as a result, so a call that failed for another reason cannot
    // pass as a permission request.
    if (result) {
      ADD_FAILURE() << c.url << " gave: " << result->Content;
      return {};
    }
    auto request = toolapi::RequiredPermissions(result.error());
    // Exactly one resource is required, since the callers compare a single host.
    if (!request || request->Resources.size() != 1) {
      ADD_FAILURE() << c.url << ": " << result.error().Text();
      return {};
    }
    return request->Resources[0];
  }

  std::unique_ptr<testsupport::StubServer> stub_;
  std::string port_;
  base::Context ctx_;
};

// The Location is relative, so this also covers resolving it against the first address with its
// query kept.
TEST_F(WebFetchToolTest, FollowsARedirectToThePage) {
  stub_->Enqueue("GET /old", StubAnswer::Redirect(302, "/new?x=1"));
  stub_->Enqueue("GET /new", Page("<title>T</title><p>a &amp; b&nbsp;&nbsp;c</p><SCRIPT>x()</SCRIPT>"));
  // The title's text stays, as only script and style elements lose their content.
  EXPECT_EQ(Content({.url = stub_->URL("/old")}), "T a & b c");
  const auto seen = stub_->Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/new?x=1");
  for (const auto& request : seen) {
    EXPECT_EQ(request.Header("User-Agent"), kFetchUserAgent);
    EXPECT_EQ(request.Header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  }
  // The loop above compares with the constant itself, so the literal here is what catches a change
  // to its value.
  EXPECT_EQ(kFetchUserAgent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/120.0.0.0 Safari/537.36");
}

TEST_F(WebFetchToolTest, FetchErrors) {
  stub_->SetDefault("GET /missing", StubAnswer::Body(404, "gone", "text/plain"));
  stub_->SetDefault("GET /to-missing", StubAnswer::Redirect(301, "/missing"));
  stub_->SetDefault("GET /to-file", StubAnswer::Redirect(302, "file:///etc/passwd"));
  // The pages /hop0 to /hop10 each redirect to the next. Starting at /hop0, the eleventh redirect
  // leads to /hop11 and is refused, while starting at /hop1 reaches it with the tenth.
  for (int i = 0; i < 11; ++i) {
    stub_->SetDefault("GET /hop" + std::to_string(i),
                      StubAnswer::Redirect(307, "/hop" + std::to_string(i + 1)));
  }
  stub_->SetDefault("GET /hop11", Page("ten redirects"));
  const std::string hop11 = stub_->URL("/hop11");
  struct Case {
    std::string url;
    std::string want;
  };
  // Redirected cases show that the last hop decides the error: its status for /to-missing, its
  // address for /hop0 and /to-file.
  const Case cases[] = {
      {stub_->URL("/missing"), "错误：网页抓取失败: HTTP 404"},
      {stub_->URL("/to-missing"), "错误：网页抓取失败: HTTP 404"},
      {stub_->URL("/hop0"), "错误：网页抓取失败: Get \"" + hop11 + "\": stopped after 10 redirects"},
      {"file:///etc/passwd",
       "错误：网页抓取失败: Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"ftp://127.0.0.1/x",
       "错误：网页抓取失败: Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {stub_->URL("/to-file"),
       "错误：网页抓取失败: Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"", "错误：网页抓取失败: parse \"\": "},
      {"http://127.0.0.1:99999/", "错误：网页抓取失败: parse \"http://127.0.0.1:99999/\": "},
  };
  for (const Case& c : cases) {
    const std::string got = Content({.url = c.url}, true);
    // Only the start is compared, because the two parse cases leave the reason after the address
    // open.
    EXPECT_TRUE(got.starts_with(c.want)) << c.url << ": " << got;
  }
  // Ten redirects are still followed.
  EXPECT_EQ(Content({.url = stub_->URL("/hop1")}), "ten redirects");
}

TEST_F(WebFetchToolTest, TextIsBoundedWithoutSplittingACharacter) {
  std::string chinese;
  // Each character takes three bytes, so the page holds 30000 bytes of text, more than the highest
  // limit of 20000.
  for (int i = 0; i < 10000; ++i) chinese += "中";
  stub_->SetDefault("GET /zh", Page("<p>" + chinese + "</p>"));
  struct Case {
    base::AnyJson max_chars;
    size_t want_bytes;
  };
  // The sizes are the limits rounded down to a multiple of three: 5000 gives 4998, 20000 gives
  // 19998, 10 gives 9 and 7 gives 6. The string "10" is expected to work like the number.
  const Case cases[] = {{nullptr, 4998}, {0, 4998}, {-5, 4998}, {100000, 19998}, {"10", 9}, {7, 6}};
  for (const Case& c : cases) {
    const std::string got = Content({.url = stub_->URL("/zh"), .max_chars = c.max_chars});
    EXPECT_EQ(got.size(), c.want_bytes) << c.max_chars;
    EXPECT_EQ(got, chinese.substr(0, c.want_bytes)) << c.max_chars;
  }
}

TEST_F(WebFetchToolTest, GzipAndLargePages) {
  stub_->SetDefault("GET /gz", Page("<p>compressed &hellip;</p>").Gzip());
  EXPECT_EQ(Content({.url = stub_->URL("/gz")}), "compressed …");
  // 3 MiB: only the first 2 MiB are read, so the word past them never shows.
  const size_t two_mib = size_t{2} << 20;
  // The padding and "first" together fill exactly 2 MiB, so a limit even one byte lower would cut
  // the word. The spaces vanish when the text is trimmed.
  stub_->SetDefault("GET /big", Page(std::string(two_mib - 5, ' ') + "first" +
                                     std::string(size_t{1} << 20, ' ') + "second"));
  EXPECT_EQ(Content({.url = stub_->URL("/big")}), "first");
  // The same page compressed shows that the limit counts decoded bytes. The compressed body is far
  // below 2 MiB, so a limit on that size would let "second" through.
  stub_->SetDefault(
      "GET /big.gz",
      Page(std::string(two_mib - 5, ' ') + "first" + std::string(size_t{1} << 20, ' ') + "second").Gzip());
  EXPECT_EQ(Content({.url = stub_->URL("/big.gz")}), "first");
}

TEST_F(WebFetchToolTest, DefaultModeAsksBeforeTheLocalNetwork) {
  stub_->SetDefault("GET /page", Page("local page"));
  // This leads back to the same server under the name "localhost", which the guard treats as a
  // different host from the numeric address.
  stub_->SetDefault("GET /to-localhost", StubAnswer::Redirect(302, "http://localhost:" + port_ + "/page"));
  const std::string page = stub_->URL("/page");
  const std::string redirecting = stub_->URL("/to-localhost");
  const std::string mode(toolapi::kToolPermissionDefault);

  EXPECT_EQ(Requested({.url = page, .mode = mode}), Network("127.0.0.1"));
  EXPECT_TRUE(stub_->Requests().empty());  // asked before anything was sent
  EXPECT_EQ(Content({.url = page, .mode = mode, .grants = {Network("127.0.0.1")}}), "local page");
  // The redirect is checked again: the new host needs a grant of its own.
  EXPECT_EQ(Requested({.url = redirecting, .mode = mode, .grants = {Network("127.0.0.1")}}),
            Network("localhost"));
  // With a grant for each host both hops pass, and the page behind the redirect is read.
  EXPECT_EQ(
      Content({.url = redirecting, .mode = mode, .grants = {Network("127.0.0.1"), Network("localhost")}}),
      "local page");
  // An IPv4 loopback address written in IPv6 form must be asked for too. The request names the
  // host as written, without its brackets.
  EXPECT_EQ(Requested({.url = "http://[::ffff:127.0.0.1]:" + port_ + "/page", .mode = mode}),
            Network("::ffff:127.0.0.1"));

  // Full access goes wherever the page leads.
  EXPECT_EQ(Content({.url = page}), "local page");
  EXPECT_EQ(Content({.url = redirecting}), "local page");
}

TEST_F(WebFetchToolTest, TheConnectionGoesToTheCheckedAddress) {
  // A name only this resolver knows: the fetch can only succeed by connecting where it was checked.
  HostResolver resolver = [](const base::Context&,
                             const std::string& host) -> base::Result<std::vector<std::string>> {
    // Names under ".invalid" are reserved and never exist in public DNS, so a lookup by the
    // system's resolver could not stand in for this one.
    if (host == "pinned.velmar-test.invalid") return std::vector<std::string>{"127.0.0.1"};
    return base::Fail("lookup " + host + ": no such host");
  };
  stub_->SetDefault("GET /page", Page("pinned page"));
  const std::string url = "http://pinned.velmar-test.invalid:" + port_ + "/page";
  // The wildcard grant covers the host name, which lets the guard accept a name that leads to a
  // loopback address.
  auto result = Run({.url = url,
                     .mode = std::string(toolapi::kToolPermissionDefault),
                     .grants = {Network("*.velmar-test.invalid")}},
                    WebFetchTool(resolver));
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->Content, "pinned page");
  // The connection goes to the resolved address, but the Host header still carries the name from
  // the URL.
  EXPECT_EQ(stub_->Requests().back().Header("Host"), "pinned.velmar-test.invalid:" + port_);
}

TEST_F(WebFetchToolTest, GoesThroughTheCallsProxy) {
  // The proxy is an external program, so the test is skipped where it is missing.
  if (!testsupport::TinyProxy::Program()) GTEST_SKIP() << "tinyproxy is not installed";
  auto proxy = testsupport::TinyProxy::Start();
  ASSERT_TRUE(proxy) << proxy.error().Text();
  stub_->SetDefault("GET /page", Page("via"));
  stub_->SetDefault("GET /to-page", StubAnswer::Redirect(302, "/page"));
  const domain::ProxySettings via{.HTTP = (*proxy)->URL()};
  EXPECT_EQ(Content({.url = stub_->URL("/to-page"), .proxy = via}), "via");
  // Both the redirect and the page must show the proxy's Via header, which proves that each hop
  // went through it. The loop has to run before the direct request below, which carries no such
  // header.
  for (const auto& request : stub_->Requests()) {
    EXPECT_NE(request.Header("Via").find("tinyproxy"), std::string::npos) << request.target;
  }
  // The proxy is still set here, but NoProxy lists the stub's host, so this request goes straight
  // to the server.
  EXPECT_EQ(
      Content({.url = stub_->URL("/page"), .proxy = {.HTTP = (*proxy)->URL(), .NoProxy = {"127.0.0.1"}}}),
      "via");
  // Only the last request is examined, as the earlier proxied ones are still in the list.
  EXPECT_FALSE(stub_->Requests().back().HasHeader("Via"));
  // Through the proxy in "default" mode the local host is still asked for.
  EXPECT_EQ(
      Requested(
          {.url = stub_->URL("/page"), .mode = std::string(toolapi::kToolPermissionDefault), .proxy = via}),
      Network("127.0.0.1"));
}

}  // namespace
}  // namespace velmar::tools::web
