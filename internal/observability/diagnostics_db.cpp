// The diagnostics database: its settings and schema, the repair of what a previous process left
// running, and the writes of one fact or detail inside the writer's transaction.
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/logging/attr.h"
#include "internal/observability/fact_rows.h"
#include "internal/observability/recording_state.h"
#include "internal/observability/span_records.h"
#include "internal/store/schema_statements.h"

namespace velmar::observability {
namespace {

constexpr int64_t kTraceDetailBudget = 10 * 1024 * 1024;

// PRAGMA auto_vacuum's value for INCREMENTAL.
constexpr int64_t kIncrementalVacuum = 2;

// The tables and the indexes the queries use. A database made before the current layout loses
// two indexes on opening: one no query used (fact times) and one that the index on trace starts
// already serves (finished traces by start: few traces are running at a time). Its index on trace
// starts stays descending; new ones are ascending, which a backward scan reads as fast and whose
// pages, filled in key order, are not left half empty.
constexpr std::array<std::string_view, 21> kSchema = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA busy_timeout=1000",
    "PRAGMA wal_autocheckpoint=256",
    "CREATE TABLE IF NOT EXISTS obs_facts (sequence INTEGER PRIMARY KEY AUTOINCREMENT, fact_id TEXT NOT NULL "
    "UNIQUE, checksum TEXT NOT NULL, trace_id TEXT NOT NULL, span_id TEXT NOT NULL, run_id TEXT NOT NULL, "
    "turn_id TEXT NOT NULL, conversation_id TEXT NOT NULL, occurred_ns INTEGER NOT NULL, value_json TEXT NOT "
    "NULL)",
    "CREATE INDEX IF NOT EXISTS obs_facts_trace_seq ON obs_facts(trace_id, sequence)",
    "DROP INDEX IF EXISTS obs_facts_retention",
    "CREATE TABLE IF NOT EXISTS obs_spans (span_id TEXT PRIMARY KEY, trace_id TEXT NOT NULL, start_ns "
    "INTEGER "
    "NOT NULL, status TEXT NOT NULL, value_json TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS obs_spans_trace_start ON obs_spans(trace_id, start_ns, span_id)",
    "CREATE TABLE IF NOT EXISTS obs_traces (trace_id TEXT PRIMARY KEY, start_ns INTEGER NOT NULL, status "
    "TEXT "
    "NOT NULL, purpose TEXT NOT NULL, kind TEXT NOT NULL, model TEXT NOT NULL, agent_id TEXT NOT NULL, "
    "run_id "
    "TEXT NOT NULL, turn_id TEXT NOT NULL, conversation_id TEXT NOT NULL, value_json TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS obs_traces_start ON obs_traces(start_ns, trace_id)",
    "DROP INDEX IF EXISTS obs_traces_terminal_start",
    "CREATE INDEX IF NOT EXISTS obs_traces_run ON obs_traces(run_id)",
    "CREATE INDEX IF NOT EXISTS obs_traces_conversation ON obs_traces(conversation_id)",
    "CREATE INDEX IF NOT EXISTS obs_traces_turn ON obs_traces(turn_id)",
    "CREATE TABLE IF NOT EXISTS obs_details (trace_id TEXT NOT NULL, span_id TEXT NOT NULL, kind TEXT NOT "
    "NULL, "
    "expires_ns INTEGER NOT NULL, value_json TEXT NOT NULL, PRIMARY KEY (span_id, kind))",
    "CREATE INDEX IF NOT EXISTS obs_details_expiry ON obs_details(expires_ns)",
    "CREATE INDEX IF NOT EXISTS obs_details_trace ON obs_details(trace_id)",
    "CREATE TABLE IF NOT EXISTS obs_metric_buckets (bucket_ns INTEGER NOT NULL, name TEXT NOT NULL, unit "
    "TEXT "
    "NOT NULL, dimensions TEXT NOT NULL, count INTEGER NOT NULL, sum REAL NOT NULL, buckets TEXT NOT NULL, "
    "PRIMARY KEY (bucket_ns, name, dimensions))",
    "CREATE INDEX IF NOT EXISTS obs_metric_dimensions ON obs_metric_buckets(name, dimensions)",
    "CREATE TABLE IF NOT EXISTS obs_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

int64_t timeNanos(const base::Json& record, std::string_view key) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return 0;
  auto parsed = base::Time::ParseRFC3339(found->get_ref<const std::string&>());
  return parsed ? parsed->UnixNano() : 0;
}

std::string text(const base::Json& record, std::string_view key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

// The first non-empty model among the record's attributes "gen_ai.request.model" and "model".
std::string modelOf(const base::Json& record) {
  auto attributes = record.find("attributes");
  if (attributes == record.end() || !attributes->is_object()) return "";
  for (std::string_view key : {"gen_ai.request.model", "model"}) {
    std::string model = text(*attributes, key);
    if (!model.empty()) return model;
  }
  return "";
}

// Marks every running row of table interrupted. A row whose JSON does not decode gets only its status
// column changed, so one damaged row never keeps diagnostics from opening.
base::Result<int> recoverTable(store::Connection& db, std::string_view table, std::string_view key) {
  struct Row {
    std::string key;
    std::string json;
  };
  std::vector<Row> running;
  VELMAR_TRY(db.Query(std::string("SELECT ") + std::string(key) + ", value_json FROM " + std::string(table) +
                          " WHERE status = 'running'",
                      {}, [&](const store::Row& row) -> base::Status {
                        running.push_back({row.Text(0), row.Text(1)});
                        return {};
                      }));
  int undecodable = 0;
  const std::string update_all = std::string("UPDATE ") + std::string(table) +
                                 " SET status = 'interrupted', value_json = ? WHERE " + std::string(key) +
                                 " = ?";
  const std::string update_status = std::string("UPDATE ") + std::string(table) +
                                    " SET status = 'interrupted' WHERE " + std::string(key) + " = ?";
  for (const Row& row : running) {
    auto parsed = base::ParseJson(row.json);
    if (!parsed || !parsed->is_object()) {
      ++undecodable;
      VELMAR_TRY(db.Exec(update_status, {row.key}));
      continue;
    }
    (*parsed)["status"] = kStatusInterrupted;
    (*parsed)["coverage"] = kCoveragePartial;
    parsed->erase("endTime");
    parsed->erase("durationMs");
    VELMAR_TRY(db.Exec(update_all, {base::EncodeJson(*parsed), row.key}));
  }
  return undecodable;
}

base::Status recoverRecords(store::Connection& db, const logging::Logger& log) {
  VELMAR_ASSIGN_OR_RETURN(int spans, recoverTable(db, "obs_spans", "span_id"));
  VELMAR_ASSIGN_OR_RETURN(int traces, recoverTable(db, "obs_traces", "trace_id"));
  if (spans + traces > 0) {
    log.Warn("部分未完成的诊断记录无法解析，已标记为中断",
             {{"component", "observability"}, {"record_count", static_cast<int64_t>(spans + traces)}});
  }
  return {};
}

base::Json traceFromSpan(const base::Json& span) {
  base::Json trace = base::Json::object();
  trace["traceId"] = text(span, "traceId");
  trace["rootSpanId"] = text(span, "spanId");
  for (std::string_view key : {"name", "kind", "purpose"}) trace[key] = text(span, key);
  for (std::string_view key : {"runId", "turnId", "conversationId", "agentId", "jobId"}) {
    if (!text(span, key).empty()) trace[key] = text(span, key);
  }
  trace["status"] = text(span, "status");
  trace["coverage"] = text(span, "coverage");
  trace["startTime"] = text(span, "startTime");
  for (std::string_view key : {"endTime", "durationMs"}) {
    if (span.contains(key)) trace[key] = span.at(key);
  }
  trace["attributes"] = span.contains("attributes") ? span.at("attributes") : base::Json::object();
  if (span.contains("links")) trace["links"] = span.at("links");
  trace["lastSequence"] = 0;
  return trace;
}

// The first column of the row a query gives, as a number (0 without a row).
base::Result<int64_t> queryNumber(store::Connection& db, std::string_view sql,
                                  std::initializer_list<store::Value> args = {}) {
  int64_t number = 0;
  VELMAR_TRY(db.Query(sql, args, [&](const store::Row& row) {
    number = row.Int64(0);
    return base::Ok();
  }));
  return number;
}

}  // namespace

base::Result<store::Connection> openDiagnosticsDatabase(const std::string& path, const logging::Logger& log) {
  VELMAR_ASSIGN_OR_RETURN(store::Connection db,
                          store::Connection::Open(path, {.busy_timeout = std::chrono::milliseconds(1000)}));
  // Setting auto_vacuum writes the first page, with a sync, even when the value stays; so every
  // start would wait for the disk. It is set where it is not in place yet: a new database.
  int64_t vacuum = 0;
  VELMAR_TRY(db.Query("PRAGMA auto_vacuum", {}, [&vacuum](const store::Row& row) {
    vacuum = row.Int64(0);
    return base::Ok();
  }));
  if (vacuum != kIncrementalVacuum) VELMAR_TRY(db.Exec("PRAGMA auto_vacuum=INCREMENTAL"));
  VELMAR_TRY(store::RunSchemaStatements(db, kSchema));
  VELMAR_TRY(recoverRecords(db, log));
  return db;
}

struct BatchRecords::Changed {
  struct Trace {
    base::Json record;
    std::string model;  // the newest span's model of the batch; empty keeps the stored one
  };
  std::unordered_map<std::string, base::Json> spans;
  std::unordered_map<std::string, Trace> traces;
  std::optional<int64_t> last_sequence;  // the highest fact sequence in use, read once per batch
};

BatchRecords::BatchRecords() : changed(std::make_unique<Changed>()) {}
BatchRecords::~BatchRecords() = default;

base::Result<bool> applyFact(store::Connection& db, const WriteItem& item, BatchRecords& records,
                             base::Json& stored_span) {
  BatchRecords::Changed& changed = *records.changed;
  base::Json fact;
  std::string encoded;
  if (item.fact) {
    fact = FactJson(*item.fact);
    encoded = base::EncodeJson(fact);
  } else {
    auto parsed = base::ParseJson(item.encoded);
    if (!parsed || !parsed->is_object()) return base::Fail("观测事实缺少摘要");
    fact = std::move(*parsed);
    encoded = item.encoded;
  }
  if (!fact.contains("span") || !fact["span"].is_object()) return base::Fail("观测事实缺少摘要");
  const std::string fact_id = text(fact, "factId");
  const std::string checksum = base::HexEncode(base::SHA256(encoded));

  base::Json span = fact["span"];
  const std::string type = text(fact, "type");
  // Only a fact after the start can find its span missing: the start was lost.
  if (type != kFactStarted && !changed.spans.contains(item.spanID())) {
    bool span_known = false;
    VELMAR_TRY(db.Query("SELECT 1 FROM obs_spans WHERE span_id = ?", {item.spanID()}, [&](const store::Row&) {
      span_known = true;
      return base::Ok();
    }));
    if (!span_known) span["coverage"] = kCoveragePartial;
  }

  // The writer is the database's only writer, so it numbers the facts itself and stores each one
  // complete in one statement; it never reuses a number, as AUTOINCREMENT would not.
  if (!changed.last_sequence) {
    VELMAR_ASSIGN_OR_RETURN(
        changed.last_sequence,
        queryNumber(db,
                    "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'obs_facts'), 0), "
                    "COALESCE((SELECT MAX(sequence) FROM obs_facts), 0))"));
  }
  const int64_t sequence = *changed.last_sequence + 1;
  span["lastSequence"] = sequence;
  fact["sequence"] = sequence;
  fact["span"] = span;
  VELMAR_ASSIGN_OR_RETURN(
      int64_t inserted,
      db.Exec(
          "INSERT INTO obs_facts (sequence, fact_id, checksum, trace_id, span_id, run_id, turn_id, "
          "conversation_id, occurred_ns, value_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT(fact_id) DO NOTHING",
          {sequence, fact_id, checksum, item.traceID(), item.spanID(), text(span, "runId"),
           text(span, "turnId"), text(span, "conversationId"), item.occurred_ns, StoredFactJson(fact)}));
  if (inserted == 0) {
    std::string stored_checksum;
    VELMAR_TRY(
        db.Query("SELECT checksum FROM obs_facts WHERE fact_id = ?", {fact_id}, [&](const store::Row& row) {
          stored_checksum = row.Text(0);
          return base::Ok();
        }));
    if (stored_checksum == checksum) return false;
    return base::Fail("观测事实内容冲突");
  }
  changed.last_sequence = sequence;

  std::optional<base::Json> stored_trace;
  BatchRecords::Changed::Trace& changed_trace = changed.traces[item.traceID()];
  if (!changed_trace.record.is_null()) {
    stored_trace = std::move(changed_trace.record);
  } else {
    VELMAR_TRY(db.Query(
        "SELECT value_json FROM obs_traces WHERE trace_id = ?", {item.traceID()}, [&](const store::Row& row) {
          if (auto decoded = base::ParseJson(row.TextView(0)); decoded && decoded->is_object()) {
            stored_trace = std::move(*decoded);
          }
          return base::Ok();
        }));
  }
  const bool has_parent = !text(span, "parentSpanId").empty();
  const bool span_partial = text(span, "coverage") == kCoveragePartial;
  base::Json trace;
  if (stored_trace && has_parent) {
    trace = std::move(*stored_trace);
    if (span_partial) trace["coverage"] = kCoveragePartial;
  } else {
    const std::string old_model = stored_trace ? modelOf(*stored_trace) : "";
    const bool old_partial = stored_trace && text(*stored_trace, "coverage") == kCoveragePartial;
    trace = traceFromSpan(span);
    if (!old_model.empty() && modelOf(trace).empty()) trace["attributes"]["gen_ai.request.model"] = old_model;
    if (old_partial || has_parent) trace["coverage"] = kCoveragePartial;
  }
  trace["lastSequence"] = sequence;
  const std::string span_model = modelOf(span);
  if (!span_model.empty()) trace["attributes"]["gen_ai.request.model"] = span_model;

  changed_trace.record = std::move(trace);
  if (!span_model.empty()) changed_trace.model = span_model;
  changed.spans[item.spanID()] = span;
  stored_span = std::move(span);
  return true;
}

base::Status writeBatchRecords(store::Connection& db, BatchRecords& records) {
  BatchRecords::Changed& changed = *records.changed;
  for (const auto& [span_id, span] : changed.spans) {
    VELMAR_TRY(db.Exec(
        "INSERT INTO obs_spans (span_id, trace_id, start_ns, status, value_json) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(span_id) DO UPDATE SET status = excluded.status, value_json = excluded.value_json",
        {span_id, text(span, "traceId"), timeNanos(span, "startTime"), text(span, "status"),
         base::EncodeJson(span)}));
  }
  for (const auto& [trace_id, changed_trace] : changed.traces) {
    const base::Json& trace = changed_trace.record;
    if (trace.is_null()) continue;
    VELMAR_TRY(
        db.Exec("INSERT INTO obs_traces (trace_id, start_ns, status, purpose, kind, model, agent_id, run_id, "
                "turn_id, "
                "conversation_id, value_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(trace_id) "
                "DO UPDATE "
                "SET "
                "start_ns = excluded.start_ns, status = excluded.status, purpose = excluded.purpose, kind = "
                "excluded.kind, "
                "model = CASE WHEN excluded.model = '' THEN obs_traces.model ELSE excluded.model END, "
                "agent_id = excluded.agent_id, run_id = excluded.run_id, turn_id = excluded.turn_id, "
                "conversation_id = excluded.conversation_id, value_json = excluded.value_json",
                {trace_id, timeNanos(trace, "startTime"), text(trace, "status"), text(trace, "purpose"),
                 text(trace, "kind"), changed_trace.model, text(trace, "agentId"), text(trace, "runId"),
                 text(trace, "turnId"), text(trace, "conversationId"), base::EncodeJson(trace)}));
  }
  changed.spans.clear();
  changed.traces.clear();
  return {};
}

base::Status storeDetail(store::Connection& db, const WriteItem& item, int64_t now_ns) {
  if (now_ns > item.expires_ns) return {};
  VELMAR_ASSIGN_OR_RETURN(
      int64_t held,
      queryNumber(db, "SELECT COALESCE(SUM(LENGTH(value_json)), 0) FROM obs_details WHERE trace_id = ?",
                  {item.traceID()}));
  if (held + item.size > kTraceDetailBudget) return {};
  VELMAR_TRY(db.Exec(
      "INSERT INTO obs_details (trace_id, span_id, kind, expires_ns, value_json) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT(span_id, kind) DO UPDATE SET value_json = excluded.value_json, expires_ns = "
      "excluded.expires_ns",
      {item.traceID(), item.spanID(), item.detail_kind, item.expires_ns, item.encoded}));
  return {};
}

base::Result<int64_t> logicalStorageBytes(store::Connection& db) {
  return queryNumber(db,
                     "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count(), "
                     "pragma_freelist_count(), pragma_page_size()");
}

}  // namespace velmar::observability
