// Requests to the running velmar program observed in observability.db: an ordinary API request
// becomes one span, a long-lived stream only a duration bucket, the diagnostics endpoints, the
// health check, OPTIONS and the web UI nothing; a deleted conversation leaves no diagnostics; a
// chat run leaves its counts and durations as metric buckets.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// Starts the server program against a scripted model, sends it HTTP requests and then reads its
// observability database with SQL to see what each request left behind. The conversation and its
// employee are seeded while no program runs, and each test starts its own. Requests go through one
// helper that yields a status, and results written after the response are polled for until they
// match. Counts are compared exactly, so a request that should leave nothing shows up as a surplus
// row. Each program is ended with SIGTERM and must exit with 0.
class HTTPObservationProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    Seed([&](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      // Participant and employee point at each other: p1 names employee e1, and e1 names
      // participant p1 in conv-1. Change one ID and the other side has to follow.
      domain::Employee e{
          .ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  // Returns 0 when no response came, which equals no HTTP status, so callers comparing with 200
  // fail too. Callers that discard the result still get the check that an answer arrived. The
  // headers are taken by value because the content type is added to them.
  int Call(std::string_view method, const std::string& target,
           std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = "") {
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto resp = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), method, target, headers, body);
    EXPECT_TRUE(resp) << method << " " << target;
    return resp ? resp->status : 0;
  }

  // The stored request spans, one line per span: name|status|attributes.
  std::string RequestSpans() {
    // Rows come in order of start time, so tests that send requests one after another can compare
    // the whole text. In SQL a NULL operand makes the whole concatenation NULL, so a span without
    // attributes would give an empty line.
    return ObsSql(
        "SELECT json_extract(value_json, '$.name') || '|' || status || '|' || json_extract(value_json, "
        "'$.attributes') FROM obs_spans WHERE json_extract(value_json, '$.kind') = 'http' ORDER BY start_ns;");
  }

  void ChatAndWait() {
    // The answer is queued before the message is posted, because the run started by the post asks
    // the model for it.
    model_->Enqueue(OpenAIScript::TextAnswer("好的"));
    const base::Json body{{"content", "你好"}, {"diagnostics", {{"capture", "detail"}}}};
    ASSERT_EQ(Call("POST", "/api/conversations/conv-1/messages", {}, body.dump()), 200);
    // The post can return before the run's trace is closed, so the trace is polled until its
    // status is "succeeded".
    ASSERT_EQ(WaitObsSql("SELECT status FROM obs_traces WHERE json_extract(value_json, '$.name') = "
                         "'run.execute';",
                         "succeeded"),
              "succeeded");
  }
};

