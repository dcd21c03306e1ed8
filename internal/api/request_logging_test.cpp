// The request log: which requests make a record, at which level, with which keys in which order,
// and the wrapper's pass-through of Flush and Hijack.
#include "internal/api/request_logging.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/api/json_response.h"
#include "internal/base/json.h"
#include "internal/observability/memory_service.h"
#include "tests/support/response_recorder.h"

namespace velmar::api {
namespace {

// A handler that answers status with a short body, or writes nothing when status is 0.
httpserver::Handler Answering(int status) {
  return [status](httpserver::Request&, httpserver::ResponseWriter& w) {
    // Returning before Write matters: a body alone would make the wrapper record 200, and the case
    // of a handler that writes nothing would go untested.
    if (status == 0) return;
    w.WriteHeader(status);
    (void)w.Write("abcde");
  };
}

// Runs handlers through the real layer and a real logger, then reads the log text back as JSON, so
// the tests check what is written and not how it is built.
class RequestLoggingTest : public ::testing::Test {
 protected:
  // Serves one request through the layer and returns the log lines it wrote.
  std::vector<base::Json> Serve(const httpserver::Handler& next, std::string method, std::string target,
                                base::Context ctx = base::Context::Background()) {
    std::ostringstream out;
    // The "debug" level keeps the logger from dropping info records, so a missing line can only be
    // the layer's choice. The stream is new for each call, so lines of earlier requests never mix
    // in.
    const logging::Logger logger = logging::NewLogger("debug", "json", &out);
    httpserver::Handler layer = withRequestLogging(next, logger, clock_);
    auto r = httpserver::Request::New(std::move(method), std::move(target));
    EXPECT_TRUE(r.has_value());
    r->SetRemoteAddr("127.0.0.1:50123");
    r->SetContext(std::move(ctx));
    testsupport::ResponseRecorder w;
    layer(*r, w);
    std::vector<base::Json> lines;
    std::istringstream in(out.str());
    // The logger writes one JSON object per line. A line that does not parse fails the test but is
    // left out of the result.
    for (std::string line; std::getline(in, line);) {
      auto parsed = base::ParseJson(line);
      EXPECT_TRUE(parsed.has_value()) << line;
      if (parsed) lines.push_back(*parsed);
    }
    return lines;
  }

  // Time stands still unless a test advances it, which makes durations exact.
  base::ManualClock clock_{base::Time::FromUnix(1'700'000'000, 0)};
};

// Checks the path rule, the status rule and the level together, since a status of 500 logs a path
// that would otherwise stay silent.
TEST_F(RequestLoggingTest, WhichRequestsAreLoggedAndAtWhichLevel) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string level;  // "" for no record
  };
  // The rows sit on the edges: 499 is still a warning and 500 an error; "/assets/app.js" is silent
  // at 404 but logged at 500; "/health" and OPTIONS stay silent even at 500. Status 0 stands for a
  // handler that writes nothing, which must be logged as 200.
  const Case cases[] = {
      {"GET", "/api/settings/model", 200, "INFO"},
      {"GET", "/api/settings/model", 0, "INFO"},
      {"PUT", "/api/settings/model?x=1", 404, "WARN"},
      {"GET", "/api/conversations", 499, "WARN"},
      {"GET", "/v1/runs/r1", 500, "ERROR"},
      {"GET", "/apis", 200, "INFO"},
      {"GET", "/api/x", 304, "INFO"},
      {"GET", "/assets/app.js", 200, ""},
      {"GET", "/assets/app.js", 404, ""},
      {"GET", "/assets/app.js", 500, "ERROR"},
      {"GET", "/", 503, "ERROR"},
      {"GET", "/health", 200, ""},
      {"GET", "/health", 500, ""},
      {"OPTIONS", "/api/settings/model", 204, ""},
      {"OPTIONS", "/api/settings/model", 500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + std::to_string(c.status));
    const std::vector<base::Json> lines = Serve(Answering(c.status), c.method, c.target);
    if (c.level.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // An assertion and not an expectation, because lines[0] below would read past an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["level"], c.level);
    EXPECT_EQ(lines[0]["msg"], "HTTP 请求完成");
    EXPECT_EQ(lines[0]["status"], c.status == 0 ? 200 : c.status);
  }
}

// The query carries a secret so that the path check below also shows that it stays out of the log.
TEST_F(RequestLoggingTest, RecordKeysInOrderWithoutTraceKeysWithoutASpan) {
  const std::vector<base::Json> lines = Serve(Answering(201), "POST", "/api/x/y?secret=1");
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::string> keys;
  for (auto it = lines[0].begin(); it != lines[0].end(); ++it) keys.push_back(it.key());
  // The comparison depends on base::Json iterating in the order of the text; sorted keys would not
  // match. The first three keys are the logger's, "component" is added once by the layer, and the
  // others belong to the request.
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "msg", "component", "method", "path", "status", "bytes",
                                            "duration_ms", "remote_addr"}));
  EXPECT_EQ(lines[0]["component"], "http");
  EXPECT_EQ(lines[0]["method"], "POST");
  EXPECT_EQ(lines[0]["path"], "/api/x/y") << "no query";
  // The five bytes of "abcde".
  EXPECT_EQ(lines[0]["bytes"], 5);
  EXPECT_TRUE(lines[0]["duration_ms"].is_number_integer());
  EXPECT_EQ(lines[0]["remote_addr"], "127.0.0.1:50123");
}

