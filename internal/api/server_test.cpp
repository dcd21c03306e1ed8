// The whole chain of the local API over a real socket: the Host and Origin rules against DNS
// rebinding and cross-site posts, the cross-origin answers, the health check, the diagnostics split,
// what the request log records, and streams and hijacked connections passing through.
#include "internal/api/server.h"
#include "internal/assembly/local_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/json.h"
#include "tests/support/http_client.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/loopback_server.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Origins that differ from the request's Host and are still allowed: the tests expect them echoed
// in the cross-origin answer, and accepted even when Sec-Fetch-Site says cross-site.
constexpr std::string_view kShellOrigins[] = {"velmar://localhost", "http://velmar.localhost", "https://velmar.localhost"};

// Serves the program's own routes plus four test endpoints behind the real middleware, on a
// loopback socket. GoogleTest builds a new fixture for each test, so the counters, the log and the
// promise start afresh.
class LocalAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = assembly::LocalAPI::New({});
    // The captured log holds JSON records from level info upwards, which TheRequestLog reads back.
    server_ = api_->Server({.Logger = logging::NewLogger("info", "json", log_)});
    auto router = std::make_shared<httpserver::Router>();
    ASSERT_TRUE(server_->registerRoutes(*router).has_value());
    // The test endpoints go straight onto the router: registerRoutes would refuse a pattern that
    // the API's route table does not hold.
    ASSERT_TRUE(router->Register("POST /api/test/calls", [this](auto& r, auto& w) { handleCall(r, w); }).has_value());
    ASSERT_TRUE(router->Register("GET /api/test/stream", [this](auto& r, auto& w) { handleStream(r, w); }).has_value());
    ASSERT_TRUE(router->Register("GET /api/test/hijack", [](auto&, auto& w) { handleHijack(w); }).has_value());
    ASSERT_TRUE(router
                    ->Register("GET /api/test/reads",
                               [this](auto&, auto& w) {
                                 ++runs_;
                                 writeJSON(w, 200, base::Json{{"read", true}});
                               })
                    .has_value());
    // The lambda holds the router by shared pointer, so it lives as long as the handler does, past
    // the end of SetUp.
    handler_ = server_->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); });
    auto started = testsupport::LoopbackServer::Start(handler_);
    ASSERT_TRUE(started.has_value());
    http_ = std::move(*started);
    // Cutting at the last colon leaves the port the server listens on, which differs from run to
    // run; the Host check is tested with it.
    port_ = http_->Addr().substr(http_->Addr().rfind(':') + 1);
  }

  void handleCall(httpserver::Request& r, httpserver::ResponseWriter& w) {
    // Counted before the body is read, while handled_ counts after. A request refused by the
    // middleware moves neither, one with a bad body moves runs_ alone.
    ++runs_;
    base::AnyJson body;
    if (base::Status read = readJSON(r, body); !read) {
      writeError(w, read.error());
      return;
    }
    ++handled_;
    writeJSON(w, 200, body);
  }

  void handleStream(httpserver::Request&, httpserver::ResponseWriter& w) {
    w.Headers().Set("Content-Type", "text/event-stream");
    (void)w.Write("first");
    // Pushes "first" out while the handler is still running; the wait below then holds the
    // response open until the test fulfils release_.
    w.Flush();
    // A promise gives out its future once, so a test can request this endpoint a single time.
    release_.get_future().wait();
    (void)w.Write("second");
  }

  static void handleHijack(httpserver::ResponseWriter& w) {
    // From here the handler owns the connection and writes the status line and headers itself. The
    // Content-Length of 8 is the length of "hijacked".
    auto conn = w.Hijack();
    if (!conn) return;
    (void)conn->Write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nhijacked");
    conn->Close();
  }

  // One request on a fresh connection. host: the Host header's value, nullopt for none.
  testsupport::HttpResponse Exchange(std::string_view method, std::string_view target,
                                     std::optional<std::string> host, std::optional<std::string> origin = {},
                                     std::optional<std::string> content_type = "application/json",
                                     std::string body = "", std::string_view version = "HTTP/1.1",
                                     const Fields& extra = {}) {
    // The request is put together as raw text so that a test controls each header: Host can be
    // missing, empty or foreign, and Origin can carry stray spaces.
    std::string out = std::string(method) + " " + std::string(target) + " " + std::string(version) + "\r\n";
    if (host) out += "Host: " + *host + "\r\n";
    if (origin) out += "Origin: " + *origin + "\r\n";
    for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
    // An empty body sends neither Content-Type nor Content-Length, so content_type has no effect
    // without a body.
    if (!body.empty()) {
      if (content_type) out += "Content-Type: " + *content_type + "\r\n";
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + body;
    auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
    EXPECT_TRUE(conn.has_value());
    if (!conn) return {};
    EXPECT_TRUE(conn->Send(out).has_value());
    // The answer to HEAD may announce a length without sending a body; the reader has to be told,
    // or it would wait for bytes that do not come.
    auto resp = conn->ReadResponse(method == "HEAD");
    EXPECT_TRUE(resp.has_value()) << (resp ? "" : resp.error().Text());
    // After a failed read the caller gets a default response, so its own checks still run and fail
    // with their trace.
    return resp ? *resp : testsupport::HttpResponse{};
  }

  // A well-formed JSON call: once the middleware lets it through, handleCall answers 200 and both
  // counters go up by one.
  testsupport::HttpResponse Post(std::optional<std::string> host, std::optional<std::string> origin) {
    return Exchange("POST", "/api/test/calls", std::move(host), std::move(origin), "application/json", R"({"n":1})");
  }

  // Adds the port of the running server: with port 5123, "localhost" becomes "localhost:5123".
  std::string P(std::string_view host) const { return std::string(host) + ":" + port_; }

  std::shared_ptr<testsupport::CapturingSink> log_ = std::make_shared<testsupport::CapturingSink>();
  std::unique_ptr<assembly::LocalAPI> api_;
  std::unique_ptr<Server> server_;
  httpserver::Handler handler_;
  std::unique_ptr<testsupport::LoopbackServer> http_;
  std::string port_;
  // Atomic because handlers count on the server's threads while the test reads the values on its
  // own.
  std::atomic<int> runs_ = 0;
  std::atomic<int> handled_ = 0;
  std::promise<void> release_;
};

