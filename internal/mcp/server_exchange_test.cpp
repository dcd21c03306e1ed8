// Redirects of the HTTP and SSE transports between two stub servers on different ports: the
// configured headers stay with the configured origin.
#include "internal/mcp/server_exchange.h"

#include <gtest/gtest.h>

#include "internal/mcp/load_tools.h"
#include "tests/support/stub_server.h"

namespace velmar::mcp {
namespace {

using testsupport::StubAnswer;
using testsupport::StubServer;

// Answers initialize and tools/list alike: the first ignores the result, the second reads "tools".
const char* kListing = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"t","inputSchema":{"type":"object"}}]}})";

// Gives each test two fresh stub servers: configured_ is the one whose address goes into the
// settings, elsewhere_ the one that redirects lead to. A test sets the answers, calls Load and
// then examines the requests the servers recorded.
class Redirects : public ::testing::Test {
 protected:
  void SetUp() override {
    auto first = StubServer::Start();
    auto second = StubServer::Start();
    // A server that did not start ends the test here, before either result is dereferenced.
    ASSERT_TRUE(first && second);
    configured_ = std::move(*first);
    elsewhere_ = std::move(*second);
  }

  // Loads the tools of a single server through the transport named by type, "http" or "sse". The
  // settings hold two credentials, the plain header X-Key and a bearer token read from TOKEN_VAR,
  // so both ways of configuring one are covered.
  base::Result<toolapi::ToolList> Load(std::string type, std::string url) {
    domain::McpServerSettings server{.Name = "remote",
                                     .Type = std::move(type),
                                     .URL = std::move(url),
                                     .BearerTokenEnv = "TOKEN_VAR",
                                     .Headers = {{"X-Key", "k"}},
                                     .Enabled = true};
    return LoadTools(base::Context::Background(), {server},
                     {.Environment = [](const std::string& name) -> std::optional<std::string> {
                       // A lookup of the test's own keeps the process environment out of it; the
                       // "t" given here must arrive as "Bearer t".
                       if (name == "TOKEN_VAR") return "t";
                       return std::nullopt;
                     }});
  }

  // Expects both credentials on every request, or neither on any of them; where names the server
  // in the failure text.
  static void ExpectCredentials(const std::vector<testsupport::RecordedRequest>& requests, bool carried,
                                const std::string& where) {
    // An empty list would pass the loop below unchecked, and a server that was never reached would
    // look correct.
    ASSERT_FALSE(requests.empty()) << where;
    for (const auto& request : requests) {
      EXPECT_EQ(request.HasHeader("X-Key"), carried) << where << " " << request.method << " " << request.target;
      EXPECT_EQ(request.HasHeader("Authorization"), carried) << where << " " << request.method << " " << request.target;
      if (carried) {
        EXPECT_EQ(request.Header("X-Key"), "k");
        EXPECT_EQ(request.Header("Authorization"), "Bearer t");
      }
    }
  }

  std::unique_ptr<StubServer> configured_;
  std::unique_ptr<StubServer> elsewhere_;
};

