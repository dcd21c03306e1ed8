// How the diagnostics database keeps facts and how its readers share it: facts stored without what
// their row and their span's row already hold read back exactly as they were received, a database
// of the earlier layout opens and reads the same, and diagnostics reads proceed side by side.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/observability/recording_service.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"

namespace velmar::observability {
namespace {

using namespace std::chrono_literals;

class DiagnosticsStorageTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("observability.db"); }

  std::unique_ptr<RecordingService> Open(ScopeChecker checker = nullptr) {
    NewServiceResult made = NewService({.Path = Path()});
    EXPECT_FALSE(made.Error.has_value()) << made.Error->Text();
    if (!checker) {
      checker = [](const base::Context&, const std::vector<Scope>& scopes) {
        std::map<std::string, bool> out;
        for (const Scope& scope : scopes) out[scope.Key()] = true;
        return base::Result<std::map<std::string, bool>>(out);
      };
    }
    made.Service->SetScopeChecker(std::move(checker));
    return std::move(made.Service);
  }

  std::string Sql(const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(Path(), sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // A run with a model call that has an event, and a tool call; the trace's ID.
  static std::string WriteRun(RecordingService& service) {
    auto [run_ctx, run] = service.Start(
        base::Context::Background(), "agent.run",
        {.Kind = "run", .Purpose = "chat", .RunID = "r1", .ConversationID = "c1", .Root = true});
    auto [model_ctx, model] = service.Start(
        run_ctx, "gen_ai.request", {.Kind = "model", .Attributes = {{"gen_ai.request.model", "m-1"}}});
    model->Event("model.transport_started", {{"velmar.attempt", 1}});
    model->End("succeeded", "", Usage{.InputTokens = 12, .OutputTokens = 3});
    auto [tool_ctx, tool] = service.Start(run_ctx, "tool.call", {.Kind = "tool"});
    tool->End("failed", "tool", std::nullopt);
    run->End("succeeded", "", std::nullopt);
    EXPECT_TRUE(service.Flush(base::Context::Background()));
    return run->TraceParent().substr(3, 32);
  }

  static std::vector<base::Json> Facts(RecordingService& service, const std::string& trace_id) {
    auto page = service.Events(base::Context::Background(), trace_id, 0, 100);
    EXPECT_TRUE(page) << page.error().Text();
    std::vector<base::Json> out;
    if (!page) return out;
    for (const std::string& event : page->Events) out.push_back(base::ParseJson(event).value());
    return out;
  }

  static std::vector<std::string> Keys(const base::Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
  }

  testsupport::TempDir dir_;
};

TEST_F(DiagnosticsStorageTest, FactsReadBackAsTheyWereReceivedAndNumbered) {
  auto service = Open();
  const std::string trace_id = WriteRun(*service);
  const std::vector<base::Json> facts = Facts(*service, trace_id);
  ASSERT_EQ(facts.size(), 7u) << "three starts, one event, three ends";

  auto snapshot = service->Snapshot(base::Context::Background(), trace_id);
  ASSERT_TRUE(snapshot);
  std::map<std::string, base::Json> span_rows;
  for (const std::string& span : snapshot->Spans) {
    base::Json row = base::ParseJson(span).value();
    span_rows[row["spanId"].get<std::string>()] = row;
  }

  for (const base::Json& fact : facts) {
    SCOPED_TRACE(base::EncodeJson(fact));
    const std::string type = fact["type"].get<std::string>();
    std::vector<std::string> keys = {"sequence", "factId", "traceId", "spanId", "type", "occurredAt", "span"};
    if (type == "span.event") keys.insert(keys.end(), {"name", "attributes"});
    EXPECT_EQ(Keys(fact), keys);
    EXPECT_EQ(fact["traceId"], trace_id);
    const base::Json& span = fact["span"];
    EXPECT_EQ(span["traceId"], trace_id);
    EXPECT_EQ(span["spanId"], fact["spanId"]);
    EXPECT_EQ(span["lastSequence"], fact["sequence"]);
    const std::vector<std::string> span_keys = Keys(span);
    EXPECT_EQ(std::vector<std::string>(span_keys.begin(), span_keys.begin() + 2),
              (std::vector<std::string>{"traceId", "spanId"}));
    if (type == "span.ended") {
      EXPECT_EQ(span, span_rows[fact["spanId"].get<std::string>()]);
    }

    // The checksum stored with the fact is that of the fact as it came, numbered 0: the fact read
    // back is the fact received, byte for byte.
    base::Json received = fact;
    received["sequence"] = 0;
    received["span"]["lastSequence"] = 0;
    EXPECT_EQ(
        Sql("SELECT checksum FROM obs_facts WHERE sequence = " + base::EncodeJson(fact["sequence"]) + ";"),
        base::HexEncode(base::SHA256(base::EncodeJson(received))));
  }
  // The stored facts repeat neither their columns nor an ended span's final record.
  EXPECT_EQ(
      Sql("SELECT count(*) FROM obs_facts WHERE value_json LIKE '%" + trace_id +
          "%' OR (json_extract(value_json, '$.type') = 'span.ended' AND json_extract(value_json, '$.span') "
          "IS NOT NULL);"),
      "0");
}

// A database written before facts were stored compactly: full fact documents and the indexes of
// that layout. It opens, drops the indexes that went, and answers as it did; facts written after
// read back beside the old ones.
TEST_F(DiagnosticsStorageTest, ADatabaseOfTheEarlierLayoutOpensAndReadsTheSame) {
  std::string trace_id;
  std::vector<base::Json> answered;
  {
    auto service = Open();
    trace_id = WriteRun(*service);
    answered = Facts(*service, trace_id);
    ASSERT_TRUE(service->Close());
  }
  std::string legacy =
      "DROP INDEX obs_traces_start;"
      "CREATE INDEX obs_traces_start ON obs_traces(start_ns DESC, trace_id DESC);"
      "CREATE INDEX obs_traces_terminal_start ON obs_traces(start_ns, trace_id) WHERE status <> 'running';"
      "CREATE INDEX obs_facts_retention ON obs_facts(occurred_ns);";
  for (const base::Json& fact : answered) {
    legacy += "UPDATE obs_facts SET value_json = '" + base::EncodeJson(fact) +
              "' WHERE sequence = " + base::EncodeJson(fact["sequence"]) + ";";
  }
  Sql(legacy);
  ASSERT_EQ(Sql("SELECT count(*) FROM obs_facts WHERE json_extract(value_json, '$.sequence') = sequence;"),
            "7");

  auto service = Open();
  EXPECT_EQ(Sql("SELECT group_concat(name) FROM sqlite_master WHERE name IN ('obs_traces_terminal_start', "
                "'obs_facts_retention', 'obs_traces_start');"),
            "obs_traces_start");
  EXPECT_EQ(Facts(*service, trace_id), answered);
  auto page = service->QueryTraces(base::Context::Background(), {});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Traces.size(), 1u);

  const std::string later = WriteRun(*service);
  const std::vector<base::Json> later_facts = Facts(*service, later);
  ASSERT_EQ(later_facts.size(), 7u);
  EXPECT_GT(later_facts.front()["sequence"].get<int64_t>(), answered.back()["sequence"].get<int64_t>());
  page = service->QueryTraces(base::Context::Background(), {});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->Traces.size(), 2u);
  EXPECT_EQ(base::ParseJson(page->Traces[0]).value()["traceId"], later) << "newest first";
}

