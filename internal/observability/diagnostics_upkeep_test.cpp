// What the diagnostics writer keeps up besides the records: retention, the storage cap, purges of
// deleted scopes, the metric buckets with their query and its own time limits, on a real database
// and a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/base/json.h"
#include "internal/observability/recording_service.h"
#include "internal/observability/recording_state.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"

namespace velmar::observability {
namespace {

using namespace std::chrono_literals;
using testsupport::RunSqliteCli;

// Half a minute past the full minute, so the short advances in most tests stay inside one clock
// minute: four runs of 1 s end between 10:00:31 and 10:00:34.
const base::Time kStart = base::Time::ParseRFC3339("2026-03-01T10:00:30Z").value();

// Each test drives a real service over a database file in its own temporary directory and moves
// time by hand. The usual path is Root to record, Flush to get the records written, then Sql to
// look at the tables from outside the service. Expiry and durations follow clock_, so a jump of
// days costs no waiting.
class DiagnosticsUpkeepTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("observability.db"); }

  // Fills in the path when the config leaves it empty, so a test can pass just the setting it
  // cares about. The checker installed here reports each scope as present, so no record is turned
  // away on that ground; a test that needs other answers calls SetScopeChecker again. The EXPECT
  // form is used because ASSERT cannot return from a function with a result.
  std::unique_ptr<RecordingService> Open(Config config = {}) {
    if (config.Path.empty()) config.Path = Path();
    NewServiceResult made = NewService(config, {.Clock = &clock_});
    EXPECT_FALSE(made.Error.has_value()) << made.Error->Text();
    made.Service->SetScopeChecker([](const base::Context&, const std::vector<Scope>& scopes) {
      std::map<std::string, bool> out;
      for (const Scope& scope : scopes) out[scope.Key()] = true;
      return base::Result<std::map<std::string, bool>>(out);
    });
    return std::move(made.Service);
  }

  // ASSERT works here because the helper returns void, but it leaves just the helper: after a
  // failed flush the test body goes on.
  void Flush(RecordingService& service) { ASSERT_TRUE(service.Flush(base::Context::Background())); }

