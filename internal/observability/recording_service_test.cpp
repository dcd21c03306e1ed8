/*
 * Drives a recording service from outside and checks what it leaves in its SQLite file. Spans go
 * through Start and End into a queue, a writer stores them in batches, and the rows are read back
 * with the SQLite command line tool. Storing is asynchronous, so a test flushes or shuts down
 * before it reads. HoldWriter stops the writer so that items pile up, and the function it returns
 * must run before a flush can be answered. The fixture gives each test its own temporary folder.
 */
#include "internal/observability/recording_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/observability/recording_state.h"
#include "internal/observability/trace_context.h"
#include "internal/store/sqlite_db.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"

namespace velmar::observability {

// Reaches the service's internal State, so that a test can put a WriteItem with text of its own
// choosing on the queue instead of going through Start and End.
struct RecordingServiceProbe {
  static RecordingService::State& State(RecordingService& service) { return *service.state_; }
};

namespace {

using testsupport::RunSqliteCli;

// GoogleTest builds a new fixture object for each test, so no database is shared between tests.
class RecordingServiceTest : public ::testing::Test {
 protected:
  // The database lies one folder down, so that the mode of its parent folder can be checked as
  // well as that of the file.
  std::string Path() const { return dir_.File("state/observability.db"); }

  // Opens an enabled service whose scope checker says yes to every scope, so that no item is left
  // out as belonging to a deleted one. A path already in config is kept, which lets a test open
  // several databases.
  std::unique_ptr<RecordingService> Open(Config config = {}) {
    if (config.Path.empty()) config.Path = Path();
    NewServiceResult made = NewService(config);
    // EXPECT, not ASSERT, because ASSERT needs a function returning void. The message is evaluated
    // only on failure, so the empty Error is not dereferenced when all went well.
    EXPECT_FALSE(made.Error.has_value()) << made.Error->Text();
    made.Service->SetScopeChecker([](const base::Context&, const std::vector<Scope>& scopes) {
      std::map<std::string, bool> out;
      for (const Scope& scope : scopes) out[scope.Key()] = true;
      return base::Result<std::map<std::string, bool>>(out);
    });
    return std::move(made.Service);
  }

  // Waits without a deadline, so a held writer must be released first or this blocks for good.
  // ASSERT leaves only this helper: the calling test goes on after a failure.
  void Flush(RecordingService& service) { ASSERT_TRUE(service.Flush(base::Context::Background())); }

  // Gives the tool's printed text: columns are joined by '|' and each row ends in a newline, hence
  // expected values such as "1\n". Only committed rows show up.
  std::string Sql(const std::string& sql) { return RunSqliteCli(Path(), sql); }

  // The stored record of the only span named name.
  base::Json StoredSpan(std::string_view name) {
    // The name goes into the SQL text as it is, so it must not contain a single quote.
    std::string json = Sql("SELECT value_json FROM obs_spans WHERE json_extract(value_json, '$.name') = '" +
                           std::string(name) + "';");
    // No matching row gives empty text, and two rows give two documents; neither parses as one
    // JSON value, so the caller gets a default Json and its comparisons fail.
    auto parsed = base::ParseJson(json);
    return parsed ? *parsed : base::Json();
  }

