// Inside the recording service: the state its spans, its writer and its status share, and the
// queue's item. Not for use outside this package.
//
// Locks: queue_mu guards the queue and the writer's stop, hold and rest flags; mu (reader-writer)
// guards the checker, the subscribers, the last error and the gap account. Neither is held while
// the database is used or another lock is taken. The counters are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "internal/base/clock.h"
#include "internal/logging/logger.h"
#include "internal/observability/ended_span_feed.h"
#include "internal/observability/metrics.h"
#include "internal/observability/recording_service.h"
#include "internal/observability/span_records.h"
#include "internal/observability/telemetry.h"
#include "internal/store/reader_pool.h"
#include "internal/store/sqlite_db.h"

namespace velmar::observability {

extern const char* const kEmptyScope;  // "清理范围不能为空"

// The width of a cache line on the machines this runs on.
inline constexpr size_t kCacheLine = 64;

// The most items the writer stores in one transaction.
inline constexpr size_t kWriteBatchSize = 128;

// The answer to one flush request, given once by the writer.
struct FlushReply {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<base::Status> answer;

  void Send(base::Status status) {
    {
      std::lock_guard lock(mu);
      answer = std::move(status);
    }
    cv.notify_all();
  }

  // The writer's answer, or the context's error when ctx ends first.
  base::Status Await(const base::Context& ctx) {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu);
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answer.has_value() || ctx.Done(); });
    if (answer) return *answer;
    return base::Fail(*ctx.Err());
  }
};

// One element of the queue: a fact (its draft, or its JSON text as given), a detail as JSON text, a
// measurement, or a control request answered through done: a flush, or the purge of scope.
struct WriteItem {
  enum class Type { kFact, kDetail, kMeasurement, kFlush, kPurge };
  Type type = Type::kFact;
  std::shared_ptr<const FactDraft> fact;
  std::string encoded;
  observability::Scope scope;
  std::string trace_id;
  std::string span_id;
  std::string detail_kind;
  int64_t expires_ns = 0;
  int64_t occurred_ns = 0;
  int64_t size = 0;
  bool span_ended = false;  // a "span.ended" fact, whose span's measurements go with it
  std::optional<observability::Measurement> measurement;
  std::shared_ptr<FlushReply> done;

  bool control() const { return type == Type::kFlush || type == Type::kPurge; }
  // The trace, span and scope of the item: a drafted fact's come from its span, unrepeated here.
  const std::string& traceID() const { return fact ? fact->Span->TraceID : trace_id; }
  const std::string& spanID() const { return fact ? fact->Span->SpanID : span_id; }
  const observability::Scope& spanScope() const { return fact ? fact->Span->Scope : scope; }
};

// The writer's connection and these make the three connections the database allows itself.
inline constexpr size_t kReaderConnections = 2;

struct RecordingService::State {
  observability::Config config;
  const base::Clock* clock = nullptr;
  logging::Logger log;
  base::Time started;

  // Storage: the writer's connection (closed by the writer as it ends) and the readers' pool, both
  // closed (the pool empty) when unavailable.
  store::Connection db;
  store::ReaderPool readers{ErrStorageUnavailable};

  // Read by every span; the groups below are written often (by facts, drops and active spans), so
  // each starts a cache line of its own and their writes do not evict what is only read.
  std::atomic<bool> closed{false};

  alignas(kCacheLine) std::mutex queue_mu;
  std::condition_variable queue_cv;  // items, stop or release for the writer
  std::condition_variable done_cv;   // the writer ended
  std::deque<WriteItem> queue;
  // The queue's length as last seen under queue_mu: lets a span skip drafting a fact that would be
  // dropped (a hint; enqueue decides).
  std::atomic<int64_t> queue_length{0};
  bool stop = false;
  bool held = false;
  // The writer rests after an overflow: a full batch then wakes nobody, only a control or the stop.
  bool resting = false;
  bool worker_done = false;
  int64_t controls_queued = 0;  // flush and purge requests in the queue
  std::jthread writer;
  std::once_flag shutdown_once;

  alignas(kCacheLine) std::atomic<int64_t> queued_bytes{0};
  std::atomic<int64_t> write_failures{0};
  std::atomic<int64_t> export_failures{0};
  std::atomic<int64_t> last_commit{0};
  std::atomic<int64_t> last_export{0};
  std::atomic<bool> healthy{false};
  // How far the gap account's markers are staged in the writer's open transaction and committed.
  std::atomic<int64_t> gap_staged{0};
  std::atomic<int64_t> gap_persisted{0};

  // What every lost record writes, together on one line: the count, the gap account's change
  // and when it happened.
  alignas(kCacheLine) std::atomic<int64_t> dropped{0};
  std::atomic<int64_t> gap_generation{0};
  std::atomic<int64_t> gap_last_ns{0};

  alignas(kCacheLine) std::atomic<int64_t> active_runs{0};
  std::atomic<int64_t> active_models{0};
  std::atomic<int64_t> active_tools{0};
  std::atomic<int64_t> active_streams{0};