  // Reads the file over a connection of its own and so sees committed data alone, which is why
  // tests flush first. One trailing newline is cut to let results compare with plain literals; a
  // query without rows gives an empty string.
  std::string Sql(const std::string& sql) {
    std::string out = RunSqliteCli(Path(), sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Counts pages in use, not the file's size: deleting rows puts pages on the free list while the
  // file may stay as long as it was. With 300 pages of 4096 bytes and 50 of them free, the result
  // is 250 * 4096 = 1,024,000, under a cap of 1 MiB, though the file has 1,228,800 bytes.
  int64_t LogicalBytes() {
    return std::stoll(Sql("SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), "
                          "pragma_freelist_count(), pragma_page_size();"));
  }

  // A root span of kind, ended after lasting (unless running), in the given scope.
  std::shared_ptr<Span> Root(RecordingService& service, std::string name, Meta meta, base::Duration lasting,
                             bool running = false) {
    // Set here whatever the caller passed, so that each call makes a trace of its own.
    meta.Root = true;
    auto [ctx, span] = service.Start(base::Context::Background(), name, std::move(meta));
    if (!running) {
      // The clock moves between start and end, so lasting is exactly the recorded duration. For a
      // running span lasting is ignored and the caller must end the span itself.
      clock_.Advance(lasting);
      span->End("succeeded", "", std::nullopt);
    }
    return span;
  }

  testsupport::TempDir dir_;
  // The service keeps a pointer to this clock. As a fixture member it outlives the services, which
  // are locals of the test bodies.
  base::ManualClock clock_{kStart};
};

// The four runs overlap in one ID at a time: r1 occurs in c1 and c3, t1 in c1 and c2. A purge that
// matched too widely would therefore take a run that has to stay.
TEST_F(DiagnosticsUpkeepTest, PurgingAScopeRemovesItsTracesAndKeepsTheMetrics) {
  auto service = Open();
  Root(*service, "run.a", {.Kind = "run", .RunID = "r1", .TurnID = "t1", .ConversationID = "c1"}, 1s);
  Root(*service, "run.b", {.Kind = "run", .RunID = "r2", .TurnID = "t2", .ConversationID = "c1"}, 1s);
  Root(*service, "run.c", {.Kind = "run", .RunID = "r3", .TurnID = "t1", .ConversationID = "c2"}, 1s);
  Root(*service, "run.d", {.Kind = "run", .RunID = "r1", .TurnID = "t9", .ConversationID = "c3"}, 1s);
  Flush(*service);
  const std::string buckets = Sql("SELECT name, dimensions, count FROM obs_metric_buckets ORDER BY 1, 2;");
  // Guards the comparison further down: with no buckets at all, two empty strings would agree and
  // prove nothing.
  ASSERT_NE(buckets, "");

  EXPECT_TRUE(service->PurgeScope(base::Context::Background(), {.ConversationID = "c1"}));
  EXPECT_EQ(Sql("SELECT group_concat(run_id) FROM (SELECT run_id FROM obs_traces ORDER BY run_id);"), "r1,r3");
  // r1/t1 already went with c1. Of the rest, r1/t9 matches just the run and r3/t1 just the turn,
  // so this purge succeeds without removing a trace; joining the two conditions with OR would
  // delete both.
  EXPECT_TRUE(service->PurgeScope(base::Context::Background(), {.RunID = "r1", .TurnID = "t1"}));
  EXPECT_EQ(Sql("SELECT group_concat(run_id || '/' || turn_id) FROM (SELECT run_id, turn_id FROM obs_traces ORDER "
                "BY run_id);"),
            "r1/t9,r3/t1")
      << "only traces matching both the run and the turn";
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_facts WHERE conversation_id = 'c1';"), "0");
  // Spans have to go together with their trace; a row counted here would be an orphan.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_spans WHERE trace_id NOT IN (SELECT trace_id FROM obs_traces);"), "0");
  EXPECT_EQ(Sql("SELECT name, dimensions, count FROM obs_metric_buckets ORDER BY 1, 2;"), buckets);

  // A scope with no field set is refused instead of being read as matching everything. The message
  // says that the purge scope must not be empty.
  base::Status empty = service->PurgeScope(base::Context::Background(), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "清理范围不能为空");

  // With recording disabled, even a valid scope is answered with an error, so a caller cannot take
  // the purge for done.
  NewServiceResult off = NewService({.Path = dir_.File("off.db"), .Enabled = false});
  base::Status refused = off.Service->PurgeScope(base::Context::Background(), {.ConversationID = "c1"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrStorageUnavailable));
}

// A trace is read on from the last fact number a client saw: a number handed out once never comes
// back, whether its fact was purged, and the service opened again, or not.
// Every start opens the database; an open that writes would wait for the disk's sync each time.
TEST_F(DiagnosticsUpkeepTest, ANewDatabaseVacuumsIncrementallyAndAReopenWritesNothing) {
  {
    // The first open creates the schema and is closed again, so what it wrote cannot be counted
    // against the second open.
    auto created = openDiagnosticsDatabase(Path(), logging::Logger());
    ASSERT_TRUE(created) << created.error().Text();
    ASSERT_TRUE(created->Close());
  }
  // SQLite reports 2 for incremental mode. The mode has to be chosen before the first table
  // exists; changing it later from none takes a full VACUUM.
  EXPECT_EQ(Sql("PRAGMA auto_vacuum;"), "2");
  auto reopened = openDiagnosticsDatabase(Path(), logging::Logger());
  ASSERT_TRUE(reopened) << reopened.error().Text();
  // Measured while the database is still open, because SQLite normally removes the write-ahead log
  // when the last connection closes. Any committed write by the reopen would have added frames to
  // it.
  EXPECT_EQ(std::filesystem::file_size(Path() + "-wal"), 0u);
  ASSERT_TRUE(reopened->Close());
}

// A root span yields two facts, its start and its end. Runs a and b therefore take 1 to 4, run c
// takes 5 and 6, and run d begins at 7 after the restart.
TEST_F(DiagnosticsUpkeepTest, FactNumbersKeepRisingAfterAPurgeAndARestart) {
  auto service = Open();
  Root(*service, "run.a", {.Kind = "run", .RunID = "r1", .ConversationID = "c1"}, 1s);
  Root(*service, "run.b", {.Kind = "run", .RunID = "r2", .ConversationID = "c1"}, 1s);
  Flush(*service);
  const int64_t highest = std::stoll(Sql("SELECT MAX(sequence) FROM obs_facts;"));
  EXPECT_EQ(Sql("SELECT COUNT(DISTINCT sequence) = COUNT(*) AND MIN(sequence) = 1 FROM obs_facts;"), "1");
  ASSERT_TRUE(service->PurgeScope(base::Context::Background(), {.ConversationID = "c1"}));
  // The table is empty now, so a next number derived from MAX(sequence) would begin at 1 again.
  // The continuation has to come from somewhere other than the remaining facts.
  ASSERT_EQ(Sql("SELECT COUNT(*) FROM obs_facts;"), "0");

  Root(*service, "run.c", {.Kind = "run", .RunID = "r3", .ConversationID = "c2"}, 1s);
  Flush(*service);
  const int64_t after_purge = std::stoll(Sql("SELECT MIN(sequence) FROM obs_facts;"));
  EXPECT_EQ(after_purge, highest + 1);
  const int64_t before_restart = std::stoll(Sql("SELECT MAX(sequence) FROM obs_facts;"));
  // Emptied once more before closing, so the reopened service finds no fact to count on from and
  // must have the last number stored elsewhere.
  ASSERT_TRUE(service->PurgeScope(base::Context::Background(), {.ConversationID = "c2"}));
  ASSERT_TRUE(service->Close());

  // The new service is built before the assignment destroys the old one; the explicit Close above
  // keeps the two from working on the file at the same time.
  service = Open();
  Root(*service, "run.d", {.Kind = "run", .RunID = "r4", .ConversationID = "c3"}, 1s);
  Flush(*service);
  EXPECT_EQ(std::stoll(Sql("SELECT MIN(sequence) FROM obs_facts;")), before_restart + 1);
  // Each stored fact carries its own number, and its span the number of the span's last fact.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_facts WHERE json_extract(value_json, '$.sequence') <> sequence;"),
            "0");
  // Run d is the last span written, so its end fact holds the highest number in the table.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.lastSequence') = (SELECT MAX(sequence) FROM obs_facts) "
                "FROM obs_spans WHERE json_extract(value_json, '$.name') = 'run.d';"),
            "1");
}

