// The diagnostics API of the running velmar program: who may read it, its parameter checks, the
// pages of traces, spans and facts over records written into observability.db beside the program,
// span details, the live trace stream and the settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// These texts lack the line break that ends each error body; the comparisons add it.
constexpr std::string_view kNotFound = R"({"error":"这条运行诊断已删除或已超过保留期限。"})";
constexpr std::string_view kQueryFailed = R"({"error":"读取运行诊断失败，请稍后重试。"})";
constexpr std::string_view kBadSettings =
    R"({"error":"请检查诊断保留天数与存储上限，详情保留天数不能超过运行记录或指标保留天数。"})";

class DiagnosticsAPIProgram : public testing::ModelProgram {
 protected:
  // The conversation is written before the program starts, and a trace can then be tied to it by
  // its id. The current time is read once, after the start, so the seeded rows and the time ranges
  // of the queries share one reference.
  void SetUp() override {
    StartModel();
    Seed([&](store::SQLiteStore& s) {
      return s.CreateConversation({}, store::testing::MakeConversation("conv-1")).has_value();
    });
    auto [program, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << program.Output();
    running_.emplace(std::move(program));
    now_ns_ = base::Time::Now().UnixNano();
  }

  // The program is stopped before the base class cleans up, and must end with code 0. A test that
  // failed before running_ was filled has nothing to stop here.
  void TearDown() override {
    if (running_) {
      running_->Signal(SIGTERM);
      EXPECT_EQ(running_->Wait(10s), 0) << running_->Output();
    }
    ModelProgram::TearDown();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  testsupport::HttpResponse Get(const std::string& target, const Headers& headers = {}) {
    return Call("GET", target, headers);
  }

  // The JSON content type goes along only with a body. A request without an answer is reported and
  // returns an empty response, so the caller's checks fail rather than read a missing value.
  testsupport::HttpResponse Call(std::string_view method, const std::string& target, Headers headers = {},
                                 const std::string& body = "") {
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto resp = testsupport::Fetch(Addr(), method, target, headers, body);
    EXPECT_TRUE(resp) << method << " " << target;
    return resp ? *resp : testsupport::HttpResponse{};
  }

  // A request with a Host header of its own.
  testsupport::HttpResponse WithHost(std::string_view method, const std::string& target, const std::string& host,
                                     const Headers& headers = {}) {
    auto conn = testsupport::RawHttpConn::Dial(Addr());
    EXPECT_TRUE(conn);
    if (!conn) return {};
    // The request is spelled out so that the Host header can be chosen freely. Connection: close
    // lets the server end the connection after this one answer.
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
    request += "Connection: close\r\n\r\n";
    EXPECT_TRUE(conn->Send(request));
    // A HEAD answer may announce a length yet has no body, so the reader must be told not to wait
    // for one.
    auto resp = conn->ReadResponse(method == "HEAD");
    EXPECT_TRUE(resp) << target;
    return resp ? *resp : testsupport::HttpResponse{};
  }

  // UTC gives a time ending in Z, which can stand in a query string as it is; the plus sign of
  // another zone's offset would be read there as a space.
  static std::string Time(int64_t ns) { return base::Time::FromUnixNano(ns).UTC().FormatRFC3339Nano(); }

  // One trace row (and its root span) with an empty scope unless conversation is given.
  void SeedTrace(const std::string& trace_id, int64_t start_ns, const std::string& conversation = "") {
    // The record repeats the columns as JSON, so the start appears twice, in nanoseconds in the
    // column and as text here. Without a conversation the key is left out, while the column holds
    // an empty string.
    const std::string record = "json_object('traceId','" + trace_id + "','rootSpanId','r" + trace_id +
                               "','name','seeded','kind','job','purpose','other'" +
                               (conversation.empty() ? "" : ",'conversationId','" + conversation + "'") +
                               ",'status','succeeded','coverage','complete','startTime','" + Time(start_ns) +
                               "','attributes',json_object(),'lastSequence',0)";
    // No column names are given, so the values must follow the order of the table's columns. The
    // ids are pasted into the SQL, so they may not contain a quote.
    ObsSql("INSERT INTO obs_traces VALUES ('" + trace_id + "'," + std::to_string(start_ns) +
           ",'succeeded','other','job','','','','','" + conversation + "'," + record + ");");
  }

  // count facts of trace_id numbered from first.
  void SeedFacts(const std::string& trace_id, int64_t first, int count) {
    // The recursion counts i from 0 to count - 1, and a count of 1 yields just the first row. With
    // first 1000100 and count 250 the facts are numbered 1000100 to 1000349. The second column
    // joins trace and number, which keeps it distinct between the seeded facts.
    ObsSql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<" + std::to_string(count) +
           ") INSERT INTO obs_facts SELECT " + std::to_string(first) + "+i, '" + trace_id +
           "-'||(" + std::to_string(first) + "+i), printf('%064d',0), '" + trace_id + "', 'r" + trace_id + "', '', '', '', " +
           std::to_string(now_ns_) + ", json_object('sequence'," + std::to_string(first) +
           "+i,'traceId','" + trace_id + "','type','span.event') FROM n;");
  }

  // Writes the span alone; its detail rows are up to the test. The time at which the details
  // expire exists only inside the record, not in a column, and may lie in the past.
  void SeedSpan(const std::string& trace_id, const std::string& span_id, int64_t start_ns, const std::string& status,
                const std::string& capture, int64_t detail_expires_ns) {
    ObsSql("INSERT INTO obs_spans VALUES ('" + span_id + "','" + trace_id + "'," + std::to_string(start_ns) + ",'" +
           status + "',json_object('traceId','" + trace_id + "','spanId','" + span_id + "','status','" + status +
           "','capture','" + capture + "','detailExpiresAt','" + Time(detail_expires_ns) + "'));");
  }

  // Null when the body is no JSON, so a field that is missing and a body that cannot be read both
  // fail the comparison that follows.
  static base::Json Body(const testsupport::HttpResponse& resp) {
    auto parsed = base::ParseJson(resp.body);
    return parsed ? *parsed : base::Json();
  }

  std::optional<testsupport::ChildProcess> running_;
  int64_t now_ns_ = 0;
};

TEST_F(DiagnosticsAPIProgram, OnlyThisMachineIsServedWithItsOwnCrossOriginAnswers) {
  // The name localhost instead of the address that is dialled: the Host header and the origin
  // agree with each other, and the program must accept the name as its own machine.
  const std::string local = "localhost:" + std::to_string(port_);
  auto served = WithHost("GET", "/api/observability/status", local, {{"Origin", "http://" + local}});
  EXPECT_EQ(served.status, 200) << served.body;
  EXPECT_EQ(served.Header("Access-Control-Allow-Origin"), "http://" + local);
  // The allowed origin is copied from the request, so a cache has to keep the answers for
  // different origins apart.
  EXPECT_NE(served.Header("Vary").find("Origin"), std::string::npos);
  EXPECT_EQ(served.Header("Cache-Control"), "no-store");

  // No trace x exists, yet the preflight succeeds: it is answered from the route, without looking
  // for the trace.
  auto preflight = WithHost("OPTIONS", "/api/observability/traces/x/stream", local, {{"Origin", "http://" + local}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "GET,PUT,OPTIONS");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "Content-Type, Last-Event-ID");

  // An unknown path and a wrong method are answered by status alone as far as JSON goes: the
  // diagnostics error object does not appear, so the bodies must not parse.
  auto unknown = Get("/api/observability/nothing");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_FALSE(base::ParseJson(unknown.body).has_value()) << unknown.body;
  auto wrong_method = Call("POST", "/api/observability/status");
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_FALSE(base::ParseJson(wrong_method.body).has_value()) << wrong_method.body;
}

TEST_F(DiagnosticsAPIProgram, TheDevServerAndTheDesktopWindowAreServedAndForeignPagesAreNot) {
  // The browser marks the development server's and the desktop window's calls as from another site.
  for (const std::string origin : {"http://127.0.0.1:5173", "http://localhost:5173", "velmar://localhost",
                                   "http://velmar.localhost", "https://velmar.localhost"}) {
    // The accepted origins come with the cross-site mark, so the mark by itself must not lead to a
    // refusal.
    auto served = Get("/api/observability/status", {{"Origin", origin}, {"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(served.status, 200) << origin << ": " << served.body;
    EXPECT_EQ(served.Header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(served.Header("Cache-Control"), "no-store");
  }
  // The second origin has the development server's port and the third the desktop window's scheme,
  // so neither of these is enough without the right host.
  for (const std::string origin :
       {"http://evil.example", "http://evil.example:5173", "velmar://evil.example"}) {
    auto refused = Get("/api/observability/status", {{"Origin", origin}});
    EXPECT_EQ(refused.status, 403) << origin;
    EXPECT_EQ(refused.body, "{\"error\":\"运行诊断仅支持在本机应用中访问。\"}\n") << origin;
    EXPECT_EQ(refused.Header("Cache-Control"), "no-store") << origin;
    // Without this header the browser keeps even the error text from the foreign page.
    EXPECT_EQ(refused.Header("Access-Control-Allow-Origin"), "") << origin;
  }
  // Every other route keeps the general rule: the development server's page may not call it.
  auto other = Get("/api/conversations", {{"Origin", "http://127.0.0.1:5173"}});
  // The origin accepted above for the diagnostics gets 403 here, with the general layer's English
  // text instead of the diagnostics one.
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.body, "{\"error\":\"origin not allowed\"}\n");
}

TEST_F(DiagnosticsAPIProgram, BadParametersAreRefusedWithTheirOwnTexts) {
  // Seven days in nanoseconds before the fixture's reference time. No end is given with it, so
  // those queries run up to the present.
  const std::string week_ago = Time(now_ns_ - 7 * 24 * 3600 * 1'000'000'000LL);
  struct Case {
    std::string target;
    Headers headers;
    int status;
    std::string body;
  };
  // The ranges lie just past their limits: 2025-01-01 to 2026-01-03 is 367 days, and 2026-01-01 to
  // 2026-04-03 is 92 days against 91 allowed. A week in steps of 300 seconds would be 2016 points
  // and is refused. The trace "unknown" gives 400 with a bad cursor, not 404, so the parameters
  // are checked before the trace is looked up.
  const std::vector<Case> cases{
      {"/api/observability/traces?limit=0", {}, 400, R"({"error":"每页数量须为 1 至 200"})"},
      {"/api/observability/traces?limit=201", {}, 400, R"({"error":"每页数量须为 1 至 200"})"},
      {"/api/observability/traces?limit=abc", {}, 400, R"({"error":"每页数量须为 1 至 200"})"},
      {"/api/observability/traces?from=yesterday", {}, 400, R"({"error":"开始时间格式无效"})"},
      {"/api/observability/traces?from=2026-01-02T00:00:00Z&to=2026-01-01T00:00:00Z", {}, 400,
       R"({"error":"请选择有效且不超过一年的时间范围"})"},
      {"/api/observability/traces?from=2025-01-01T00:00:00Z&to=2026-01-03T00:00:00Z", {}, 400,
       R"({"error":"请选择有效且不超过一年的时间范围"})"},
      {"/api/observability/traces?cursor=garbled!", {}, 503, std::string(kQueryFailed)},
      {"/api/observability/traces/unknown", {}, 404, std::string(kNotFound)},
      {"/api/observability/traces/unknown/events?after=-1", {}, 400, R"({"error":"诊断事件游标无效"})"},
      {"/api/observability/traces/unknown/events", {{"Last-Event-ID", "x"}}, 400, R"({"error":"诊断事件游标无效"})"},
      {"/api/observability/metrics?from=2026-01-01T00:00:00Z&to=2026-04-03T00:00:00Z", {}, 400,
       R"({"error":"指标查询时间范围不能超过 91 天"})"},
      {"/api/observability/metrics?bucketSeconds=abc", {}, 400, R"({"error":"指标时间粒度无效"})"},
      {"/api/observability/metrics?bucketSeconds=90", {}, 400, R"({"error":"请为当前时间范围选择更大的指标时间粒度"})"},
      {"/api/observability/metrics?bucketSeconds=300&from=" + week_ago, {}, 400,
       R"({"error":"请为当前时间范围选择更大的指标时间粒度"})"},
      {"/api/observability/metrics?groupBy=agent", {}, 400, R"({"error":"指标分组无效"})"},
  };
  for (const Case& c : cases) {
    auto resp = Get(c.target, c.headers);
    EXPECT_EQ(resp.status, c.status) << c.target;
    EXPECT_EQ(resp.body, c.body + "\n") << c.target;
  }
  // Without a given step the program picks one to suit the range: an hour for a week, which makes
  // 168 points where 300 seconds would make 2016.
  auto week = Body(Get("/api/observability/metrics?from=" + week_ago));
  EXPECT_EQ(week["bucketSeconds"], 3600) << week.dump();
  // A form's empty fields read as absent.
  auto blank_limit = Get("/api/observability/traces?limit=&status=");
  EXPECT_EQ(blank_limit.status, 200) << blank_limit.body;
  auto blank_bucket = Get("/api/observability/metrics?bucketSeconds=&groupBy=&from=" + week_ago);
  EXPECT_EQ(blank_bucket.status, 200) << blank_bucket.body;
  EXPECT_EQ(Body(blank_bucket)["bucketSeconds"], 3600) << blank_bucket.body;
  // Empty values pass the parameter check here, so the request gets as far as the lookup, and the
  // missing trace gives 404 instead of the 400 seen above.
  EXPECT_EQ(Get("/api/observability/traces/unknown/events?after=&limit=").status, 404);
}

TEST_F(DiagnosticsAPIProgram, TracesSpansAndFactsComePageByPage) {
  // Three traces that started in the same nanosecond, among others.
  const int64_t same = now_ns_ - 60'000'000'000;
  // Inserted in an order that is neither ascending nor descending, so the result c3, b2, a1 must
  // come from sorting by id, downwards, among equal start times.
  for (const char* id : {"a1", "c3", "b2"}) SeedTrace(id, same);
  // One nanosecond before the range queried below, so it must stay out of the pages and appear
  // only in the list without a range.
  SeedTrace("older", same - 1);
  std::vector<std::string> seen;
  std::string cursor;
  // With one trace a page and equal start times, a cursor made of the time alone would skip or
  // repeat traces. Three traces need at most four requests; the limit of five stops a cursor that
  // never ends.
  for (int page = 0; page < 5; ++page) {
    const std::string target = "/api/observability/traces?limit=1&from=" + Time(same) + "&to=" + Time(same + 1) +
                               (cursor.empty() ? "" : "&cursor=" + cursor);
    auto body = Body(Get(target));
    for (const auto& t : body["traces"]) seen.push_back(t["traceId"].get<std::string>());
    if (!body.contains("nextCursor")) break;
    cursor = body["nextCursor"].get<std::string>();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"c3", "b2", "a1"}));
  auto all = Body(Get("/api/observability/traces"));
  // The three equal ones and "older", which comes last because the newest start comes first. The
  // traces "wide", "many" and "short" are not written yet.
  ASSERT_EQ(all["traces"].size(), 4u) << all.dump();
  EXPECT_EQ(all["traces"][3]["traceId"], "older");

  SeedTrace("wide", now_ns_ - 30'000'000'000);
  // The numbers are padded to three digits, so the ids sort as text in the same order as their
  // start times, from s001 to s150.
  ObsSql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) INSERT INTO obs_spans SELECT "
         "printf('s%03d',i), 'wide', " + std::to_string(now_ns_) + "+i, 'succeeded', json_object('spanId', "
         "printf('s%03d',i)) FROM n;");
  // The trace's own answer brings the first 100 of the 150 spans together with a cursor; the spans
  // route continues from it with s101 and, having reached the end, gives no further cursor.
  auto snapshot = Body(Get("/api/observability/traces/wide"));
  ASSERT_EQ(snapshot["spans"].size(), 100u);
  EXPECT_EQ(snapshot["spans"][0]["spanId"], "s001");
  EXPECT_EQ(snapshot["trace"]["traceId"], "wide");
  EXPECT_EQ(snapshot["lastSequence"], 0);
  auto rest = Body(Get("/api/observability/traces/wide/spans?after=" + snapshot["nextCursor"].get<std::string>()));
  ASSERT_EQ(rest["spans"].size(), 50u);
  EXPECT_EQ(rest["spans"][0]["spanId"], "s101");
  EXPECT_FALSE(rest.contains("nextCursor"));

  // Fact numbers run over the whole database: each trace's are far from 1.
  SeedTrace("many", now_ns_ - 20'000'000'000);
  SeedFacts("many", 1'000'100, 250);
  // Zero means from the beginning and is accepted although the first fact is number 1000100. The
  // first 200 end at 1000100 + 199 = 1000299.
  auto first = Body(Get("/api/observability/traces/many/events?after=0&limit=200"));
  EXPECT_EQ(first["events"].size(), 200u);
  EXPECT_EQ(first["hasMore"], true);
  EXPECT_EQ(first["lastSequence"], 1'000'299);
  // Continues after the last number received: 1000300 to 1000349 are the remaining 50, so hasMore
  // turns false.
  auto second = Body(Get("/api/observability/traces/many/events?after=1000299&limit=200"));
  EXPECT_EQ(second["events"].size(), 50u);
  EXPECT_EQ(second["hasMore"], false);
  EXPECT_EQ(second["lastSequence"], 1'000'349);

  SeedTrace("short", now_ns_ - 10'000'000'000);
  SeedFacts("short", 2'000'003, 10);
  // The facts are 2000003 to 2000012. After 2000005 there would be seven, after 2000009 there are
  // three, so the header, which a reconnecting client sends, prevails over the older number in the
  // address.
  auto later = Body(Get("/api/observability/traces/short/events?after=2000005", {{"Last-Event-ID", "2000009"}}));
  ASSERT_EQ(later["events"].size(), 3u) << later.dump();
  EXPECT_EQ(later["events"][0]["sequence"], 2'000'010);
  // Number 1 lies before the first fact still stored, 2000003, so the client may have missed some.
  // It is told to load everything again instead of getting a list with a gap.
  auto expired = Get("/api/observability/traces/short/events?after=1");
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.body, "{\"error\":\"诊断记录已更新，请重新加载。\",\"resetRequired\":true}\n");
}

TEST_F(DiagnosticsAPIProgram, SpanDetailsSayWhetherTheyAreThere) {
  SeedTrace("d", now_ns_);
  // One hour ahead in nanoseconds, so details with this expiry stay valid for the whole test.
  const int64_t later = now_ns_ + 3600'000'000'000;
  SeedSpan("d", "summary", now_ns_, "succeeded", "summary", later);
  SeedSpan("d", "captured", now_ns_, "succeeded", "detail", later);
  SeedSpan("d", "running", now_ns_, "running", "detail", later);
  // Details were to be captured and the span has ended, but no detail row is written for it. The
  // span "running" lacks them too, yet may still get them, hence "pending" there and "unavailable"
  // here.
  SeedSpan("d", "lost", now_ns_, "failed", "detail", later);
  // Expired by one nanosecond, measured from the time read in SetUp.
  SeedSpan("d", "old", now_ns_, "succeeded", "detail", now_ns_ - 1);
  // The rows of "old" are themselves valid for another hour, so its "expired" and empty list must
  // come from the span's own expiry. The kinds are written in reverse of the order in which they
  // are expected back.
  for (const char* span : {"captured", "old"}) {
    for (const char* kind : {"tool.result", "model.request"}) {
      ObsSql(std::string("INSERT INTO obs_details VALUES ('d','") + span + "','" + kind + "'," +
             std::to_string(later) + ",json_object('kind','" + kind + "','value',1,'truncated',json('false')));");
    }
  }
  struct Case {
    std::string span;
    std::string status;
    std::vector<std::string> kinds;
  };
  for (const Case& c : std::vector<Case>{{"summary", "not_captured", {}},
                                         {"captured", "available", {"model.request", "tool.result"}},
                                         {"running", "pending", {}},
                                         {"lost", "unavailable", {}},
                                         {"old", "expired", {}}}) {
    auto resp = Get("/api/observability/traces/d/spans/" + c.span);
    ASSERT_EQ(resp.status, 200) << resp.body;
    auto body = Body(resp);
    EXPECT_EQ(body["detailStatus"], c.status) << c.span;
    std::vector<std::string> kinds;
    for (const auto& d : body["details"]) kinds.push_back(d["kind"].get<std::string>());
    EXPECT_EQ(kinds, c.kinds) << c.span;
  }
  EXPECT_EQ(Get("/api/observability/traces/d/spans/none").status, 404);
}

TEST_F(DiagnosticsAPIProgram, AStreamFollowsItsTraceUntilTheConversationGoes) {
  // Tied to conv-1 from the fixture, so that deleting this conversation further down also removes
  // the trace.
  SeedTrace("live", now_ns_, "conv-1");
  SeedFacts("live", 3'000'010, 2);
  // A number older than the stored facts is refused with an ordinary answer, before a stream
  // begins, just as on the events route.
  auto refused = Get("/api/observability/traces/live/stream?after=1");
  EXPECT_EQ(refused.status, 410);
  EXPECT_EQ(refused.body, "{\"error\":\"诊断记录已更新，请重新加载。\",\"resetRequired\":true}\n");

  auto conn = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(conn);
  // Of the facts 3000010 and 3000011 the client claims to have the first, so the stream must start
  // with the second.
  ASSERT_TRUE(conn->SendRequest("GET", "/api/observability/traces/live/stream", {{"Last-Event-ID", "3000010"}}));
  auto head = conn->ReadHeader();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->Header("X-Accel-Buffering"), "no");
  // Collects the whole stream, because a wanted text may be split between two chunks. A text that
  // was already received succeeds without reading. A read that fails or times out, or the empty
  // chunk that ends the response, gives false.
  std::string seen;
  auto readUntil = [&](std::string_view want) {
    while (seen.find(want) == std::string::npos) {
      auto chunk = conn->ReadChunk(testsupport::kStateWait);
      if (!chunk || chunk->empty()) return false;
      seen += *chunk;
    }
    return true;
  };
  ASSERT_TRUE(readUntil(": connected\n\n")) << seen;
  ASSERT_TRUE(readUntil("id: 3000011\nevent: trace.changed\ndata: {\"events\":[{\"sequence\":3000011")) << seen;
  EXPECT_EQ(seen.find("\"sequence\":3000010"), std::string::npos) << "the fact the client had comes again";
  // Shows that the stream stays open with nothing to send, before the next fact is written.
  ASSERT_TRUE(readUntil(": heartbeat\n\n")) << seen;
  // Written straight into the database, not by the program, so the stream has to notice new rows
  // in the file. The jump from 3000011 to 3000020 is no error: numbers are shared by the traces.
  SeedFacts("live", 3'000'020, 1);
  ASSERT_TRUE(readUntil("id: 3000020\nevent: trace.changed\n")) << seen;

  // The deletion goes through the program's API and must reach the open stream as a last event.
  ASSERT_EQ(Call("DELETE", "/api/conversations/conv-1").status, 200);
  ASSERT_TRUE(readUntil("event: trace.deleted\ndata: {\"deleted\":true}\n\n")) << seen;
  // The stream's response ends there.
  auto end = conn->ReadChunk(testsupport::kStateWait);
  EXPECT_TRUE(end && end->empty()) << (end ? *end : end.error().Text());
}

TEST_F(DiagnosticsAPIProgram, SettingsAreCheckedSavedAndApplyAtTheNextStart) {
  auto status = Get("/api/observability/status");
  ASSERT_EQ(status.status, 200);
  std::vector<std::string> keys;
  // Kept in a named value because items() refers to it: a temporary in the loop's head would be
  // destroyed before the first step. The keys are then compared in the order in which the answer
  // lists them.
  const base::Json status_body = Body(status);
  for (const auto& [key, value] : status_body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "remoteEnabled", "localHealthy", "startedAt", "queueDepth",
                                            "queueBytes", "droppedRecords", "writeFailures", "exportFailures",
                                            "storageBytes", "config"}))
      << status.body;
  // The database together with its write-ahead log and shared memory file. One that does not exist
  // sets ec and counts as zero.
  auto onDisk = [&] {
    int64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(ObservabilityDB() + suffix, ec);
      if (!ec) total += static_cast<int64_t>(size);
    }
    return total;
  };
  // The writer may grow the files between the answer and the look at them: ask until both agree.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  // Starts at a size no answer can have, so a loop that never ran cannot pass for agreement. The
  // files are measured once more in the check after it.
  int64_t reported = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    reported = Body(Get("/api/observability/status"))["storageBytes"].get<int64_t>();
    if (reported == onDisk()) break;
  }
  EXPECT_EQ(reported, onDisk());

  auto current = Get("/api/settings/observability");
  // The defaults, as nothing was saved yet; restartRequired is false because the saved settings
  // are those the program runs with.
  EXPECT_EQ(current.body,
            R"({"settings":{"enabled":true,"remoteEnabled":false,"detailRetentionDays":7,"traceRetentionDays":30,)"
            R"("metricRetentionDays":90,"maxStorageMiB":1024},"restartRequired":false})"
            "\n");
  auto put = [&](const std::string& body) { return Call("PUT", "/api/settings/observability", {}, body); };
  const std::string rest = R"("metricRetentionDays":90)";
  struct Case {
    std::string body;
    int status;
  };
  // Details kept for 40 days would outlast the 30 days of their trace. The storage limits are
  // tried on both sides: 63 and 10241 are refused, 64 and 10240 accepted. The fourth body lacks
  // "enabled", which is an error and not read as false. The accepted ones are saved, so their
  // order decides what is stored in the end.
  for (const Case& c : std::vector<Case>{
           {R"({"enabled":true,"detailRetentionDays":40,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":1024})",
            400},
           {R"({"enabled":true,"detailRetentionDays":7,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":63})", 400},
           {R"({"enabled":true,"detailRetentionDays":7,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":10241})",
            400},
           {R"({"detailRetentionDays":7,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":1024})", 400},
           {R"({"enabled":true,"detailRetentionDays":7,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":64})", 200},
           {R"({"enabled":true,"detailRetentionDays":7,"traceRetentionDays":30,)" + rest + R"(,"maxStorageMiB":10240})",
            200},
       }) {
    auto resp = put(c.body);
    EXPECT_EQ(resp.status, c.status) << c.body << " " << resp.body;
    if (c.status == 400) {
      EXPECT_EQ(resp.body, std::string(kBadSettings) + "\n");
    }
  }
  // The closing brace is missing, so this body fails at decoding and gets another text than the
  // settings that are readable but out of range.
  auto undecodable = put(R"({"enabled":"yes")");
  EXPECT_EQ(undecodable.status, 400);
  EXPECT_EQ(undecodable.body, "{\"error\":\"诊断设置格式无效\"}\n");

  auto off = put(R"({"enabled":false,"detailRetentionDays":7,"traceRetentionDays":30,)" + rest +
                 R"(,"maxStorageMiB":1024})");
  EXPECT_EQ(off.status, 200);
  // The running program still has diagnostics on, so the saved setting differs from the one in
  // force until the next start.
  EXPECT_EQ(Body(off)["restartRequired"], true) << off.body;
  EXPECT_EQ(Body(off)["settings"]["enabled"], false);
  // Read back from the file, since the next start takes the settings from there and not from the
  // answer.
  std::ifstream file(home_.path() / ".velmar" / "config.yaml");
  std::stringstream yaml;
  yaml << file.rdbuf();
  EXPECT_NE(yaml.str().find("enabled: false"), std::string::npos) << yaml.str();
}