// The allowed origin must come back exactly as given here, in lower case and trimmed, not as a
// wildcard.
void ExpectCORS(const testsupport::HttpResponse& resp, std::string_view origin) {
  EXPECT_EQ(resp.Header("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(resp.Header("Vary"), "Origin");
  EXPECT_EQ(resp.Header("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(resp.Header("Access-Control-Allow-Methods"), "GET,POST,PUT,PATCH,DELETE,OPTIONS");
}

// Vary is checked as well: a response without a cross-origin answer must not carry that header
// either.
void ExpectNoCORS(const testsupport::HttpResponse& resp) {
  for (const char* name : {"Access-Control-Allow-Origin", "Access-Control-Allow-Headers",
                           "Access-Control-Allow-Methods", "Vary"}) {
    EXPECT_FALSE(resp.HasHeader(name)) << name;
  }
}

// Four spellings of the local host, each with seven origins, make 28 rounds. An origin matching
// the Host gets no cross-origin answer because it needs none, a blank one counts as missing, and
// the padded, mixed-case one is recognised after trimming and lowering.
TEST_F(LocalAPITest, LocalHostsWithTheirOwnOrShellOrigins) {
  int handled = 0;
  for (const std::string& host : {P("127.0.0.1"), P("localhost"), P("[::1]"), P("LOCALHOST")}) {
    // Each origin, with the cross-origin answer it should get ("" for none).
    std::vector<std::pair<std::optional<std::string>, std::string>> origins = {
        {std::nullopt, ""}, {"http://" + host, ""}, {"  ", ""}, {" HTTPS://Velmar.Localhost ", "https://velmar.localhost"}};
    for (std::string_view shell : kShellOrigins) origins.emplace_back(std::string(shell), std::string(shell));
    for (const auto& [origin, cors] : origins) {
      SCOPED_TRACE(host + " origin " + origin.value_or("(none)"));
      testsupport::HttpResponse health = Exchange("GET", "/health", host, origin);
      EXPECT_EQ(health.status, 200);
      testsupport::HttpResponse posted = Post(host, origin);
      EXPECT_EQ(posted.status, 200) << posted.body;
      // The GET went to the health check, which does not count, so each round adds exactly one.
      EXPECT_EQ(handled_, ++handled);
      if (!cors.empty()) {
        ExpectCORS(health, cors);
        ExpectCORS(posted, cors);
      } else {
        ExpectNoCORS(health);
        ExpectNoCORS(posted);
      }
    }
  }
}

// The origins here are near misses: the other loopback name, an opaque "null", the right host
// under https, and the right host as the beginning of a longer name. Reading the health check
// still gives 200, but without the cross-origin headers a browser keeps the answer from the page.
TEST_F(LocalAPITest, OtherOriginsMayReadButNotPost) {
  const std::string host = P("127.0.0.1");
  for (const std::string& origin : {"http://" + P("localhost"), std::string("http://evil.test"), std::string("null"),
                                   "https://" + host, "http://" + host + ".evil.test"}) {
    SCOPED_TRACE(origin);
    testsupport::HttpResponse health = Exchange("GET", "/health", host, origin);
    EXPECT_EQ(health.status, 200);
    ExpectNoCORS(health);
    testsupport::HttpResponse head = Exchange("HEAD", "/health", host, origin);
    EXPECT_EQ(head.status, 200);
    testsupport::HttpResponse posted = Post(host, origin);
    EXPECT_EQ(posted.status, 403);
    EXPECT_EQ(posted.body, "{\"error\":\"origin not allowed\"}\n");
    EXPECT_EQ(posted.Header("Content-Type"), "application/json");
    ExpectNoCORS(posted);
    // The path is registered for POST alone, yet the answer is 403 and not 405: the origin is
    // judged before the router looks at the method.
    EXPECT_EQ(Exchange("DELETE", "/api/test/calls", host, origin).status, 403);
  }
  EXPECT_EQ(runs_, 0) << "no refused request reached its handler";
}

// Covers names that merely begin with a loopback address, an empty Host, a trailing dot and the
// wildcard address. A correct port does not help them.
TEST_F(LocalAPITest, ForeignHostsAreRefusedWhateverTheOrigin) {
  const std::string shell(kShellOrigins[0]);
  for (const std::optional<std::string>& host :
       {std::optional<std::string>(P("evil.test")), std::optional<std::string>("127.0.0.1.evil.test"),
        std::optional<std::string>(P("127.0.0.1.evil.test")), std::optional<std::string>(""),
        std::optional<std::string>(P("localhost.")), std::optional<std::string>(P("0.0.0.0"))}) {
    // The third origin agrees with the foreign Host, as it would in DNS rebinding, where a page's
    // own name is made to resolve to this machine. Agreement between the two headers must
    // therefore not be enough.
    for (const std::optional<std::string>& origin :
         {std::optional<std::string>(), std::optional<std::string>(shell), std::optional<std::string>("http://" + *host)}) {
      SCOPED_TRACE(*host + " origin " + origin.value_or("(none)"));
      // OPTIONS is refused too, which shows that the Host check stands in front of the layer that
      // answers preflights with 204.
      for (const testsupport::HttpResponse& resp : {Exchange("GET", "/health", host, origin), Post(host, origin),
                                              Exchange("OPTIONS", "/health", host, origin)}) {
        EXPECT_EQ(resp.status, 403);
        EXPECT_EQ(resp.body, "{\"error\":\"host not allowed\"}\n");
        ExpectNoCORS(resp);
      }
    }
  }
  // HTTP/1.0 allows a request without a Host header, so this one reaches the Host check instead of
  // failing as malformed HTTP.
  testsupport::HttpResponse old_client = Exchange("GET", "/health", std::nullopt, {}, {}, "", "HTTP/1.0");
  EXPECT_EQ(old_client.status, 403) << "a request without any Host";
  EXPECT_EQ(runs_, 0);
}

TEST_F(LocalAPITest, PreflightsAnswer204WhateverTheOriginOutsideTheAPI) {
  const std::string host = P("127.0.0.1");
  // The last target has no route. It still gets 204, since a preflight is answered before the
  // router is asked.
  for (const std::string target : {"/health", "/api/test/calls", "/api/desktop-pet/overview", "/anything"}) {
    for (const std::optional<std::string>& origin :
         {std::optional<std::string>(), std::optional<std::string>("http://evil.test"),
          std::optional<std::string>(std::string(kShellOrigins[1]))}) {
      SCOPED_TRACE(target + " " + origin.value_or("(none)"));
      testsupport::HttpResponse resp = Exchange("OPTIONS", target, host, origin);
      // A missing origin compares unequal to the text, so the requests without Origin go on to the
      // 204 checks.
      if (target.starts_with("/api/") && origin == "http://evil.test") {
        EXPECT_EQ(resp.status, 403) << "another site is refused on the API's paths, whatever the method";
        EXPECT_EQ(resp.body, "{\"error\":\"origin not allowed\"}\n");
        ExpectNoCORS(resp);
        continue;
      }
      EXPECT_EQ(resp.status, 204);
      EXPECT_EQ(resp.body, "");
      if (origin && *origin == kShellOrigins[1]) {
        ExpectCORS(resp, kShellOrigins[1]);
      } else {
        // The foreign origin gets its 204 on the paths outside the API without cross-origin
        // headers, and with that a browser's preflight fails.
        ExpectNoCORS(resp);
      }
    }
  }
  EXPECT_EQ(runs_, 0);
}

// What a browser says of a request's source decides on the API's paths, for every method; the page
// and its files stay open, and programs that send neither header are unchanged.
TEST_F(LocalAPITest, RequestsFromOtherSitesAreRefusedOnTheAPIsPaths) {
  const std::string host = P("127.0.0.1");
  const std::string shell(kShellOrigins[0]);
  // nullopt in origin or site means that the header is not sent at all, which differs from sending
  // it empty.
  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> origin;
    std::optional<std::string> site;
    bool refused;
  };
  // The refused rows come first. "same-origin" does not excuse an Origin that differs from the
  // Host, while an allowed shell origin outweighs "cross-site". "/api" itself counts as an API
  // path, but "/apix" does not, so the prefix is matched by whole segment.
  const Case cases[] = {
      {"GET", "/api/test/reads", std::nullopt, "cross-site", true},
      {"GET", "/api/test/reads", std::nullopt, "same-site", true},
      {"GET", "/api/test/reads", std::nullopt, " Cross-Site ", true},
      {"HEAD", "/api/test/reads", std::nullopt, "cross-site", true},
      {"POST", "/api/test/calls", std::nullopt, "same-site", true},
      {"OPTIONS", "/api/test/calls", std::nullopt, "cross-site", true},
      {"GET", "/v1/permissions", std::nullopt, "cross-site", true},
      {"GET", "/api", std::nullopt, "cross-site", true},
      {"GET", "/api/test/reads", "http://evil.test", std::nullopt, true},
      {"GET", "/api/test/reads", "http://" + P("localhost"), "same-origin", true},
      {"GET", "/api/test/reads", "null", std::nullopt, true},
      {"GET", "/api/test/reads", std::nullopt, "same-origin", false},
      {"GET", "/api/test/reads", std::nullopt, "none", false},
      {"GET", "/api/test/reads", std::nullopt, std::nullopt, false},
      {"GET", "/api/test/reads", "http://" + host, "same-origin", false},
      {"GET", "/api/test/reads", shell, "cross-site", false},
      {"POST", "/api/test/calls", std::string(kShellOrigins[2]), "cross-site", false},
      {"GET", "/health", std::nullopt, "cross-site", false},
      {"GET", "/", "http://evil.test", "cross-site", false},
      {"GET", "/assets/app.js", std::nullopt, "cross-site", false},
      {"GET", "/apix", std::nullopt, "cross-site", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " origin " + c.origin.value_or("(none)") + " site " +
                 c.site.value_or("(none)"));
    Fields extra;
    if (c.site) extra.emplace_back("Sec-Fetch-Site", *c.site);
    // Accepted rows move the counter as well, so a refusal is measured against the value just
    // before its own request.
    const int runs = runs_;
    testsupport::HttpResponse resp =
        Exchange(c.method, c.target, host, c.origin, "application/json", c.method == "POST" ? R"({"n":1})" : "",
                 "HTTP/1.1", extra);
    if (c.refused) {
      EXPECT_EQ(resp.status, 403);
      // A HEAD answer has no body to compare, so the status has to do.
      if (c.method != "HEAD") {
        EXPECT_EQ(resp.body, "{\"error\":\"origin not allowed\"}\n");
      }
      EXPECT_EQ(runs_, runs) << "nothing ran";
    } else {
      // Only the refusal is ruled out, because the accepted rows end differently: the reads give
      // 200, while "/" has no static files behind it and gives 404.
      EXPECT_NE(resp.status, 403) << resp.body;
    }
  }
}

TEST_F(LocalAPITest, BodiesMustBeTypedAsJSON) {
  const std::string host = P("127.0.0.1");
  struct Case {
    std::optional<std::string> type;
    std::string body;
    int status;
    std::string answer;
  };
  // The row with an empty body goes out without its type, as Exchange omits the header, and it
  // gets 400 for the missing JSON and not 415. The last row shows that the media type is compared
  // without regard to case and that a charset parameter is accepted.
  const Case cases[] = {
      {"text/plain", R"({"n":1})", 415, "{\"error\":\"content type must be application/json\"}\n"},
      {std::nullopt, R"({"n":1})", 415, "{\"error\":\"content type must be application/json\"}\n"},
      {"application/x-www-form-urlencoded", "n=1", 415, "{\"error\":\"content type must be application/json\"}\n"},
      {"text/plain", "", 400, "{\"error\":\"EOF\"}\n"},
      {"Application/Json; charset=UTF-8", R"({"n":2})", 200, "{\"n\":2}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value_or("(untyped)") + " " + c.body);
    testsupport::HttpResponse resp = Exchange("POST", "/api/test/calls", host, std::nullopt, c.type, c.body);
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.body, c.answer);
  }
  // Just the last row gets past readJSON; the other four are refused there, before handled_ is
  // raised.
  EXPECT_EQ(handled_, 1);
}

TEST_F(LocalAPITest, HealthAndTheDiagnosticsSplit) {
  const std::string host = P("127.0.0.1");
  testsupport::HttpResponse health = Exchange("GET", "/health", host);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.Header("Content-Type"), "application/json");
  // The handler's constant has no line break, so the one expected here is added when the JSON text
  // is written.
  EXPECT_EQ(health.body, "{\"status\":\"ok\"}\n");
  testsupport::HttpResponse head = Exchange("HEAD", "/health", host);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Exchange("GET", "/", host).status, 404) << "no static files were set";
  // 405 and not 404: the path is known, just not for this method.
  EXPECT_EQ(Exchange("POST", "/health", host).status, 405);

  // The diagnostics side answers on its own, without the main API's cross-origin answer.
  const std::string shell(kShellOrigins[0]);
  // These requests end in the empty router that stands in when no diagnostics handler is set. Even
  // OPTIONS gets its plain 404 instead of 204, and an allowed origin gets no headers, so the split
  // must happen outside the cross-origin layer.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/observability/status"},
           {"OPTIONS", "/api/observability/status"},
           {"PUT", "/api/settings/observability"},
           {"OPTIONS", "/api/settings/observability"},
           {"GET", "/api/observability"}}) {
    SCOPED_TRACE(method + " " + target);
    testsupport::HttpResponse resp = Exchange(method, target, host, shell);
    EXPECT_EQ(resp.status, 404);
    EXPECT_EQ(resp.body, "404 page not found\n");
    ExpectNoCORS(resp);
  }
  // Neighbours of the diagnostics paths: a longer last segment, and something below the settings
  // path, which is matched exactly. OPTIONS tells the two sides apart, as the main one answers 204
  // and the diagnostics one 404.
  for (const std::string target : {"/api/observabilityx", "/api/settings/observability/x", "/api/settings/observabilityx"}) {
    SCOPED_TRACE(target);
    testsupport::HttpResponse resp = Exchange("OPTIONS", target, host, shell);
    EXPECT_EQ(resp.status, 204) << "the main router's side";
    ExpectCORS(resp, shell);
  }
  EXPECT_EQ(Exchange("GET", "/api/observability/status", P("evil.test")).status, 403) << "the Host check comes first";
}

