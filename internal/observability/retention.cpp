// Retention, capacity and purge of the diagnostics database, all in the writer task between
// batches: expired details, old finished traces and old metric buckets go, the logical size stays
// under the cap (the oldest finished records first), and the records of deleted work are purged.
// Each statement deletes a bounded number of rows in the order of an indexed column, and a pass
// stops at its context's limit, so the writer is never held for long.
#include <malloc.h>

#include <filesystem>

#include "internal/observability/recording_state.h"

namespace velmar::observability {
namespace {

constexpr auto kPassLimit = std::chrono::milliseconds(250);
constexpr auto kPurgeLimit = std::chrono::seconds(2);
constexpr int64_t kGaugeRoom = 32768;

int64_t daysBefore(const base::Time& now, int64_t days) {
  return now.Add(-std::chrono::hours(24) * days).UnixNano();
}

// The pass's limit, checked between statements.
base::Status inTime(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  return {};
}

bool timedOut(const base::Error& err) { return err.Is(base::kDeadlineExceeded) || err.Is(base::kCanceled); }

int64_t liveTasks() {
  std::error_code ec;
  int64_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return std::max<int64_t>(count, 1);
}

}  // namespace

base::Status RecordingService::State::cleanupExpiredGaps(const base::Context& ctx, int64_t cutoff_ns) {
  VELMAR_TRY(inTime(ctx));
  std::vector<std::string> forgotten;
  VELMAR_TRY(db.Query(
      "DELETE FROM obs_metadata WHERE key IN (SELECT key FROM obs_metadata WHERE key LIKE 'gap:%' AND "
      "CAST(value AS INTEGER) < ? AND NOT EXISTS (SELECT 1 FROM obs_traces WHERE trace_id = substr(key, 5)) "
      "LIMIT 256) RETURNING key",
      {cutoff_ns}, [&](const store::Row& row) {
        forgotten.push_back(row.Text(0).substr(4));
        return base::Ok();
      }));
  forgetTraceGaps(forgotten);
  VELMAR_TRY(inTime(ctx));
  VELMAR_TRY(db.Exec(
      "DELETE FROM obs_metadata WHERE key IN (SELECT key FROM obs_metadata WHERE key LIKE 'gap-range:%' AND "
      "json_valid(value) AND CAST(json_extract(value, '$[1]') AS INTEGER) < ? AND NOT EXISTS (SELECT 1 FROM "
      "obs_traces WHERE start_ns <= CAST(json_extract(value, '$[1]') AS INTEGER)) LIMIT 64)",
      {cutoff_ns}));
  return {};
}

base::Status RecordingService::State::deleteTrace(const base::Context& ctx, const std::string& trace_id) {
  VELMAR_TRY(inTime(ctx));
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(db));
  for (std::string_view table : {"obs_details", "obs_spans", "obs_facts", "obs_traces"}) {
    VELMAR_TRY(db.Exec("DELETE FROM " + std::string(table) + " WHERE trace_id = ?", {trace_id}));
  }
  VELMAR_TRY(db.Exec("DELETE FROM obs_metadata WHERE key = ?", {"gap:" + trace_id}));
  VELMAR_TRY(tx.Commit());
  forgetTraceGaps({trace_id});
  return {};
}

void RecordingService::State::forgetTraceGaps(const std::vector<std::string>& trace_ids) {
  if (trace_ids.empty()) return;
  std::unique_lock lock(mu);
  for (const std::string& id : trace_ids) gap_trace_ids.erase(id);
}