// Time adds up over the test: 8 days, then 23 more make 31, then 60 more make 91 and a few
// minutes. Each jump is followed by a flush, after which the tables show what has expired.
TEST_F(DiagnosticsUpkeepTest, RetentionRemovesWhatExpiredAndKeepsRunningTraces) {
  auto service = Open();
  Root(*service, "old.finished", {.Kind = "run", .Capture = "detail"}, 1s);
  auto running = Root(*service, "old.running", {.Kind = "run", .Capture = "detail"}, 0s, true);
  running->Detail("model.request", base::Json{{"text", "hello"}});
  Flush(*service);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_traces;"), "2");
  // changes() returns the number of inserted rows, so the expected 1 also proves that the subquery
  // found the running trace.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_details;"), "1");
  // A live trace's gap marker, however old.
  ASSERT_EQ(Sql("INSERT INTO obs_metadata (key, value) SELECT 'gap:' || trace_id, '1' FROM obs_traces WHERE "
                "json_extract(value_json, '$.name') = 'old.running'; SELECT changes();"),
            "1");

  clock_.Advance(std::chrono::hours(24) * 8);
  Flush(*service);
  // The detail belongs to the trace that is still running: being live protects a trace, not its
  // details.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_details;"), "0") << "details expire after 7 days";
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_traces;"), "2");

  // Day 31. The finished trace is past its retention while the equally old running one stays,
  // along with its gap marker. The finished run's metric bucket outlives its trace.
  clock_.Advance(std::chrono::hours(24) * 23);
  Flush(*service);
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.name') FROM obs_traces;"), "old.running");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_metadata WHERE key LIKE 'gap:%';"), "1");
  EXPECT_NE(Sql("SELECT COUNT(*) FROM obs_metric_buckets WHERE name = 'velmar.run.calls';"), "0");

  running->End("succeeded", "", std::nullopt);
  // The first round gets the end stored; the second, again more than a minute later, gives
  // retention a pass that finds the trace ended.
  clock_.Advance(61s);
  Flush(*service);
  clock_.Advance(61s);
  Flush(*service);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_traces;"), "0") << "once ended, the old trace goes at the next pass";
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_metadata WHERE key LIKE 'gap:%';"), "0");

  ASSERT_EQ(Sql("SELECT COUNT(*) FROM obs_metric_buckets WHERE name = 'velmar.run.calls';"), "2")
      << "one bucket of each end";
  // The first run ended 91 days ago by now and the second 60 days ago, which puts the 90 day limit
  // between their buckets.
  clock_.Advance(std::chrono::hours(24) * 60);
  Flush(*service);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_metric_buckets WHERE name = 'velmar.run.calls';"), "1")
      << "the bucket older than 90 days went, the one of 60 days stays";
}