TEST_F(LocalAPITest, TheRequestLog) {
  const std::string host = P("127.0.0.1");
  ASSERT_EQ(Exchange("GET", "/health", host).status, 200);
  ASSERT_EQ(Exchange("HEAD", "/health", host).status, 200);
  ASSERT_EQ(Exchange("OPTIONS", "/api/test/calls", host).status, 204);
  ASSERT_EQ(Exchange("GET", "/team/1", host).status, 404);
  // A good health check, its HEAD form, a preflight and even a 404 outside the API's paths leave
  // no record.
  EXPECT_TRUE(log_->Take().empty());

  ASSERT_EQ(Post(host, std::nullopt).status, 200);
  ASSERT_EQ(Exchange("GET", "/api/unknown", host).status, 404);
  // Refused by the Host check and still logged, since logging wraps that check. The recorded path
  // below lacks the query, "?x=1".
  ASSERT_EQ(Exchange("GET", "/api/test/calls?x=1", P("evil.test")).status, 403);
  const std::vector<base::Json> records = log_->Take();
  // Stops the test on a different count, as the loop below indexes want by the position of the
  // record.
  ASSERT_EQ(records.size(), 3u);
  // The level follows from the status: 200 is logged as INFO, 403 and 404 as WARN.
  const std::tuple<std::string, std::string, std::string, int> want[] = {
      {"INFO", "POST", "/api/test/calls", 200},
      {"WARN", "GET", "/api/unknown", 404},
      {"WARN", "GET", "/api/test/calls", 403},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const base::Json& record = records[i];
    SCOPED_TRACE(record.dump());
    const auto& [level, method, path, status] = want[i];
    EXPECT_EQ(record["level"], level);
    EXPECT_EQ(record["msg"], "HTTP 请求完成");
    EXPECT_EQ(record["component"], "http");
    EXPECT_EQ(record["method"], method);
    EXPECT_EQ(record["path"], path);
    EXPECT_EQ(record["status"], status);
    // The client's port changes with each connection, so just the address in front of it is
    // compared.
    EXPECT_TRUE(record["remote_addr"].get<std::string>().starts_with("127.0.0.1:"));
    EXPECT_FALSE(record.contains("trace_id"));
  }
}

