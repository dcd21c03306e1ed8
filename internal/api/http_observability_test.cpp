// The request observation layer: which requests get a span, a stream count or nothing, the span's
// name, attributes and outcome by the handler's answer, and the span's context reaching the
// handler.
#include "internal/api/http_observability.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "internal/api/request_logging.h"
#include "internal/base/json.h"
#include "internal/httpserver/router.h"
#include "internal/observability/memory_service.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

// The spans of MemoryService, and the streams it was asked to track (begun, ended).
class ObservedService : public observability::MemoryService {
 public:
  // Counts the beginning and the end apart, so a test can tell a stream that was never tracked
  // from one that was left open.
  std::function<void()> TrackStream() override {
    ++streams_begun;
    return [this] { ++streams_ended; };
  }
  int streams_begun = 0;
  int streams_ended = 0;
};

class HTTPObservabilityTest : public ::testing::Test {
 protected:
  // Serves method target (with headers) through the layer over a router holding route, which runs
  // handle.
  void Serve(std::string method, std::string target, const httpserver::Handler& handle,
             const std::vector<std::pair<std::string, std::string>>& headers = {},
             std::string route = "GET /v1/things/{id}") {
    // Shared, because the layer's handler holds the router through a copyable lambda.
    auto router = std::make_shared<httpserver::Router>();
    ASSERT_TRUE(router->Register(route, handle));
    // Each call builds a new router and layer but passes the same service_, so spans and stream
    // counts add up over the calls of one test.
    httpserver::Handler layer = withHTTPObservability(
        [router](httpserver::Request& r, httpserver::ResponseWriter& w) { router->ServeHTTP(r, w); }, &service_);
    auto r = httpserver::Request::New(std::move(method), std::move(target));
    // A failed ASSERT here leaves only Serve, not the test that called it; the checks after the
    // call still run.
    ASSERT_TRUE(r.has_value());
    for (const auto& [name, value] : headers) r->Headers().Set(name, value);
    testsupport::ResponseRecorder w;
    // The layer lets a handler's exception through, so it is caught here and the test can then
    // look at what was recorded. An exception of another type would fail the test.
    try {
      layer(*r, w);
    } catch (const std::runtime_error&) {
    }
  }

  // New for each TEST_F, so counts start at zero in every test.
  ObservedService service_;
};

// A positive status is written with a body, 0 writes the body alone, and a negative one writes
// nothing at all.
httpserver::Handler Answering(int status) {
  return [status](httpserver::Request&, httpserver::ResponseWriter& w) {
    if (status > 0) w.WriteHeader(status);
    if (status >= 0) (void)w.Write("x");
  };
}

TEST(ObservedHTTPMethod, StandardMethodsPassAndOthersBecomeOther) {
  for (std::string_view method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "CONNECT", "OPTIONS", "TRACE"}) {
    EXPECT_EQ(observedHTTPMethod(method), method);
  }
  // The match is exact: lower case, the empty method and a longer word starting with "GET" all
  // fall outside the list.
  for (std::string_view method : {"PROPFIND", "get", "", "GETS"}) EXPECT_EQ(observedHTTPMethod(method), "OTHER");
}

TEST(IsLongLivedHTTPRequest, StreamsByHeaderOrPath) {
  struct Case {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    bool long_lived;
  };
  // Header values are compared without regard to case, the query value with it: "stream=FALSE"
  // keeps the stream. With "stream=false&stream=true" the first value decides, and "/eventsx"
  // shows that the path must end in "/events".
  const std::vector<Case> cases = {
      {"/v1/conversations", {{"Accept", "application/json, TEXT/Event-Stream"}}, true},
      {"/v1/conversations", {{"Upgrade", "WebSocket"}}, true},
      {"/api/audio/transcriptions/stream", {}, true},
      {"/v1/runs/r1/events", {}, true},
      {"/v1/runs/r1/events?stream=true", {}, true},
      {"/v1/runs/r1/events?stream=false", {}, false},
      {"/v1/runs/r1/events?stream=FALSE", {}, true},
      {"/v1/runs/r1/events?stream=false&stream=true", {}, false},
      {"/v1/runs/r1/eventsx", {}, false},
      {"/v1/conversations", {{"Accept", "application/json"}}, false},
  };
  for (const Case& c : cases) {
    auto r = httpserver::Request::New("GET", c.target);
    ASSERT_TRUE(r.has_value());
    for (const auto& [name, value] : c.headers) r->Headers().Set(name, value);
    EXPECT_EQ(isLongLivedHTTPRequest(*r), c.long_lived) << c.target;
  }
}