// Sixty texts of 40 KiB come to about 2400 KiB against a cap of 1024 KiB, so eviction has to set
// in well before the loop ends. The number appended to the text makes each payload different.
TEST_F(DiagnosticsUpkeepTest, TheStorageCapEvictsFinishedRecordsFirst) {
  auto service = Open({.MaxStorageMiB = 1});
  const std::string text(40 * 1024, 'x');
  for (int i = 0; i < 60; ++i) {
    auto [ctx, span] =
        service->Start(base::Context::Background(), "run.finished", {.Kind = "run", .Capture = "detail", .Root = true});
    span->Detail("model.request", base::Json{{"text", text + std::to_string(i)}});
    span->End("succeeded", "", std::nullopt);
    Flush(*service);
    // Checked after each write, not just at the end, so a passing overshoot fails too and i tells
    // which write caused it.
    ASSERT_LE(LogicalBytes(), 1024 * 1024) << i;
  }
  EXPECT_EQ(service->Status().LastError, "") << "eviction made room for every write";
  EXPECT_LT(std::stoi(Sql("SELECT COUNT(*) FROM obs_details;")), 60) << "the oldest details went first";

  // Each write that finds no room evicts a bounded number of finished traces, so writes go on
  // after the first refusal until only running traces are left.
  std::vector<std::shared_ptr<Span>> running;
  // These spans are never ended, and the vector keeps them alive. Once finished traces and buckets
  // are used up there is nothing left that may be evicted, so later writes must be refused.
  for (int i = 0; i < 60; ++i) {
    auto [ctx, span] =
        service->Start(base::Context::Background(), "run.live", {.Kind = "run", .Capture = "detail", .Root = true});
    span->Detail("model.request", base::Json{{"text", text + std::to_string(i)}});
    running.push_back(span);
    Flush(*service);
    ASSERT_LE(LogicalBytes(), 1024 * 1024) << i;
  }
  // The text says that diagnostics storage is full, that some new records were skipped and that
  // running tasks are not affected.
  EXPECT_EQ(service->Status().LastError, "诊断存储空间已达上限，部分新记录已跳过；任务执行不受影响");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_traces WHERE status <> 'running';"), "0");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_metric_buckets;"), "0") << "buckets went before running traces";
  EXPECT_NE(Sql("SELECT COUNT(*) FROM obs_traces WHERE status = 'running';"), "0");
}