base::Status RecordingService::State::cleanupWithin(const base::Context& ctx, int64_t target_bytes) {
  const base::Time now = clock->Now();
  const int64_t now_ns = now.UnixNano();
  const int64_t trace_cutoff = daysBefore(now, config.TraceRetentionDays);
  // The earliest finished trace, before the cutoff when one is given.
  auto oldestFinished = [&](std::optional<int64_t> before) -> base::Result<std::optional<std::string>> {
    std::optional<std::string> found;
    const std::string sql = std::string("SELECT trace_id FROM obs_traces WHERE status <> 'running'") +
                            (before ? " AND start_ns < ?" : "") + " ORDER BY start_ns, trace_id LIMIT 1";
    std::vector<store::Value> args;
    if (before) args.emplace_back(*before);
    VELMAR_TRY(db.Query(sql, args, [&](const store::Row& row) {
      found = row.Text(0);
      return base::Ok();
    }));
    return found;
  };
  auto deleteOldestBuckets = [&](std::optional<int64_t> before) -> base::Result<int64_t> {
    VELMAR_TRY(inTime(ctx));
    const std::string sql = std::string(
                                "DELETE FROM obs_metric_buckets WHERE rowid IN (SELECT rowid FROM "
                                "obs_metric_buckets") +
                            (before ? " WHERE bucket_ns < ?" : "") + " ORDER BY bucket_ns LIMIT 512)";
    std::vector<store::Value> args;
    if (before) args.emplace_back(*before);
    return db.Exec(sql, args);
  };

  VELMAR_TRY(cleanupExpiredGaps(ctx, trace_cutoff));
  VELMAR_TRY(inTime(ctx));
  VELMAR_TRY(db.Exec(
      "DELETE FROM obs_details WHERE rowid IN (SELECT rowid FROM obs_details WHERE expires_ns < ? ORDER BY "
      "expires_ns LIMIT 256)",
      {now_ns}));
  for (int i = 0; i < 16; ++i) {
    VELMAR_TRY(inTime(ctx));
    VELMAR_ASSIGN_OR_RETURN(auto expired, oldestFinished(trace_cutoff));
    if (!expired) break;
    VELMAR_TRY(deleteTrace(ctx, *expired));
  }
  VELMAR_TRY(deleteOldestBuckets(daysBefore(now, config.MetricRetentionDays)));

  for (int i = 0; i < 32; ++i) {
    VELMAR_TRY(inTime(ctx));
    VELMAR_ASSIGN_OR_RETURN(int64_t size, logicalStorageBytes(db));
    if (size <= target_bytes) break;
    VELMAR_ASSIGN_OR_RETURN(
        int64_t details,
        db.Exec("DELETE FROM obs_details WHERE rowid IN (SELECT d.rowid FROM obs_details d JOIN obs_traces t ON "
                "t.trace_id = d.trace_id WHERE t.status <> 'running' ORDER BY d.expires_ns LIMIT 64)"));
    if (details > 0) continue;
    VELMAR_ASSIGN_OR_RETURN(auto oldest, oldestFinished(std::nullopt));
    if (oldest) {
      VELMAR_TRY(deleteTrace(ctx, *oldest));
      continue;
    }
    VELMAR_ASSIGN_OR_RETURN(int64_t buckets, deleteOldestBuckets(std::nullopt));
    if (buckets == 0) break;
  }
  VELMAR_TRY(inTime(ctx));
  VELMAR_TRY(db.Query("PRAGMA incremental_vacuum(128)", {}, [](const store::Row&) { return base::Ok(); }));
  (void)db.Query("PRAGMA wal_checkpoint(PASSIVE)", {}, [](const store::Row&) { return base::Ok(); });
  return {};
}

base::Status RecordingService::State::cleanup() {
  if (!db.IsOpen()) return {};
  auto [ctx, release] = base::WithTimeout(base::Context::Background(), kPassLimit, *clock);
  base::Status pass = cleanupWithin(ctx, capacityBytes());
  release();
  if (!pass && timedOut(pass.error())) return {};
  return pass;
}

base::Status RecordingService::State::ensureStorageCapacity(const base::Context& ctx, int64_t bytes_needed) {
  const int64_t cap = capacityBytes();
  if (bytes_needed >= cap) return base::Fail(ErrStorageFull);
  VELMAR_ASSIGN_OR_RETURN(int64_t size, logicalStorageBytes(db));
  if (size + bytes_needed <= cap) return {};
  auto [pass_ctx, release] = base::WithTimeout(ctx, kPassLimit, *clock);
  base::Status pass = cleanupWithin(pass_ctx, cap - bytes_needed);
  release();
  if (!pass && !timedOut(pass.error())) return pass;
  VELMAR_ASSIGN_OR_RETURN(size, logicalStorageBytes(db));
  if (size + bytes_needed <= cap) return {};
  return base::Fail(ErrStorageFull);
}