TEST_F(RequestLoggingTest, DurationIsTheTimeTheHandlerTookOnTheClock) {
  const std::vector<base::Json> lines = Serve(
      [this](httpserver::Request&, httpserver::ResponseWriter& w) {
        // The clock moves inside the handler, between the layer's two readings, so the duration
        // must be exactly 1234 ms.
        clock_.Advance(std::chrono::milliseconds(1234));
        (void)w.Write("ok");
      },
      "GET", "/api/slow");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["duration_ms"], 1234);
}

// The expected IDs are cut from the span's own traceparent at fixed offsets, independently of the
// layer's splitting at dashes.
TEST_F(RequestLoggingTest, TraceKeysComeFromTheRequestsSpan) {
  observability::MemoryService spans;
  auto [ctx, span] = spans.Start(base::Context::Background(), "HTTP GET", {});
  const std::string traceparent = span->TraceParent();
  // The length is 2 + 1 + 32 + 1 + 16 + 1 + 2 = 55. The trace ID therefore starts at 3 and the
  // span ID at 3 + 32 + 1 = 36, as used below.
  ASSERT_EQ(traceparent.size(), 55u) << traceparent;
  const std::vector<base::Json> lines = Serve(Answering(200), "GET", "/api/x", ctx);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["trace_id"], traceparent.substr(3, 32));
  EXPECT_EQ(lines[0]["span_id"], traceparent.substr(36, 16));
  // Stepping back from end() gives the last key, which shows that the trace keys follow all
  // others.
  auto last = lines[0].end();
  --last;
  EXPECT_EQ(last.key(), "span_id");
}

// Statuses and writes are checked on both sides of the wrapper: what it recorded, and what the
// inner writer received.
TEST_F(RequestLoggingTest, TheFirstStatusIsRecordedAndEveryCallPassedOn) {
  testsupport::ResponseRecorder inner;
  loggingResponseWriter w(inner);
  w.WriteHeader(404);
  w.WriteHeader(500);
  ASSERT_TRUE(w.Write("abc").has_value());
  ASSERT_TRUE(w.Write("de").has_value());
  w.Flush();
  w.Flush();
  EXPECT_EQ(w.status(), 404);
  // Two writes add up: 3 + 2 = 5.
  EXPECT_EQ(w.bytes(), 5u);
  EXPECT_EQ(inner.Code(), 404);
  EXPECT_EQ(inner.Body(), "abcde");
  EXPECT_EQ(inner.Flushes(), 2);
}

// A writer that can hand its connection over: it answers with a marker error the wrapper must pass on.
class HijackingWriter : public testsupport::ResponseRecorder {
 public:
  // Counting and failing is enough to prove the call arrived, with no need for a real connection.
  base::Result<httpserver::Conn> Hijack() override {
    ++hijacks;
    return base::Fail(marker);
  }
  base::Error marker = base::Error::Sentinel("handed over");
  int hijacks = 0;
};

// One writer fails with its own marker and the other with the plain recorder's refusal; the
// wrapper must return both unchanged.
TEST_F(RequestLoggingTest, HijackReachesTheInnerWriter) {
  HijackingWriter can;
  loggingResponseWriter over_can(can);
  auto handed = over_can.Hijack();
  ASSERT_FALSE(handed.has_value());
  // Compared by identity, so an error with the same text made by the wrapper would not pass.
  EXPECT_TRUE(base::Is(handed.error(), can.marker));
  EXPECT_EQ(can.hijacks, 1);

  testsupport::ResponseRecorder cannot;
  loggingResponseWriter over_cannot(cannot);
  auto refused = over_cannot.Hijack();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "response writer does not support hijacking");
}

}  // namespace
}  // namespace velmar::api