  // Belongs to the fixture, so the folder outlives the services that are locals of a test body.
  testsupport::TempDir dir_;
};

TEST_F(RecordingServiceTest, SwitchedOffRecordsNothingAndEndsAtOnce) {
  NewServiceResult made = NewService({.Path = Path(), .Enabled = false});
  ASSERT_FALSE(made.Error.has_value());
  RecordingService& service = *made.Service;
  auto [ctx, span] = service.Start(base::Context::Background(), "run.execute", {.Kind = "run"});
  // Compares pointers: a switched-off service hands out the one shared inert span instead of
  // making a new one.
  EXPECT_EQ(span, InertSpan());
  EXPECT_EQ(MetaFrom(ctx), nullptr) << "the caller's context comes back unchanged";
  auto [child_ctx, child] = service.Start(ctx, "model.turn", {});
  EXPECT_EQ(child, InertSpan());
  EXPECT_TRUE(service.Shutdown(base::Context::Background()));
  const Status status = service.Status();
  EXPECT_FALSE(status.Enabled);
  EXPECT_FALSE(status.LocalHealthy);
  // These are counts, so a sum of zero means that each of them is zero.
  EXPECT_EQ(status.DroppedRecords + status.WriteFailures + status.QueueDepth, 0);
  // Being switched off also means that no file is created on disk.
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(RecordingServiceTest, AFolderInPlaceOfTheDatabaseDropsWhatItCannotStore) {
  // SQLite cannot open a folder as a database file, which forces the storage failure.
  std::filesystem::create_directories(Path());
  NewServiceResult made = NewService({.Path = Path()});
  // The result carries an error and a service together: callers may go on using the service, which
  // then counts its losses.
  ASSERT_TRUE(made.Error.has_value());
  RecordingService& service = *made.Service;
  EXPECT_FALSE(service.Status().LocalHealthy);
  EXPECT_EQ(service.Status().LastError, "本地诊断存储暂时不可用");

  auto [ctx, span] = service.Start(base::Context::Background(), "run.execute", {.Root = true});
  span->End("succeeded", "", std::nullopt);
  Flush(service);
  const Status status = service.Status();
  EXPECT_EQ(status.LastError, "部分诊断数据未能保存");
  // The start and the end are one fact each, so two records are lost.
  EXPECT_EQ(status.DroppedRecords, 2);
  // Only a lower bound, because the writer may take the two facts in one batch or in two, and a
  // failure is counted per write.
  EXPECT_GE(status.WriteFailures, 1);
}

TEST_F(RecordingServiceTest, ANewDatabaseIsPrivateWithItsTablesAndIndexes) {
  auto service = Open();
  // The mask keeps the permission bits and drops the file type bits of the mode.
  EXPECT_EQ(testsupport::FileMode(Path()) & 0777, 0600u);
  EXPECT_EQ(testsupport::FileMode(std::filesystem::path(Path()).parent_path().string()) & 0777, 0700u);
  EXPECT_EQ(
      Sql(".tables"),
      "obs_details         obs_metadata        obs_spans         \nobs_facts           obs_metric_buckets  "
      "obs_traces        \n");
  // WAL mode and the auto_vacuum setting are stored in the database file, so the separate tool
  // sees what the service chose; 2 is SQLite's incremental mode.
  EXPECT_EQ(Sql("PRAGMA journal_mode;"), "wal\n");
  EXPECT_EQ(Sql("PRAGMA auto_vacuum;"), "2\n");
  // An underscore in LIKE matches any character, so it is escaped to mean itself. The prefix also
  // keeps out the indexes SQLite makes by itself, whose names begin with sqlite_.
  EXPECT_EQ(
      Sql("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'obs\\_%' ESCAPE '\\';"),
      "9\n");
  // The queries of finished traces by start read the one index on trace starts.
  EXPECT_NE(Sql("EXPLAIN QUERY PLAN SELECT trace_id FROM obs_traces WHERE status <> 'running' AND start_ns < 5 "
                "ORDER BY start_ns, trace_id LIMIT 1;")
                .find("obs_traces_start"),
            std::string::npos);
}

TEST_F(RecordingServiceTest, ARootWithAChildMakesOneCompleteTrace) {
  auto service = Open();
  auto [root_ctx, root] =
      service->Start(base::Context::Background(), "run.execute", {.Kind = "run", .Root = true});
  auto [child_ctx, child] = service->Start(root_ctx, "model.turn", {});
  child->End("succeeded", "", std::nullopt);
  root->End("succeeded", "", std::nullopt);
  // Both spans have ended by now, so this flush covers all four facts: two starts and two ends.
  Flush(*service);

  EXPECT_EQ(Sql("SELECT count(*) FROM obs_traces;"), "1\n");
  auto trace = base::ParseJson(Sql("SELECT value_json FROM obs_traces;"));
  ASSERT_TRUE(trace);
  EXPECT_EQ((*trace)["name"], "run.execute");
  EXPECT_EQ((*trace)["status"], "succeeded");
  EXPECT_EQ((*trace)["coverage"], "complete");
  // The trace must record the highest sequence among its facts. The newline is added to match the
  // tool's output.
  EXPECT_EQ(std::to_string((*trace)["lastSequence"].get<int64_t>()) + "\n",
            Sql("SELECT max(sequence) FROM obs_facts;"));
  // The GLOB pattern matches text with any character outside 0-9 and a-f, so its negation together
  // with the length demands exactly 64 lower-case hex digits.
  EXPECT_EQ(
      Sql("SELECT count(*) FROM obs_facts WHERE length(checksum) = 64 AND checksum NOT GLOB '*[^0-9a-f]*';"),
      "4\n");
  EXPECT_EQ(StoredSpan("model.turn")["kind"], "run") << "a child inherits the kind";
}

TEST_F(RecordingServiceTest, OneBatchStoresWhatAFlushAfterEveryStepStores) {
  // The root and a model child, ended in either order; written as one batch, or a batch per step.
  auto record = [&](bool child_ends_first, bool one_batch) {
    // Declared before the service, so it is destroyed after it and the folder is still there while
    // the service closes its database.
    testsupport::TempDir dir;
    Config config;
    config.Path = dir.File("observability.db");
    auto service = Open(config);
    // Does nothing by default, so that the same call further down ends both ways of writing.
    std::function<void()> release = [] {};
    // Taken before the first Start, so that all four facts wait in the queue and reach the writer
    // together.
    if (one_batch) release = service->HoldWriter();
    auto step = [&] {
      // Must be skipped while the writer is held, since the flush would wait for an answer that
      // cannot come.
      if (!one_batch) Flush(*service);
    };
    auto [root_ctx, root] =
        service->Start(base::Context::Background(), "run.execute", {.Kind = "run", .Root = true});
    step();
    auto [child_ctx, child] = service->Start(
        root_ctx, "model.turn", {.Kind = "model", .Attributes = {{"gen_ai.request.model", "m-1"}}});
    step();
    std::vector<std::shared_ptr<Span>> ends = {child, root};
    if (!child_ends_first) std::swap(ends[0], ends[1]);
    for (const auto& span : ends) {
      span->End("succeeded", "", std::nullopt);
      step();
    }
    release();
    Flush(*service);
    // Ids differ from run to run, so the query leaves them out and sorts the spans by name; the
    // two outputs can then be compared as plain text.
    return RunSqliteCli(config.Path,
                        "SELECT status, model, json_extract(value_json, '$.name'), "
                        "json_extract(value_json, '$.coverage'), json_extract(value_json, '$.lastSequence') "
                        "FROM obs_traces; SELECT json_extract(value_json, '$.name'), status, "
                        "json_extract(value_json, '$.coverage'), json_extract(value_json, '$.lastSequence') "
                        "FROM obs_spans ORDER BY 1;");
  };
  for (bool child_ends_first : {true, false}) {
    SCOPED_TRACE(child_ends_first ? "the child ends first" : "the root ends first");
    const std::string stepwise = record(child_ends_first, false);
    // Checks one result by its content first; equality alone would also hold if both ways stored
    // the same wrong record. The model m-1 was given only to the child, yet it shows on the trace,
    // and 4 is the number of facts.
    EXPECT_NE(stepwise.find("succeeded|m-1|run.execute|complete|4"), std::string::npos) << stepwise;
    EXPECT_EQ(record(child_ends_first, true), stepwise);
  }
}

TEST_F(RecordingServiceTest, AFactGivenTwiceIsStoredOnceAndAConflictDropsItsBatch) {
  auto service = Open();
  RecordingService::State& state = RecordingServiceProbe::State(*service);
  auto [ctx, span] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
  Flush(*service);
  // The first 32 characters are the trace id in hex; this cuts off the newline after it.
  const std::string trace_id = Sql("SELECT trace_id FROM obs_facts;").substr(0, 32);
  auto page = service->Events(base::Context::Background(), trace_id, 0, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Events.size(), 1u);
  auto parsed = base::ParseJson(page->Events.front());
  ASSERT_TRUE(parsed);
  (*parsed)["sequence"] = 0;
  (*parsed)["span"]["lastSequence"] = 0;
  // With both sequence numbers set back to 0, this text stands for the fact before it was
  // numbered, and the writer must recognise it as the one it has stored.
  const std::string received = base::EncodeJson(*parsed);
  // Carries text instead of a draft, so traceID() and spanID() read the ids given here. The type
  // stays at its default, a fact.
  auto item = [&](std::string encoded) {
    return WriteItem{.encoded = std::move(encoded),
                     .trace_id = trace_id,
                     .span_id = (*parsed)["spanId"].get<std::string>(),
                     .size = 10};
  };
  state.enqueue(item(received));
  Flush(*service);
  EXPECT_EQ(Sql("SELECT count(*) FROM obs_facts;"), "1\n");

  (*parsed)["occurredAt"] = "2001-01-01T00:00:00Z";
  // Same event with another time: a conflict, not a repeat. The item after it is a plain repeat
  // that would have been accepted alone, but it is lost with the batch.
  state.enqueue(item(base::EncodeJson(*parsed)));
  state.enqueue(item(received));
  Flush(*service);
  EXPECT_EQ(service->Status().DroppedRecords, 2) << "every item of the failed batch";
  // Gap markers are written inside a writer's transaction, so the end gives the writer a new batch
  // to commit before the marker is looked for.
  span->End("succeeded", "", std::nullopt);
  Flush(*service);
  EXPECT_EQ(Sql("SELECT count(*) FROM obs_metadata WHERE key = 'gap:" + trace_id + "';"), "1\n");
}

TEST_F(RecordingServiceTest, StartKeepsOnlySafeAttributes) {
  auto service = Open();
  base::AnyJson ten = base::AnyJson::array();
  for (int i = 0; i < 10; ++i) ten.push_back("stop_" + std::to_string(i));
  // The refused values are a file path as a call id, a bearer text, non-ASCII text, a text of 161
  // characters and an unknown key. Each fails by itself: the other attributes of the span are
  // still stored.
  auto [ctx, span] =
      service->Start(base::Context::Background(), "tool.call",
                     {.Attributes = {{"velmar.tool_name", "read_file"},
                                     {"velmar.tool_call_id", "/srv/app/x"},
                                     {"gen_ai.request.model", "bearer abc"},
                                     {"gen_ai.response.model", "模型"},
                                     {"model", std::string(161, 'm')},
                                     {"http.route", "GET /api/x/{id}"},
                                     {"purpose", "cloud_relay"},
                                     {"velmar.unknown", "x"},
                                     {"gen_ai.response.finish_reasons", base::JsonValue(ten)}}});
  span->End("succeeded", "", std::nullopt);
  Flush(*service);
  const base::Json attributes = StoredSpan("tool.call")["attributes"];
  EXPECT_EQ(attributes["velmar.tool_name"], "read_file");
  EXPECT_EQ(attributes["http.route"], "GET /api/x/{id}");
  EXPECT_EQ(attributes["purpose"], "cloud_relay");
  // Ten reasons were given; the list is cut to eight rather than refused as a whole.
  EXPECT_EQ(attributes["gen_ai.response.finish_reasons"].size(), 8u);
  for (std::string_view gone :
       {"velmar.tool_call_id", "gen_ai.request.model", "gen_ai.response.model", "model", "velmar.unknown"}) {
    EXPECT_FALSE(attributes.contains(gone)) << gone;
  }
}

TEST_F(RecordingServiceTest, NamesEndsAndDetails) {
  auto service = Open();
  // Three names that are not accepted: empty, 161 characters long, and one with '#'. The spans are
  // still recorded, under the replacement name counted below.
  for (const std::string& name : {std::string(), std::string(161, 'a'), std::string("a#b")}) {
    auto [ctx, span] = service->Start(base::Context::Background(), name, {.Root = true});
    span->End("succeeded", "", std::nullopt);
  }
  auto [ok_ctx, ok] = service->Start(base::Context::Background(), "model.turn", {.Root = true});
  // The status "ok" is stored as succeeded, and the unrecognised error type "Timeout" as other.
  ok->End("ok", "Timeout", std::nullopt);
  ok->End("failed", "tool", std::nullopt);
  // The capital D matters: the value is compared exactly, so this span captures no detail.
  auto [summary_ctx, summary] =
      service->Start(base::Context::Background(), "tool.execute", {.Capture = "Detail", .Root = true});
  summary->Detail("tool.arguments", base::Json{{"a", 1}});
  summary->End("succeeded", "", std::nullopt);
  Flush(*service);

  EXPECT_EQ(
      Sql("SELECT count(*) FROM obs_spans WHERE json_extract(value_json, '$.name') = 'velmar.operation';"),
      "3\n");
  const base::Json ended = StoredSpan("model.turn");
  EXPECT_EQ(ended["status"], "succeeded");
  EXPECT_EQ(ended["attributes"]["error.type"], "other");
  EXPECT_EQ(
      Sql("SELECT count(*) FROM obs_facts WHERE span_id = '" + ended["spanId"].get<std::string>() + "';"),
      "2\n")
      << "a second End queues nothing";
  EXPECT_EQ(Sql("SELECT count(*) FROM obs_details;"), "0\n") << "only exactly \"detail\" captures";
}

TEST_F(RecordingServiceTest, RootSpansLinkWhatTheirContextNames) {
  auto service = Open();
  // A W3C traceparent: version, trace id, parent span id and flags, joined by dashes.
  const std::string caller = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";
  base::Context remote = ContextWithTraceparent(base::Context::Background(), caller);
  auto [http_ctx, http] = service->Start(remote, "HTTP GET", {.Kind = "http"});
  // Its context comes from both the remote caller and the HTTP span, so the new root gets two
  // links; memory.extract starts on the remote context alone and gets one.
  auto [run_ctx, run] = service->Start(http_ctx, "run.execute", {.Root = true});
  auto [direct_ctx, direct] = service->Start(remote, "memory.extract", {.Root = true});
  std::vector<Link> forty;
  for (int i = 1; i <= 40; ++i) {
    char span_id[17];
    // Sixteen hex digits and the closing null fill the 17 bytes; i = 40 gives 0000000000000028.
    // The ids all differ, so the limit of 32 is reached by count and not by repeats.
    std::snprintf(span_id, sizeof span_id, "%016x", i);
    forty.push_back({"0af7651916cd43dd8448eb211c80319c", span_id});
  }
  forty.push_back({"0AF7651916CD43DD8448EB211C80319C", "00000000000000aa"});
  auto [many_ctx, many] = service->Start(base::Context::Background(), "memory.consolidate", {.Links = forty});
  for (auto* span : {&run, &direct, &many, &http}) (*span)->End("succeeded", "", std::nullopt);
  Flush(*service);

  EXPECT_EQ(StoredSpan("HTTP GET")["traceId"], "0af7651916cd43dd8448eb211c80319c");
  EXPECT_EQ(StoredSpan("run.execute")["links"].size(), 2u);
  EXPECT_EQ(StoredSpan("memory.extract")["links"].size(), 1u);
  EXPECT_EQ(StoredSpan("memory.consolidate")["links"].size(), 32u);
}

TEST_F(RecordingServiceTest, AHeldWriterDropsWhatTheQueueCannotHold) {
  struct Case {
    std::string name;
    Config config;
    int spans;
  };
  // The first case overflows the number of items with the other limits at their defaults. The
  // second has room for 65536 bytes, which 200 starts exceed once they average about 328 bytes
  // each.
  const std::vector<Case> cases = {
      {"by count", {}, 4100},
      {"by bytes", {.QueueBytes = 64 * 1024}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    Config config = c.config;
    config.Path = dir.File("observability.db");
    auto service = Open(config);
    auto release = service->HoldWriter();
    // Started first, so its start fact gets a place before the queue fills up.
    auto [open_ctx, open] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
    for (int i = 0; i < c.spans; ++i) {
      auto [ctx, span] = service->Start(base::Context::Background(), "agent.iteration", {.Root = true});
    }
    // Read while the writer is still held, so that the later comparison shows whether the end of
    // the open span was lost as well.
    const int64_t dropped = service->Status().DroppedRecords;
    EXPECT_GT(dropped, 0);
    release();
    Flush(*service);
    open->End("succeeded", "", std::nullopt);
    Flush(*service);
    EXPECT_EQ(service->Status().DroppedRecords, dropped) << "the end found room again";
    // Both facts of this span found room, yet its coverage is partial: records lost while it was
    // open count against it even though they belonged to other traces.
    EXPECT_EQ(RunSqliteCli(config.Path,
                           "SELECT json_extract(value_json, '$.coverage') FROM obs_spans "
                           "WHERE json_extract(value_json, '$.name') = 'run.execute';"),
              "partial\n");
  }
}

// While the queue overflows the writer rests between batches; a flush, a purge and the shutdown
// are still answered, and once the flood is over the next span is stored.
TEST_F(RecordingServiceTest, AFloodThatOverflowsTheQueueHoldsUpNoControlRequest) {
  // Room for two full batches, so that the writer takes whole batches and rests between them.
  auto service = Open({.QueueSize = 256});
  // Atomic because four producer threads read it while the test thread clears it.
  std::atomic<bool> flooding = true;
  std::vector<std::thread> producers;
  for (int i = 0; i < 4; ++i) {
    producers.emplace_back([&] {
      while (flooding) {
        auto [ctx, span] = service->Start(base::Context::Background(), "HTTP GET",
                                          {.Kind = "http", .Purpose = "http", .RunID = "r1"});
        span->End("succeeded", "", std::nullopt);
      }
    });
  }
  // One deadline for all the waits below, so that a request the writer does not answer fails the
  // test instead of hanging it.
  auto [bounded, release] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(60));
  while (service->Status().DroppedRecords == 0 && !bounded.Done()) std::this_thread::yield();
  ASSERT_GT(service->Status().DroppedRecords, 0) << "the producers never overflowed the queue";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(service->Flush(bounded));
  // Purges the very scope the producers are still writing to, so the request competes with their
  // items.
  EXPECT_TRUE(service->PurgeScope(bounded, {.RunID = "r1"}));
  flooding = false;
  // The threads use service and flooding by reference, so they must end before either goes away.
  for (auto& producer : producers) producer.join();
  // Empties what the flood left in the queue, so that the next span finds room.
  EXPECT_TRUE(service->Flush(bounded));

  auto [ctx, last] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
  last->End("succeeded", "", std::nullopt);
  EXPECT_TRUE(service->Flush(bounded));
  EXPECT_EQ(Sql("SELECT status FROM obs_spans WHERE json_extract(value_json, '$.name') = 'run.execute';"),
            "succeeded\n");
  EXPECT_TRUE(service->Shutdown(bounded));
  release();
}

TEST_F(RecordingServiceTest, EachTraceThatLostARecordKeepsOneGapMarker) {
  Config config;
  config.QueueSize = 1;
  auto service = Open(config);
  // With the writer held, the first start takes the queue's only place; the next ones are lost.
  auto loseTwoTraces = [&] {
    auto release = service->HoldWriter();
    auto [kept_ctx, kept] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
    std::vector<std::string> lost;
    for (int i = 0; i < 2; ++i) {
      auto [ctx, span] = service->Start(base::Context::Background(), "agent.iteration", {.Root = true});
      // A traceparent starts with "00-", so the trace id is the 32 characters from position 3.
      lost.push_back(span->TraceParent().substr(3, 32));
    }
    release();
    Flush(*service);
    return lost;
  };
  auto markers = [&] {
    // SQLite counts characters from 1, so position 5 is the first one after "gap:".
    return Sql(
        "SELECT substr(key, 5) || '=' || value FROM obs_metadata WHERE key LIKE 'gap:%' ORDER BY key;");
  };
  auto first = loseTwoTraces();
  const std::string after_first = markers();
  for (const std::string& trace : first) EXPECT_NE(after_first.find(trace + "="), std::string::npos) << trace;
  // Two lost traces give two markers; the trace that was kept gets none.
  EXPECT_EQ(std::ranges::count(after_first, '\n'), 2);

  auto second = loseTwoTraces();
  const std::string after_second = markers();
  EXPECT_EQ(std::ranges::count(after_second, '\n'), 4);
  for (const std::string& trace : second)
    EXPECT_NE(after_second.find(trace + "="), std::string::npos) << trace;
  // Each line is a trace with its value, so finding it unchanged shows that later losses did not
  // rewrite the marker. An empty piece after the last newline would be found anywhere and does no
  // harm.
  for (std::string_view line : base::Split(after_first, '\n')) {
    EXPECT_NE(after_second.find(line), std::string::npos) << "a marker keeps its first time: " << line;
  }
}

TEST_F(RecordingServiceTest, AnUndecodableRunningRowIsMarkedInterrupted) {
  std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
  { auto first = Open(); }
  // The first service has created the tables and closed by now. The span's value is not JSON at
  // all, while the trace's is valid, so the two show both kinds of repair.
  Sql("INSERT INTO obs_spans VALUES ('s1', 't1', 1, 'running', 'x');"
      "INSERT INTO obs_traces VALUES ('t1', 1, 'running', 'chat', 'run', '', '', '', '', '', "
      "'{\"status\":\"running\",\"coverage\":\"recording\",\"endTime\":\"2001-01-01T00:00:00Z\"}');");
  // The repair of rows left running happens while the database is opened, so no flush is needed
  // before reading.
  auto service = Open();
  EXPECT_TRUE(service->Status().LocalHealthy);
  // Only the status column can be corrected; the unreadable value is left as it was.
  EXPECT_EQ(Sql("SELECT status, value_json FROM obs_spans;"), "interrupted|x\n");
  // The nothing after the last bar is the end time: the made-up one is gone, since the true end of
  // an interrupted trace is unknown.
  EXPECT_EQ(
      Sql("SELECT status, json_extract(value_json, '$.coverage'), json_extract(value_json, '$.endTime') FROM "
          "obs_traces;"),
      "interrupted|partial|\n");
}

TEST_F(RecordingServiceTest, ShutdownStoresWhatEndedJustBefore) {
  auto service = Open();
  auto [ctx, span] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
  // No flush follows on purpose: the shutdown itself must store what is still queued.
  span->End("succeeded", "", std::nullopt);
  EXPECT_TRUE(service->Shutdown(base::Context::Background()));
  EXPECT_TRUE(service->Shutdown(base::Context::Background())) << "a second call does nothing";
  EXPECT_EQ(Sql("SELECT status FROM obs_spans;"), "succeeded\n");
  auto [late_ctx, late] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
  EXPECT_EQ(late, InertSpan());
}

TEST_F(RecordingServiceTest, WaitsEndWithTheirContext) {
  auto service = Open();
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  // The writer is free here, but a context that has already ended must still make the wait fail.
  EXPECT_FALSE(service->Flush(ended));
  auto release = service->HoldWriter();
  auto [bounded, stop] = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(50));
  EXPECT_FALSE(service->Flush(bounded)) << "a held writer answers no flush";
  stop();
  // Without this the last flush, which has no deadline, would wait for good.
  release();
  EXPECT_TRUE(service->Flush(base::Context::Background()));
}

TEST_F(RecordingServiceTest, ASubscriberThatNeverReadsHoldsOneNotice) {
  auto service = Open();
  RecordingService::Subscription subscription = service->Subscribe();
  for (int i = 0; i < 3; ++i) {
    auto [ctx, span] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
    span->End("succeeded", "", std::nullopt);
    // A flush per span makes three separate commits, each a change the subscriber could be told
    // about.
    Flush(*service);
  }
  EXPECT_TRUE(subscription.Signal->TryTake());
  EXPECT_FALSE(subscription.Signal->TryTake()) << "several changes are one notice";
  subscription.Unsubscribe();
  auto [ctx, span] = service->Start(base::Context::Background(), "run.execute", {.Root = true});
  // The span is committed before the check, so an empty signal means that the subscription ended
  // and not that nothing has happened yet.
  Flush(*service);
  EXPECT_FALSE(subscription.Signal->TryTake());
}

TEST_F(RecordingServiceTest, FailedWritesWarnOnTheFirstAndEveryHundredth) {
  std::filesystem::create_directories(Path());
  auto sink = std::make_shared<testsupport::CapturingSink>();
  // The error in the result is expected and ignored; the service is still used with a logger whose
  // lines can be read back.
  NewServiceResult made = NewService({.Path = Path()}, {.Logger = logging::NewLogger("info", "text", sink)});
  for (int i = 0; i < 200; ++i) {
    auto [ctx, span] = made.Service->Start(base::Context::Background(), "run.execute", {.Root = true});
    // Flushing after each start makes every one a batch of its own, so 200 starts are exactly 200
    // failed writes.
    Flush(*made.Service);
  }
  EXPECT_EQ(made.Service->Status().WriteFailures, 200);
  std::vector<std::string> warnings;
  for (const std::string& line : sink->Lines()) {
    if (line.find("部分诊断数据未能保存，业务继续运行") != std::string::npos) warnings.push_back(line);
  }
  ASSERT_EQ(warnings.size(), 3u);
  // The space after the number matters: without it, failure_count=1 would also match 10 or 100.
  EXPECT_NE(warnings[0].find("failure_count=1 "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("failure_count=100 "), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[2].find("failure_count=200 "), std::string::npos) << warnings[2];
}

TEST_F(RecordingServiceTest, ItemsOfDeletedScopesAreNeitherStoredNorCounted) {
  // Built without Open, because this test needs a checker that reports one scope as deleted.
  NewServiceResult made = NewService({.Path = Path()});
  RecordingService& service = *made.Service;
  service.SetScopeChecker([](const base::Context&, const std::vector<Scope>& scopes) {
    std::map<std::string, bool> out;
    for (const Scope& scope : scopes) out[scope.Key()] = scope.RunID != "gone";
    return base::Result<std::map<std::string, bool>>(out);
  });
  auto [gone_ctx, gone] =
      service.Start(base::Context::Background(), "run.execute", {.RunID = "gone", .Root = true});
  auto [kept_ctx, kept] =
      service.Start(base::Context::Background(), "run.execute", {.RunID = "kept", .Root = true});
  Flush(service);
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.runId') FROM obs_spans;"), "kept\n");
  // Leaving out an item of a deleted scope is intended, so it must not look like a loss in the
  // status.
  EXPECT_EQ(service.Status().DroppedRecords, 0);
}

}  // namespace
}  // namespace velmar::observability