TEST_F(HTTPObservabilityTest, TheHandlersAnswerDecidesTheSpansOutcome) {
  struct Case {
    std::string name;
    httpserver::Handler handle;
    int status;
    std::string outcome;
    std::string error_type;
  };
  // The border lies between 499 and 500: client errors count as succeeded, since the API did
  // answer them. The two cases without a status expect the 200 that stands for "none set".
  const std::vector<Case> cases = {
      {"503", Answering(503), 503, "failed", "internal"},
      {"500", Answering(500), 500, "failed", "internal"},
      {"404", Answering(404), 404, "succeeded", ""},
      {"499", Answering(499), 499, "succeeded", ""},
      {"body without a status", Answering(0), 200, "succeeded", ""},
      {"nothing written", Answering(-1), 200, "succeeded", ""},
      {"status then a second status", [](httpserver::Request&, httpserver::ResponseWriter& w) {
         w.WriteHeader(201);
         // The first status is the one that counts; were the 500 recorded, the outcome would be
         // "failed".
         w.WriteHeader(500);
       }, 201, "succeeded", ""},
      {"throws after 502", [](httpserver::Request&, httpserver::ResponseWriter& w) {
         w.WriteHeader(502);
         throw std::runtime_error("boom");
       }, 502, "failed", "internal"},
      {"throws before answering", [](httpserver::Request&, httpserver::ResponseWriter&) {
         // No status was set when the exception passes, so the span reports 200 and "succeeded".
         // The outcome follows the recorded status, not the exception.
         throw std::runtime_error("boom");
       }, 200, "succeeded", ""},
  };
  for (const Case& c : cases) {
    Serve("GET", "/v1/things/t1", c.handle);
    std::vector<observability::SpanRecord> spans = service_.Spans();
    ASSERT_FALSE(spans.empty()) << c.name;
    // The spans of earlier cases are still in the list; the last one belongs to the request just
    // served.
    const observability::SpanRecord& span = spans.back();
    EXPECT_TRUE(span.ended) << c.name;
    EXPECT_EQ(span.name, "HTTP GET") << c.name;
    EXPECT_EQ(span.meta.Kind, "http");
    EXPECT_EQ(span.meta.Purpose, "http");
    EXPECT_EQ(span.status, c.outcome) << c.name;
    EXPECT_EQ(span.error_type, c.error_type) << c.name;
    EXPECT_FALSE(span.usage.has_value());
    // Compared as encoded text, so a 503 has to come out as the number 503 and not as a quoted
    // string.
    EXPECT_EQ(base::EncodeJson(base::ToOrderedJson(span.attributes.at("http.response.status_code").Get())),
              std::to_string(c.status))
        << c.name;
    EXPECT_EQ(span.attributes.at("http.route"), base::JsonValue("GET /v1/things/{id}")) << c.name;
    EXPECT_EQ(span.attributes.at("http.request.method"), base::JsonValue("GET")) << c.name;
  }
  // Exactly one span per case, so none of the answers, thrown or written, leaves a second one.
  EXPECT_EQ(service_.Spans().size(), cases.size());
}