TEST_F(Redirects, HttpHeadersStayWithTheConfiguredOrigin) {
  // Another port of the same host is another origin.
  configured_->SetDefault("POST /mcp", StubAnswer::Redirect(307, elsewhere_->URL("/mcp")));
  elsewhere_->SetDefault("POST /mcp", StubAnswer::Body(200, kListing));
  auto loaded = Load("http", configured_->URL("/mcp"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  ExpectCredentials(configured_->Requests(), true, "configured");
  ExpectCredentials(elsewhere_->Requests(), false, "elsewhere");
  // The first request to arrive is the handshake. Its method, body and fixed headers must survive
  // the hop although the credentials do not.
  const auto moved = elsewhere_->Requests().front();
  EXPECT_EQ(moved.method, "POST") << "a 307 repeats the request as it was";
  EXPECT_EQ(moved.JsonBody()["method"], "initialize");
  EXPECT_EQ(moved.Header("Content-Type"), "application/json");
  EXPECT_EQ(moved.Header("Accept"), "application/json");

  // Another path of the configured origin keeps them.
  configured_->SetDefault("POST /v2", StubAnswer::Redirect(307, "/mcp2"));
  // The Location is the relative "/mcp2", so this also covers resolving it against the address
  // that sent it.
  configured_->SetDefault("POST /mcp2", StubAnswer::Body(200, kListing));
  auto same = Load("http", configured_->URL("/v2"));
  ASSERT_TRUE(same.has_value()) << same.error().Text();
  // Only the requests after the hop are examined, as that is where the headers could get lost.
  ExpectCredentials(configured_->Requests("POST /mcp2"), true, "same origin");
}

// The stream is redirected to the other server, which then announces a message address of its own.
// Messages go to that address without a redirect, so the origin rule has to hold for the first
// send of an exchange and not just for later hops.
TEST_F(Redirects, SseStreamAndEndpointElsewhereGetNoHeaders) {
  configured_->SetDefault("GET /sse", StubAnswer::Redirect(302, elsewhere_->URL("/sse")));
  // The one event in the stream tells the client where to post its messages; the blank line at the
  // end completes the event.
  elsewhere_->SetDefault("GET /sse", StubAnswer::Body(200, "event: endpoint\ndata: " + elsewhere_->URL("/messages") + "\n\n",
                                                      "text/event-stream"));
  elsewhere_->SetDefault("POST /messages", StubAnswer::Body(200, kListing));
  auto loaded = Load("sse", configured_->URL("/sse"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  ExpectCredentials(configured_->Requests(), true, "configured");
  ExpectCredentials(elsewhere_->Requests(), false, "elsewhere");
  // The GET of the stream alone would satisfy the check above, so the count shows that messages
  // were posted there as well.
  EXPECT_EQ(elsewhere_->Count("POST /messages"), 2u);
}

TEST_F(Redirects, SeeOtherTurnsThePostIntoAGetAndEndlessRedirectsStop) {
  configured_->SetDefault("POST /mcp", StubAnswer::Redirect(303, "/listing"));
  // The listing is set up for GET only, so loading it depends on the 303 having changed the
  // method.
  configured_->SetDefault("GET /listing", StubAnswer::Body(200, kListing));
  auto loaded = Load("http", configured_->URL("/mcp"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Text();
  const auto got = configured_->Requests("GET /listing");
  ASSERT_FALSE(got.empty());
  // The JSON body has to go together with the POST.
  EXPECT_EQ(got.front().body, "");

  // A 307 to its own address keeps the request a POST, so each hop meets this same answer and is
  // counted under the same key.
  configured_->SetDefault("POST /loop", StubAnswer::Redirect(307, "/loop"));
  auto endless = Load("http", configured_->URL("/loop"));
  ASSERT_FALSE(endless.has_value());
  EXPECT_EQ(endless.error().Text(), "Post \"" + configured_->URL("/loop") + "\": stopped after 10 redirects");
  // The first request plus the 10 redirects followed. A higher count would mean that the limit is
  // off or that loading went on after the failure.
  EXPECT_EQ(configured_->Count("POST /loop"), 11u);
}

TEST(Origins, SchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:8080/mcp", "http://127.0.0.1:8080/other?x=1", true},
           {"http://Example.COM/a", "http://example.com:80/b", true},
           {"https://example.com/a", "https://example.com:443/b", true},
           {"http://127.0.0.1:8080/mcp", "http://127.0.0.1:8081/mcp", false},
           {"http://example.com/a", "https://example.com/a", false},
           {"http://127.0.0.1/a", "http://localhost/a", false},
           {"http://example.com/a", "/a", false},
           {"http://[::1]:9/a", "http://[::1]:9/b", true},
           {"http://exa mple.com\x01/a", "http://exa mple.com\x01/a", false},
       }) {
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace velmar::mcp