// Each read holds a connection while it asks the scope checker. Two reads whose checkers wait for
// each other both get in; behind a single connection the second would wait for the first forever.
TEST_F(DiagnosticsStorageTest, DiagnosticsReadsProceedSideBySide) {
  std::mutex mu;
  std::condition_variable cv;
  bool reading = false;  // the writer's checks before the reads pass at once
  int inside = 0;
  bool met = false;
  auto service = Open([&](const base::Context&, const std::vector<Scope>& scopes) {
    std::unique_lock lock(mu);
    if (reading) {
      ++inside;
      cv.notify_all();
      // Bounded only so that a broken pool fails the test instead of hanging it.
      met = cv.wait_for(lock, 60s, [&] { return inside >= 2; });
    }
    std::map<std::string, bool> out;
    for (const Scope& scope : scopes) out[scope.Key()] = true;
    return base::Result<std::map<std::string, bool>>(out);
  });
  const std::string trace_id = WriteRun(*service);

  {
    std::lock_guard lock(mu);
    reading = true;
  }
  std::array<bool, 2> answered{};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&, i] {
      answered[i] = i == 0 ? service->QueryTraces(base::Context::Background(), {}).has_value()
                           : service->Snapshot(base::Context::Background(), trace_id).has_value();
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_TRUE(met);
  EXPECT_EQ(answered, (std::array<bool, 2>{true, true}));
}

}  // namespace
}  // namespace velmar::observability