TEST_F(HTTPObservabilityTest, WhatIsObservedAsSpanStreamOrNothing) {
  struct Case {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int spans;
    int streams;
  };
  // Most of these paths match no route and get 404 from the router, which does not matter: the
  // layer chooses before routing. The diagnostics path ending in "/events" shows that this
  // exclusion comes before the stream test, and "/api/observabilityx" that a shared prefix alone
  // does not exclude a path.
  const std::vector<Case> cases = {
      {"GET", "/health", {}, 0, 0},
      {"OPTIONS", "/v1/things/t1", {}, 0, 0},
      {"GET", "/", {}, 0, 0},
      {"GET", "/assets/app.js", {}, 0, 0},
      {"GET", "/api/observability", {}, 0, 0},
      {"GET", "/api/observability/status", {}, 0, 0},
      {"PUT", "/api/settings/observability", {}, 0, 0},
      {"GET", "/api/observability/traces/t1/events", {}, 0, 0},
      {"GET", "/v1/things/t1", {{"Accept", "text/event-stream"}}, 0, 1},
      {"GET", "/v1/things/stream", {}, 0, 1},
      {"GET", "/api/things/events", {}, 0, 1},
      {"GET", "/api/things/events?stream=false", {}, 1, 0},
      {"GET", "/api/observabilityx", {}, 1, 0},
      {"GET", "/v1/things/t1", {}, 1, 0},
  };
  for (const Case& c : cases) {
    // Taken before each request because the service keeps the records of all earlier cases; only
    // the difference belongs to this one.
    const size_t spans_before = service_.Spans().size();
    const int streams_before = service_.streams_begun;
    Serve(c.method, c.target, Answering(200), c.headers);
    EXPECT_EQ(static_cast<int>(service_.Spans().size() - spans_before), c.spans) << c.method << " " << c.target;
    EXPECT_EQ(service_.streams_begun - streams_before, c.streams) << c.method << " " << c.target;
  }
  // Every stream begun in the table must also have ended once its handler returned.
  EXPECT_EQ(service_.streams_ended, service_.streams_begun);
}

TEST_F(HTTPObservabilityTest, AStreamThatThrowsStillEnds) {
  // The path's ending makes this a stream, and the route is registered under the same path so that
  // the throwing handler is really reached.
  Serve("GET", "/v1/things/stream", [](httpserver::Request&, httpserver::ResponseWriter&) {
    throw std::runtime_error("boom");
  }, {}, "GET /v1/things/stream");
  EXPECT_EQ(service_.streams_begun, 1);
  EXPECT_EQ(service_.streams_ended, 1);
  // A stream gets no span, not even when it fails.
  EXPECT_TRUE(service_.Spans().empty());
}

TEST_F(HTTPObservabilityTest, UnmatchedMethodsAndPathsNameNoRoute) {
  // The path fits the registered route but the method does not, so the router answers 405 and the
  // handler's 200 is never written. The unknown method appears as "OTHER" in both the name and the
  // attribute.
  Serve("PROPFIND", "/v1/things/t1", Answering(200));
  // A standard method on a path no route takes: the router's 404 is still observed, and as a
  // status below 500 it counts as succeeded.
  Serve("GET", "/v1/nope", Answering(200));
  std::vector<observability::SpanRecord> spans = service_.Spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].name, "HTTP OTHER");
  EXPECT_EQ(spans[0].attributes.at("http.request.method"), base::JsonValue("OTHER"));
  EXPECT_EQ(spans[0].attributes.at("http.route"), base::JsonValue("unmatched"));
  EXPECT_EQ(spans[0].attributes.at("http.response.status_code"), base::JsonValue(405));
  EXPECT_EQ(spans[1].attributes.at("http.route"), base::JsonValue("unmatched"));
  EXPECT_EQ(spans[1].attributes.at("http.response.status_code"), base::JsonValue(404));
  EXPECT_EQ(spans[1].status, "succeeded");
}

TEST_F(HTTPObservabilityTest, TheHandlerRunsInsideASpanOfTheCallersTrace) {
  const std::string caller = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";
  std::string seen;
  // The handler notes the trace parent it finds in its own context. Serve returns only after the
  // handler has run, so capturing seen by reference is sound.
  Serve("GET", "/v1/things/t1",
        [&](httpserver::Request& r, httpserver::ResponseWriter&) { seen = observability::TraceParent(r.Context()); },
        {{"traceparent", caller}});
  std::vector<observability::SpanRecord> spans = service_.Spans();
  ASSERT_EQ(spans.size(), 1u);
  // The header's value became the parent of the span, which ties the request to the caller's
  // trace.
  EXPECT_EQ(spans[0].parent_trace_parent, caller);
  // The handler saw the new span's own identity, not the caller's, so work it starts hangs below
  // the request's span.
  EXPECT_EQ(seen, spans[0].trace_parent);
}

}  // namespace
}  // namespace velmar::api