// Proves that no layer holds output back until the handler returns. If one did, the first read
// would wait for a handler that itself waits for release_.
TEST_F(LocalAPITest, StreamsFlushThroughTheChain) {
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->SendRequest("GET", "/api/test/stream").has_value());
  auto header = conn->ReadHeader();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->status, 200);
  EXPECT_EQ(header->Header("Content-Type"), "text/event-stream");
  auto first = conn->ReadChunk();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "first") << "sent while the handler still runs";
  // Must come after the first chunk was read: released earlier, the handler could finish at once
  // and the test would no longer show that "first" arrived on its own.
  release_.set_value();
  auto second = conn->ReadChunk();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "second");
}

// The bytes the handler wrote to the raw connection must arrive as a complete response, so each
// wrapping writer has to pass Hijack on and add nothing of its own.
TEST_F(LocalAPITest, HijackedConnectionsPassThroughTheChain) {
  auto conn = testsupport::RawHttpConn::Dial(http_->Addr());
  ASSERT_TRUE(conn.has_value());
  ASSERT_TRUE(conn->SendRequest("GET", "/api/test/hijack").has_value());
  auto resp = conn->ReadResponse();
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ(resp->body, "hijacked");
}

TEST_F(LocalAPITest, TheConfiguredAddressIsAcceptedBesidesLoopback) {
  // Same set-up as the fixture's, but with a listening address from a range reserved for
  // documentation. No socket could be bound to it here, so the handler is called directly with a
  // recorder.
  server_ = api_->Server({.Logger = logging::NewLogger("info", "json", log_), .ListenAddress = "192.0.2.10:8765"});
  auto router = std::make_shared<httpserver::Router>();
  ASSERT_TRUE(server_->registerRoutes(*router).has_value());
  ASSERT_TRUE(router->Register("POST /api/test/calls", [this](auto& r, auto& w) { handleCall(r, w); }).has_value());
  httpserver::Handler handler = server_->withMiddleware([router](auto& r, auto& w) { router->ServeHTTP(r, w); });
  // GET goes to the health check and other methods to the counted endpoint; the Host and Origin
  // under test are set by hand.
  auto serve = [&](std::string method, std::string host, std::optional<std::string> origin) {
    auto r = httpserver::Request::New(std::move(method), method == "GET" ? "/health" : "/api/test/calls");
    EXPECT_TRUE(r.has_value());
    r->Headers().Set("Host", host);
    if (origin) r->Headers().Set("Origin", *origin);
    r->Headers().Set("Content-Type", "application/json");
    // "{}" is the smallest object readJSON accepts here; an empty body would give 400 and hide
    // what the Host check decided.
    r->SetBody(r->Method() == "POST" ? "{}" : "");
    testsupport::ResponseRecorder w;
    handler(*r, w);
    return w.Code();
  };
  EXPECT_EQ(serve("GET", "192.0.2.10:8765", std::nullopt), 200);
  EXPECT_EQ(serve("POST", "192.0.2.10:8765", std::nullopt), 200);
  EXPECT_EQ(serve("POST", "192.0.2.10:8765", "http://192.0.2.10:8765"), 200);
  // Host and port must both match: another port on the configured address is refused, and so is
  // the neighbouring address on the right port.
  EXPECT_EQ(serve("GET", "192.0.2.10:8766", std::nullopt), 403);
  EXPECT_EQ(serve("GET", "192.0.2.11:8765", std::nullopt), 403);
  // Accepting the configured Host does not loosen the origin rule: a foreign origin is still
  // refused.
  EXPECT_EQ(serve("POST", "192.0.2.10:8765", "http://evil.test"), 403);
  // The two accepted POSTs; the GET went to the health check and the refused requests did not
  // reach handleCall.
  EXPECT_EQ(handled_, 2);
}

}  // namespace
}  // namespace velmar::api