// The requests that must leave no span go first and the four ordinary ones last. Once four spans
// are finished, a span from an earlier request would make the count or the list differ.
TEST_F(HTTPObservationProgram, OrdinaryRequestsBecomeSpansAndStreamsOnlyDurations) {
  auto [program, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << program.Output();

  struct Unobserved {
    std::string method;
    std::string target;
  };
  // The statuses do not matter here, just that the program answers and records no span.
  for (const Unobserved& request : std::vector<Unobserved>{{"GET", "/health"},
                                                           {"OPTIONS", "/v1/conversations"},
                                                           {"GET", "/"},
                                                           {"GET", "/index.html"},
                                                           {"GET", "/api/observability/status"},
                                                           {"PUT", "/api/settings/observability"}}) {
    (void)Call(request.method, request.target);
  }
  // Long-lived: counted as streams, never spans.
  (void)Call("GET", "/v1/conversations", {{"Accept", "text/event-stream"}});
  (void)Call("GET", "/api/nothing/stream");
  (void)Call("GET", "/api/nothing/events");
  // These four give the expected spans in this order: 200, 405 for a method recorded as OTHER,
  // 404, and 404 again. The last one has a path ending in /events like a stream above, but
  // stream=false makes it an ordinary request.
  ASSERT_EQ(Call("GET", "/v1/conversations"), 200);
  (void)Call("PROPFIND", "/v1/conversations");
  (void)Call("GET", "/api/nope");
  (void)Call("GET", "/api/nothing/events?stream=false");
  // Spans still marked running are left out, so the wait ends when four are complete and their
  // status codes are stored.
  ASSERT_EQ(WaitObsSql("SELECT COUNT(*) FROM obs_spans WHERE json_extract(value_json, '$.kind') = 'http' AND "
                       "status <> 'running';",
                       "4"),
            "4")
      << RequestSpans();

  const std::string spans = RequestSpans();
  // Client errors such as 404 and 405 still count as succeeded spans. The route is the registered
  // pattern, and requests that match none share the label "unmatched", so raw paths do not appear.
  EXPECT_EQ(spans,
            "HTTP GET|succeeded|{\"http.request.method\":\"GET\",\"http.response.status_code\":200,"
            "\"http.route\":\"GET /v1/conversations\"}\n"
            "HTTP OTHER|succeeded|{\"http.request.method\":\"OTHER\",\"http.response.status_code\":405,"
            "\"http.route\":\"unmatched\"}\n"
            "HTTP GET|succeeded|{\"http.request.method\":\"GET\",\"http.response.status_code\":404,"
            "\"http.route\":\"unmatched\"}\n"
            "HTTP GET|succeeded|{\"http.request.method\":\"GET\",\"http.response.status_code\":404,"
            "\"http.route\":\"unmatched\"}")
      << spans;
  EXPECT_EQ(ObsSql("SELECT DISTINCT json_extract(value_json, '$.purpose') || '|' || kind FROM obs_traces WHERE "
                   "kind = 'http';"),
            "http|http");

  // The three streams are the Accept request and the two paths ending in /stream and /events.
  // Counts are summed because they may be spread over several bucket rows, and a stream with its
  // own dimensions would add a line.
  EXPECT_EQ(WaitObsSql("SELECT SUM(count) || '|' || unit || '|' || dimensions FROM obs_metric_buckets WHERE name = "
                       "'velmar.http.stream.duration' GROUP BY unit, dimensions;",
                       "3|s|{}"),
            "3|s|{}");
  // The same path was requested twice with GET, but the one that accepted an event stream is not
  // counted as a call, so the sum is 1 and not 2.
  EXPECT_EQ(WaitObsSql("SELECT SUM(count) FROM obs_metric_buckets WHERE name = 'velmar.http.calls' AND dimensions = "
                       "'{\"method\":\"GET\",\"route\":\"GET /v1/conversations\",\"status\":\"succeeded\"}';",
                       "1"),
            "1");
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();
}

// Two programs run one after the other on the same database, the second with its clock 31 days
// ahead, so the first one's trace is old by then.
TEST_F(HTTPObservationProgram, AMonthLaterTheOldFinishedTracesGo) {
  {
    auto [program, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << program.Output();
    ASSERT_EQ(Call("GET", "/v1/conversations"), 200);
    // The trace has to be stored before the program stops, or the second start would have nothing
    // to clean up.
    ASSERT_EQ(WaitObsSql("SELECT COUNT(*) FROM obs_traces WHERE status = 'succeeded';", "1"), "1");
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(10s), 0) << program.Output();
  }
  std::map<std::string, std::string> env = Offline();
  env["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  env["FAKETIME"] = "+31d";
  // Only the calendar clock is moved; the monotonic clock stays real, so timers and timeouts in
  // the program run at their usual pace.
  env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  // A sanitizer build insists that its runtime is loaded first; faketime's preload only wraps the
  // clock, so the check is turned off for this program.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and the new one follows after a colon: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  env["ASAN_OPTIONS"] = asan_options != nullptr && *asan_options != '\0'
                            ? std::string(asan_options) + ":verify_asan_link_order=0"
                            : "verify_asan_link_order=0";
  auto [program, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << program.Output();
  ASSERT_EQ(Call("GET", "/v1/conversations"), 200);
  // The first clean-up pass runs as the writer starts; the new request's trace stays.
  EXPECT_EQ(WaitObsSql("SELECT COUNT(*) FROM obs_traces;", "1"), "1");
  // The query runs on the real clock. The first trace started at about now and the new one at
  // about now plus 31 days, so a limit of now plus 20 days tells which of them is left. Seconds
  // are multiplied up to the nanoseconds of start_ns.
  EXPECT_EQ(WaitObsSql("SELECT COUNT(*) FROM obs_traces WHERE start_ns > CAST(strftime('%s', 'now', '+20 days') AS "
                       "INTEGER) * 1000000000;",
                       "1"),
            "1");
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();
}

TEST_F(HTTPObservationProgram, AChatRunLeavesItsMetricsAndADeletedConversationNoDiagnostics) {
  auto [program, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << program.Output();
  ChatAndWait();

  EXPECT_EQ(WaitObsSql("SELECT SUM(count) FROM obs_metric_buckets WHERE name = 'velmar.run.calls' AND dimensions = "
                       "'{\"purpose\":\"chat\",\"status\":\"succeeded\"}';",
                       "1"),
            "1");
  EXPECT_EQ(ObsSql("SELECT json_array_length(buckets) FROM obs_metric_buckets WHERE name = 'velmar.run.duration';"),
            "21");
  EXPECT_EQ(ObsSql("SELECT COUNT(*) FROM obs_metric_buckets WHERE name LIKE 'velmar.llm.%' AND "
                   "json_extract(dimensions, '$.provider') IS NOT NULL AND json_extract(dimensions, '$.model') IS "
                   "NOT NULL AND name NOT LIKE '%.active';") != "0",
            true);
  // The ordered subquery is there to hand the kinds over alphabetically, and the exact match rules
  // out further kinds of detail.
  EXPECT_EQ(ObsSql("SELECT GROUP_CONCAT(DISTINCT kind) FROM (SELECT kind FROM obs_details ORDER BY kind);"),
            "model.request,model.response");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.diagnostics.capture') FROM runs;"), "detail");

  // Taken before the deletion to show later that the totals survive it. Left out are metrics that
  // move by themselves, and the HTTP ones, which the DELETE request itself raises.
  const std::string buckets_before = ObsSql(
      "SELECT name, dimensions, count FROM obs_metric_buckets WHERE name NOT LIKE 'velmar.system.%' AND name NOT "
      "LIKE 'velmar.observability.%' AND name NOT LIKE '%.active' AND name NOT LIKE 'velmar.http.%' ORDER BY 1, 2;");
  // Without this, finding no traces after the deletion would prove nothing.
  ASSERT_NE(ObsSql("SELECT COUNT(*) FROM obs_traces WHERE conversation_id = 'conv-1';"), "0");
  ASSERT_EQ(Call("DELETE", "/api/conversations/conv-1"), 200);
  // The outbox is in the main database. Once it is empty the clean-up has been carried out, so the
  // queries below read once without polling.
  EXPECT_EQ(WaitSql("SELECT COUNT(*) FROM observability_cleanup_outbox;", "0"), "0");
  for (const std::string table : {"obs_traces", "obs_spans", "obs_facts"}) {
    EXPECT_EQ(ObsSql("SELECT COUNT(*) FROM " + table +
                     " WHERE json_extract(value_json, '$.conversationId') = 'conv-1' OR "
                     "json_extract(value_json, '$.span.conversationId') = 'conv-1';"),
              "0")
        << table;
  }
  EXPECT_EQ(ObsSql("SELECT COUNT(*) FROM obs_traces WHERE conversation_id = 'conv-1';"), "0");
  EXPECT_EQ(ObsSql("SELECT COUNT(*) FROM obs_details;"), "0");
  EXPECT_EQ(ObsSql("SELECT name, dimensions, count FROM obs_metric_buckets WHERE name NOT LIKE 'velmar.system.%' "
                   "AND name NOT LIKE 'velmar.observability.%' AND name NOT LIKE '%.active' AND name NOT LIKE "
                   "'velmar.http.%' ORDER BY 1, 2;"),
            buckets_before);
  // The process gauges, sampled every 10 seconds into one row per minute.
  EXPECT_EQ(WaitObsSql("SELECT COUNT(*) > 0 FROM obs_metric_buckets WHERE name = 'velmar.system.heap';", "1"), "1");
  // Under AddressSanitizer the allocator is not glibc's, and mallinfo2 reports an empty heap.
#if defined(__SANITIZE_ADDRESS__)
  const std::string sampled = "('velmar.system.tasks')";
#else
  const std::string sampled = "('velmar.system.heap', 'velmar.system.tasks')";
#endif
  // One sample every 10 seconds gives at most 60 / 10 = 6 per minute row. Each MIN covers the rows
  // as a whole: one row with a mean of zero or with dimensions would turn the result into 0.
  EXPECT_EQ(ObsSql("SELECT MAX(count) <= 6 AND MIN(sum / count) > 0 AND MIN(dimensions = '{}') FROM "
                   "obs_metric_buckets WHERE name IN " + sampled + ";"),
            "1");
  // This also needs a row to exist, since SUM over no rows is NULL and prints as an empty text,
  // not "0.0".
  EXPECT_EQ(ObsSql("SELECT SUM(sum) FROM obs_metric_buckets WHERE name = 'velmar.system.gc.cycles';"), "0.0");
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();
}

}  // namespace
}  // namespace velmar