base::Status RecordingService::State::purge(const Scope& scope) {
  if (!db.IsOpen()) return base::Fail(ErrStorageUnavailable);
  std::vector<std::string> terms;
  std::vector<store::Value> args;
  if (!scope.RunID.empty()) terms.push_back("run_id=?"), args.emplace_back(scope.RunID);
  if (!scope.TurnID.empty()) terms.push_back("turn_id=?"), args.emplace_back(scope.TurnID);
  if (!scope.ConversationID.empty()) terms.push_back("conversation_id=?"), args.emplace_back(scope.ConversationID);
  if (terms.empty()) return base::Fail(kEmptyScope);
  std::string condition;
  for (const std::string& term : terms) condition += (condition.empty() ? "" : " AND ") + term;
  const std::string traces = "SELECT trace_id FROM obs_traces WHERE " + condition;

  auto [ctx, release] = base::WithTimeout(base::Context::Background(), kPurgeLimit, *clock);
  auto run = [&]() -> base::Result<std::vector<std::string>> {
    VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(db));
    bool any_gaps = false;
    std::unordered_set<std::string> gaps;
    {
      std::shared_lock lock(mu);
      any_gaps = !gap_trace_ids.empty();
      if (any_gaps) gaps = gap_trace_ids;
    }
    std::vector<std::string> forgotten;
    if (any_gaps) {
      VELMAR_TRY(db.Query(traces, args, [&](const store::Row& row) {
        if (std::string id = row.Text(0); gaps.contains(id)) forgotten.push_back(std::move(id));
        return base::Ok();
      }));
    }
    for (std::string_view table : {"obs_details", "obs_spans", "obs_facts"}) {
      VELMAR_TRY(inTime(ctx));
      VELMAR_TRY(db.Exec("DELETE FROM " + std::string(table) + " WHERE trace_id IN (" + traces + ")", args));
    }
    VELMAR_TRY(db.Exec("DELETE FROM obs_metadata WHERE key IN (SELECT 'gap:' || trace_id FROM obs_traces WHERE " +
                           condition + ")",
                       args));
    VELMAR_TRY(db.Exec("DELETE FROM obs_traces WHERE " + condition, args));
    VELMAR_TRY(inTime(ctx));
    VELMAR_TRY(tx.Commit());
    return forgotten;
  };
  auto purged = run();
  release();
  if (!purged) return base::Fail(purged.error());
  forgetTraceGaps(*purged);
  notify();
  return {};
}

void RecordingService::State::collectSystem() {
  const base::Time now = clock->Now().UTC();
  int64_t queue_depth = 0;
  {
    std::lock_guard lock(queue_mu);
    queue_depth = static_cast<int64_t>(queue.size());
  }
  const struct mallinfo2 heap = ::mallinfo2();
  const Measurement gauges[] = {
      {"velmar.system.heap", "By", {}, static_cast<double>(heap.uordblks + heap.hblkhd), false, now},
      {"velmar.system.tasks", "{task}", {}, static_cast<double>(liveTasks()), false, now},
      // No garbage collector runs in this process.
      {"velmar.system.gc.cycles", "{cycle}", {}, 0, false, now},
      {"velmar.system.gc.pause", "s", {}, 0, false, now},
      {"velmar.observability.queue", "{record}", {}, static_cast<double>(queue_depth), false, now},
      {"velmar.observability.dropped", "{record}", {}, static_cast<double>(dropped.load()), false, now},
      {"velmar.observability.write_failures", "{error}", {}, static_cast<double>(write_failures.load()), false, now},
      {"velmar.observability.export_failures", "{error}", {}, static_cast<double>(export_failures.load()), false,
       now},
      {"velmar.run.active", "{run}", {}, static_cast<double>(active_runs.load()), false, now},
      {"velmar.llm.active", "{call}", {}, static_cast<double>(active_models.load()), false, now},
      {"velmar.tool.active", "{execution}", {}, static_cast<double>(active_tools.load()), false, now},
      {"velmar.http.stream.active", "{connection}", {}, static_cast<double>(active_streams.load()), false, now},
  };
  if (exportsMetrics()) {
    for (const Measurement& gauge : gauges) telemetry->Meter().Gauge(gauge.Name, gauge.Unit, gauge.Value);
  }
  if (!db.IsOpen()) return;
  auto write = [&]() -> base::Status {
    {
      auto [ctx, release] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(1), *clock);
      base::Status room = ensureStorageCapacity(ctx, kGaugeRoom);
      release();
      VELMAR_TRY(room);
    }
    VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(db));
    for (const Measurement& gauge : gauges) VELMAR_TRY(addMetric(gauge));
    VELMAR_ASSIGN_OR_RETURN(int64_t size, logicalStorageBytes(db));
    if (size > capacityBytes()) return base::Fail(ErrStorageFull);
    return tx.Commit();
  };
  base::Status written;
  try {
    written = write();
  } catch (...) {
    written = base::Fail("诊断存储内部异常，本批记录未保存");
  }
  if (!written) warnWrite(written.error());
}

}  // namespace velmar::observability