// A peer on another host address, in a network namespace of its own joined by a veth pair.
class RemotePeerProgram : public testing::ModelProgram {
 protected:
  // The process id keeps the names of runs at the same time apart, and "vd" plus the id plus one
  // letter stays below Linux's limit of 15 characters for an interface. Modulo 250 gives a valid
  // third number of the address. The /30 network has room for just two hosts: .1 here and .2 for
  // the peer. The commands are joined by &&, so the first failure ends the chain; they need the
  // right to administer the network.
  void SetUp() override {
    const int id = static_cast<int>(getpid());
    name_ = "vd" + std::to_string(id);
    const std::string net = "10.213." + std::to_string(id % 250) + ".";
    address_ = net + "1";
    ASSERT_EQ(Shell("ip netns add " + name_ + " && ip link add " + name_ + "a type veth peer name " + name_ +
                    "b && ip link set " + name_ + "b netns " + name_ + " && ip addr add " + address_ + "/30 dev " +
                    name_ + "a && ip link set " + name_ + "a up && ip netns exec " + name_ + " ip addr add " + net +
                    "2/30 dev " + name_ + "b && ip netns exec " + name_ + " ip link set " + name_ + "b up"),
              0);
    StartModel();
  }

  // Removing one end of the veth pair removes the other too. The two commands are separated by a
  // semicolon, so the namespace goes even when the link does not exist, and messages are dropped
  // because SetUp may have stopped halfway.
  void TearDown() override {
    (void)Shell("ip link del " + name_ + "a 2>/dev/null; ip netns del " + name_ + " 2>/dev/null");
    ModelProgram::TearDown();
  }