TEST_F(DiagnosticsUpkeepTest, AWriteLargerThanTheCapFailsAtOnce) {
  auto service = Open({.MaxStorageMiB = 1});
  Root(*service, "kept", {.Kind = "run"}, 1s);
  Flush(*service);
  const std::string kept = Sql("SELECT trace_id FROM obs_traces;");
  // The writer is held inside an earlier write while the huge span's records queue up, so that
  // they all reach it as one write (its batches otherwise follow the machine's timing).
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks on the first call and answers at once on later ones. The exchange matters because a
  // second set_value on the same promise would throw. The promise is captured by reference since
  // it cannot be copied, and a std::function needs a copyable callable.
  service->SetScopeChecker([&, held = false](const base::Context&, const std::vector<Scope>& scopes) mutable {
    if (!std::exchange(held, true)) {
      entered.set_value();
      released.wait();
    }
    std::map<std::string, bool> out;
    for (const Scope& scope : scopes) out[scope.Key()] = true;
    return base::Result<std::map<std::string, bool>>(out);
  });
  // Lasting 1 s moves the clock by less than the 2 s a scope check is given, and nothing advances
  // it afterwards, so the hold cannot run into that limit.
  Root(*service, "holds the writer", {.Kind = "run", .RunID = "r-hold"}, 1s);
  // The huge span may start only once the writer is known to be blocked; before that, its first
  // records could slip into an earlier batch.
  entered.get_future().wait();
  auto [ctx, span] =
      service->Start(base::Context::Background(), "huge", {.Kind = "run", .Capture = "detail", .Root = true});
  for (int i = 0; i < 8; ++i) span->Detail("part." + std::to_string(i), base::Json{{"text", std::string(60 * 1024, 'y')}});
  // Has to come before Flush, which waits for the writer and would otherwise never return.
  release.set_value();
  Flush(*service);
  EXPECT_EQ(service->Status().LastError, "诊断存储空间已达上限，部分新记录已跳过；任务执行不受影响");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_details;"), "0");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM obs_traces WHERE trace_id = '" + kept + "';"), "1")
      << "nothing was evicted for a write that cannot fit";
}