  mutable std::shared_mutex mu;
  ScopeChecker checker;
  std::set<std::shared_ptr<TraceSignal>> subs;
  // subs.size(), readable without mu: most changes happen while nobody watches.
  std::atomic<size_t> subscribed{0};
  std::string last_error;
  std::unordered_set<std::string> gap_trace_ids;
  // Traces of gap_trace_ids whose marker is not committed yet, oldest first; the writer stages the
  // first gap_unpersisted_staged of them.
  std::vector<std::string> gap_unpersisted;
  size_t gap_unpersisted_staged = 0;
  // Once set, never cleared: read without mu, it spares a flood of drops the lock.
  std::atomic<bool> gap_all{false};
  // The dimension sets seen per metric name, at most kMaxDimensionSets each (guarded by mu).
  std::map<std::string, std::set<std::string>, std::less<>> metric_dimensions;

  // The telemetry providers, built with the service when it is enabled (telemetry.h).
  std::unique_ptr<Telemetry> telemetry;
  // With remote export: takes ended spans off End to the instruments and the span processor.
  // Declared after telemetry, so that it stops before the providers go.
  std::unique_ptr<EndedSpanFeed> feed;

  bool ready() const { return config.Enabled && !closed.load(); }
  bool exportsMetrics() const { return telemetry != nullptr && telemetry->ExportsMetrics(); }
  bool exportsSpans() const { return telemetry != nullptr && telemetry->ExportsSpans(); }

  // Counts one export outcome: a failure in exportFailures and the last error, a success as the
  // time of the last export.
  void exportResult(const base::Status& outcome);
  // Feeds one measurement to its instrument, under the same bounded dimensions as the local store.
  void recordMeasurement(const Measurement& measurement);
  // The ended span's measurements to the instruments, then the span to the span processor (on
  // the feed's task).
  void exportEnded(const StoredSpan& ended);

  // Hands an item to the writer without waiting; a full queue or byte budget drops it. False when
  // the item was not taken.
  bool enqueue(WriteItem item);
  bool queueFull() const { return queue_length.load(std::memory_order_relaxed) >= config.QueueSize; }
  // Counts one lost record and remembers its trace (none: a gap over every trace), lost at at_ns on
  // the service's clock (the item's overload: now).
  void noteDropped(const WriteItem* item);
  void noteDropped(const std::string& trace_id, int64_t at_ns);
  void notify();
  void setError(std::string text);
  void warnWrite(const base::Error& err);
  // What a caught failure inside the service leaves: one drop over every trace and the last error.
  void recoverObservation();
  // Which of scopes still exist, by Key; empty scopes without asking.
  base::Result<std::map<std::string, bool>> visible(const base::Context& ctx,
                                                    const std::vector<Scope>& scopes);

  // The encoded dimensions to store a measurement of name under: its own or the overflow set.
  std::string boundedDimensions(std::string_view name, const std::map<std::string, std::string>& dimensions);
  base::Status restoreMetricDimensions();
  // Adds one measurement to its minute's bucket row, inside the writer's transaction.
  base::Status addMetric(const Measurement& measurement);
  // The measurements of an ended span (its JSON record).
  base::Status addSpanMetrics(const base::Json& ended_span);

  // Retention, capacity and purge, in the writer task only (retention.cpp).
  base::Status cleanup();
  base::Status cleanupWithin(const base::Context& ctx, int64_t target_bytes);
  base::Status ensureStorageCapacity(const base::Context& ctx, int64_t bytes_needed);
  base::Status cleanupExpiredGaps(const base::Context& ctx, int64_t cutoff_ns);
  base::Status deleteTrace(const base::Context& ctx, const std::string& trace_id);
  void forgetTraceGaps(const std::vector<std::string>& trace_ids);
  base::Status purge(const Scope& scope);
  // Samples the process gauges and stores them, in the writer task every 10 seconds.
  void collectSystem();
  int64_t capacityBytes() const { return config.MaxStorageMiB * 1024 * 1024; }

  void writeLoop();
  base::Status commitBatch(std::vector<WriteItem>& batch);
  // Writes the batch and empties it; the items it lost (all of them when the commit failed).
  int64_t writeBatch(std::vector<WriteItem>& batch);
  // After a batch during which the queue overflowed (diagnostics_writer.cpp).
  void restAfterOverflow(std::chrono::steady_clock::duration batch_time);
  // The gap markers into obs_metadata inside the writer's transaction.
  base::Status persistGaps();
  void confirmPersistedGaps();
};

// Opens the database at path and prepares it (pragmas, tables, indexes, the repair of records left
// running); a failure leaves no connection. Logs a warning when rows could not be decoded.
base::Result<store::Connection> openDiagnosticsDatabase(const std::string& path, const logging::Logger& log);
// The span and trace records that the facts of one batch have changed: kept through the batch,
// where a later fact of the same span or trace reads them, and written once each by
// writeBatchRecords, so that a span started and ended in one batch costs one row write of each.
struct BatchRecords {
  BatchRecords();
  ~BatchRecords();
  struct Changed;
  std::unique_ptr<Changed> changed;
};

// Applies one fact inside the writer's transaction; false when the same fact was stored before.
// span receives the span's record as it will be stored.
base::Result<bool> applyFact(store::Connection& db, const WriteItem& item, BatchRecords& records,
                             base::Json& span);
// Writes the records the batch's facts changed, inside the same transaction.
base::Status writeBatchRecords(store::Connection& db, BatchRecords& records);
// Stores one detail unless it expired or its trace's details are over their budget.
base::Status storeDetail(store::Connection& db, const WriteItem& item, int64_t now_ns);
// The size the database's pages in use take.
base::Result<int64_t> logicalStorageBytes(store::Connection& db);

}  // namespace velmar::observability