  // Returns what std::system does, which is 0 when the whole command succeeded.
  static int Shell(const std::string& command) { return std::system(command.c_str()); }

  // curl's answer from inside the peer's namespace: the head and the body.
  std::string PeerCall(const std::string& method, const std::string& path) {
    // The origin is the program's own address, so a refusal cannot be due to a foreign page: what
    // remains is the machine the call comes from. -i puts the head into the output, and -m 20 ends
    // a call that would otherwise stay open, such as an accepted stream.
    const std::string command = "ip netns exec " + name_ + " curl -s -i -m 20 --noproxy '*' -X " + method + " -H 'Origin: http://" +
                                address_ + ":" + std::to_string(port_) + "' 'http://" + address_ + ":" +
                                std::to_string(port_) + path + "'";
    std::string out;
    // A pipe that cannot be opened leaves the answer empty, which fails the caller's checks. The
    // output is read to its end before pclose, which waits for curl.
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n = 0;
      while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  }

  std::string name_;
  std::string address_;
};

TEST_F(RemotePeerProgram, EveryDiagnosticsRouteRefusesAnotherMachine) {
  std::map<std::string, std::string> env = Offline();
  // Makes the program listen on the address of the veth pair, where the peer can reach it.
  env["VELMAR_HOST"] = address_;
  testsupport::ChildProcess program = Start(env);
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  // Waits for the log line that says the program listens, and stops early when it ended or the
  // time is up; the assertion below then shows its output.
  while (program.Output().find("Velmar 后端开始监听") == std::string::npos && !program.Wait(0ms) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(program.Output().find("Velmar 后端开始监听"), std::string::npos) << program.Output();
  struct Route {
    std::string method;
    std::string path;
  };
  // No trace t and no span s exist, so a 403 instead of a 404 shows that the caller is checked
  // before the lookup. The preflight is refused as well, and without cross-origin headers, unlike
  // the one from this machine.
  for (const Route& r : std::vector<Route>{{"GET", "/api/observability/traces"},
                                           {"GET", "/api/observability/traces/t"},
                                           {"GET", "/api/observability/traces/t/spans"},
                                           {"GET", "/api/observability/traces/t/spans/s"},
                                           {"GET", "/api/observability/traces/t/events"},
                                           {"GET", "/api/observability/traces/t/stream"},
                                           {"GET", "/api/observability/metrics"},
                                           {"GET", "/api/observability/status"},
                                           {"GET", "/api/settings/observability"},
                                           {"PUT", "/api/settings/observability"},
                                           {"OPTIONS", "/api/observability/status"}}) {
    const std::string answer = PeerCall(r.method, r.path);
    // rfind with position 0 compares the beginning only, so the answer must start with this status
    // line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << r.method << " " << r.path << "\n" << answer;
    EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Access-Control"), std::string::npos) << answer;
    EXPECT_NE(answer.find("{\"error\":\"运行诊断仅支持在本机应用中访问。\"}"), std::string::npos) << answer;
  }
  // Stopped in the test itself, because this fixture's TearDown takes down the network but knows
  // nothing of the local program object.
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();
}

}  // namespace
}  // namespace velmar