// The clock moves 1 s and then 5 h, so now is 15:00:31 and both ends lie inside the default window
// of 24 hours.
TEST_F(DiagnosticsUpkeepTest, TheMetricsQueryOverStoredBuckets) {
  auto service = Open();
  Root(*service, "one.second", {.Kind = "run", .Purpose = "chat"}, 1s);
  Root(*service, "five.hours", {.Kind = "model", .Purpose = "chat"}, 5h);
  Flush(*service);
  const base::Time now = clock_.Now();

  auto metrics = service->Metrics(base::Context::Background(), {});
  ASSERT_TRUE(metrics) << metrics.error().Text();
  EXPECT_EQ(metrics->To, now);
  EXPECT_EQ(metrics->From, now.Add(-24h));
  // 86,400 s in steps of 60 would be 1440 points. At 120 there are 720, the first whole minute
  // step that stays under 1000.
  EXPECT_EQ(metrics->BucketSeconds, 120) << "a day at no more than about 1000 points";
  std::map<std::string, MetricSeries> series;
  for (const MetricSeries& one : metrics->Series) series[one.Name] = one;
  ASSERT_TRUE(series.contains("velmar.run.duration"));
  ASSERT_EQ(series["velmar.run.duration"].Points.size(), 1u);
  // The reference stays valid through the later series[...] lookups, since inserting into a
  // std::map moves no elements. Such a lookup creates an empty series for a missing name, and
  // at(0) then throws instead of reading past the end.
  const MetricPoint& second = series["velmar.run.duration"].Points[0];
  EXPECT_EQ(second.Count, 1);
  EXPECT_EQ(second.Value, 1.0);
  EXPECT_EQ(second.P50, 1.0);
  EXPECT_EQ(second.P95, 1.0);
  const MetricPoint& hours = series["velmar.llm.duration"].Points.at(0);
  EXPECT_EQ(hours.Value, 5 * 3600.0);
  // The sample of 18,000 s sits in the last, open-ended slot, which has no upper bound to report.
  // The percentile is left out, while Value still carries the exact duration.
  EXPECT_EQ(hours.P50, std::nullopt) << "above the highest bound";
  EXPECT_EQ(series["velmar.run.calls"].Points.at(0).Value, 1);
  // A plain count has no distribution, so it carries no percentiles either.
  EXPECT_EQ(series["velmar.run.calls"].Points.at(0).P50, std::nullopt);
  EXPECT_EQ(Sql("SELECT buckets FROM obs_metric_buckets WHERE name = 'velmar.llm.duration';"),
            "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1]");

  auto grouped = service->Metrics(base::Context::Background(), {.GroupBy = "status"});
  ASSERT_TRUE(grouped);
  for (const MetricSeries& one : grouped->Series) {
    if (one.Name == "velmar.run.calls") {
      // Grouping keeps just the requested dimension: the run's purpose must not show up among the
      // attributes.
      EXPECT_EQ(one.Attributes, (std::map<std::string, std::string>{{"status", "succeeded"}}));
    }
  }

  // The texts are views of literals: with a second owned string beside the filter's, GCC 12 at -O3
  // takes the filter's GroupBy in the table's clean-up for maybe uninitialized.
  struct Refused {
    MetricFilter filter;
    std::string_view text;
  };
  // The cases are a range one second over 91 days, an empty range, a step of 90 s that is no whole
  // minute, and an unknown grouping. The first is the counterpart of the accepted range of exactly
  // 91 days below.
  const std::vector<Refused> refused = {
      {{.From = now.Add(-std::chrono::hours(24) * 91 - 1s), .To = now}, "指标时间范围必须在 90 天以内"},
      {{.From = now, .To = now}, "指标时间范围必须在 90 天以内"},
      {{.BucketSeconds = 90}, "时间桶必须为整分钟"},
      {{.GroupBy = "agent"}, "不支持的指标分组"},
  };
  for (const Refused& c : refused) {
    auto answer = service->Metrics(base::Context::Background(), c.filter);
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error().Text(), c.text);
  }
  auto ninety_one = service->Metrics(base::Context::Background(), {.From = now.Add(-std::chrono::hours(24) * 91), .To = now});
  EXPECT_TRUE(ninety_one) << "exactly 91 days is accepted";
  auto week = service->Metrics(base::Context::Background(),
                               {.From = now.Add(-std::chrono::hours(24) * 7), .To = now, .BucketSeconds = 60});
  ASSERT_TRUE(week);
  // The requested step is a minimum that gets raised: 604,800 s over 1000 points is 604.8 s,
  // rounded up to whole minutes 660. A step of 600 would still give 1008 points.
  EXPECT_EQ(week->BucketSeconds, 660);
}

TEST_F(DiagnosticsUpkeepTest, TheThousandAndFirstDimensionSetOverflowsAlsoAfterARestart) {
  {
    auto service = Open();
    for (int i = 0; i < 1001; ++i) {
      Root(*service, "HTTP GET", {.Kind = "http", .Attributes = {{"http.route", "GET /r/" + std::to_string(i)}}}, 1ms);
    }
    Flush(*service);
    // 1000 routes of their own plus the shared overflow set also make 1001, the same number as
    // without any limit. It takes the next query to show that the last route really went to
    // overflow.
    EXPECT_EQ(Sql("SELECT COUNT(DISTINCT dimensions) FROM obs_metric_buckets WHERE name = 'velmar.http.calls';"),
              "1001");
    EXPECT_EQ(Sql("SELECT SUM(count) FROM obs_metric_buckets WHERE name = 'velmar.http.calls' AND dimensions = "
                  "'{\"overflow\":\"true\"}';"),
              "1");
    ASSERT_TRUE(service->Close());
  }
  auto service = Open();
  // An unknown route after the restart must overflow at once, and a known one must find its old
  // set. Both hold only if the sets already in use are recovered from the database.
  Root(*service, "HTTP GET", {.Kind = "http", .Attributes = {{"http.route", "GET /r/new"}}}, 1ms);
  Root(*service, "HTTP GET", {.Kind = "http", .Attributes = {{"http.route", "GET /r/7"}}}, 1ms);
  Flush(*service);
  EXPECT_EQ(Sql("SELECT SUM(count) FROM obs_metric_buckets WHERE name = 'velmar.http.calls' AND dimensions = "
                "'{\"overflow\":\"true\"}';"),
            "2");
  // The quotes inside the pattern end the route, so /r/7 does not also match /r/70 or /r/700.
  EXPECT_EQ(Sql("SELECT SUM(count) FROM obs_metric_buckets WHERE name = 'velmar.http.calls' AND dimensions LIKE "
                "'%\"GET /r/7\"%';"),
            "2");
}

TEST_F(DiagnosticsUpkeepTest, AStreamCountsItsDurationWithoutDimensions) {
  auto service = Open();
  std::function<void()> done = service->TrackStream();
  clock_.Advance(3s);
  done();
  // The second call must add nothing: the bucket still shows a count of 1 and a sum of 3.0.
  done();
  Flush(*service);
  EXPECT_EQ(Sql("SELECT unit || '|' || dimensions || '|' || count || '|' || sum FROM obs_metric_buckets WHERE name = "
                "'velmar.http.stream.duration';"),
            "s|{}|1|3.0");
}

// The writer gives the scope check 2 seconds of the service's clock, then drops the batch as not
// storable: a check that never answers holds the writer, and every flush behind it, no longer.
TEST_F(DiagnosticsUpkeepTest, AScopeCheckThatNeverAnswersIsGivenUpAfterTwoSeconds) {
  auto service = Open();
  // Only the writer calls the check, one call at a time; limit is written before checks moves.
  std::optional<base::Time> limit;
  std::atomic<int> checks = 0;
  service->SetScopeChecker(
      [&](const base::Context& ctx,
          const std::vector<Scope>& scopes) -> base::Result<std::map<std::string, bool>> {
        if (checks.load() == 0) {
          limit = ctx.Deadline();
          // Stored after limit, so a test thread that sees checks above 0 may also read limit.
          // Wait then blocks until the context ends, which stands for a check that never answers.
          checks = 1;
          ctx.Wait();
          return base::Fail(*ctx.Err());
        }
        ++checks;
        std::map<std::string, bool> out;
        for (const Scope& scope : scopes) out[scope.Key()] = true;
        return out;
      });
  // Lasts 0 s because the check may already be running when the span ends; any advance here would
  // shift the deadline compared below.
  Root(*service, "run.a", {.Kind = "run", .RunID = "r1"}, 0s);
  // Flush blocks until the writer is done, so it runs on another thread while this one moves the
  // clock. The async policy is needed: a deferred task would not start, and wait_for would report
  // deferred instead of timeout.
  auto flushed = std::async(std::launch::async, [&] { return service->Flush(base::Context::Background()); });
  EXPECT_TRUE(testsupport::Eventually([&] { return checks.load() > 0; }));
  EXPECT_EQ(limit ? limit->FormatRFC3339Nano() : "none", clock_.Now().Add(2s).FormatRFC3339Nano())
      << "a limit on the service's clock";
  clock_.Advance(1s);
  EXPECT_EQ(flushed.wait_for(0s), std::future_status::timeout) << "the check was given up before its time";
  clock_.Advance(1s);
  // Flush succeeds although the batch was lost: it tells that the queue was worked off, not that
  // each record was stored.
  EXPECT_TRUE(flushed.get());
  // A lower bound, because the span's start and end may reach the writer in one batch or in two,
  // and just the batch under the stuck check is dropped. The failure count is exact, since later
  // checks answer at once.
  EXPECT_GE(service->Status().DroppedRecords, 1);
  EXPECT_EQ(service->Status().WriteFailures, 1);
}

}  // namespace
}  // namespace velmar::observability
