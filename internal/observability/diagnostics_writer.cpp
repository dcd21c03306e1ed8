// The writer task: the only writer of the diagnostics database. It takes items from the queue in
// batches of up to 128, at the latest 100 ms after they arrive, and writes each batch in one
// transaction; a batch that fails is dropped whole and counted. Between batches it samples the
// process gauges every 10 seconds and runs the retention clean-up at its start and every minute.
//
// When records were lost to a full queue while a batch was written, the writer cannot keep up:
// writing on flat out would save a small share of the flood and take a whole core from the work
// it watches. So it rests after such a batch for as long as the batch took (at most one batch
// interval), which holds a flood to half of its time; a flush, a purge or the stop ends the rest.
#include <algorithm>
#include <chrono>

#include "internal/base/json.h"
#include "internal/observability/recording_state.h"

namespace velmar::observability {
namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(100);
constexpr int64_t kItemOverhead = 8192;
constexpr auto kGaugeInterval = std::chrono::seconds(10);
constexpr auto kCleanupInterval = std::chrono::seconds(60);

// Runs fn; a failure escaping it becomes the error every caller reads as "nothing of this batch
// was stored".
template <class F>
base::Status safeStorageWrite(F&& fn) {
  try {
    return fn();
  } catch (...) {
    return base::Fail("诊断存储内部异常，本批记录未保存");
  }
}

}  // namespace

void RecordingService::State::writeLoop() {
  std::vector<WriteItem> batch;
  batch.reserve(kWriteBatchSize);
  try {
    if (db.IsOpen()) {
      if (auto restored = restoreMetricDimensions(); !restored) warnWrite(restored.error());
    }
    // The periodic work follows the service's clock, so that a test clock moves it on.
    auto next_gauges = clock->Monotonic() + kGaugeInterval;
    auto next_cleanup = clock->Monotonic();
    while (true) {
      std::optional<WriteItem> control;
      bool stopping = false;
      bool timer = false;
      {
        std::unique_lock lock(queue_mu);
        // Facts wait for the batch interval unless a whole batch is queued, so that the writer
        // does not wake for every one; a control request is served at once. Every wake ends in a
        // batch written, so the interval counts from the last one.
        timer = !queue_cv.wait_for(lock, kBatchInterval, [&] {
          return stop || (!held && (queue.size() + batch.size() >= kWriteBatchSize || controls_queued > 0));
        });
        stopping = stop;
        while (!held && !queue.empty() && batch.size() < kWriteBatchSize) {
          WriteItem item = std::move(queue.front());
          queue.pop_front();
          if (item.control()) {
            --controls_queued;
            control = std::move(item);
            break;
          }
          batch.push_back(std::move(item));
        }
        queue_length.store(static_cast<int64_t>(queue.size()), std::memory_order_relaxed);
        if (stopping && !control && !queue.empty()) stopping = false;  // drain what is left first
      }
      if (control || stopping || timer || batch.size() == kWriteBatchSize) {
        const int64_t dropped_before = dropped.load();
        const auto began = clock->Monotonic();
        const int64_t lost_by_batch = writeBatch(batch);
        const bool overflowed = dropped.load() - dropped_before > lost_by_batch;
        if (overflowed && !control && !stopping) restAfterOverflow(clock->Monotonic() - began);
      }
      // The periodic work comes before a control's answer, so that a flush right after the start
      // finds the first clean-up pass done.
      const auto now = clock->Monotonic();
      if (!stopping && now >= next_gauges) {
        collectSystem();
        next_gauges = now + kGaugeInterval;
      }
      if (!stopping && now >= next_cleanup) {
        if (auto cleaned = safeStorageWrite([&] { return cleanup(); }); !cleaned) warnWrite(cleaned.error());
        next_cleanup = clock->Monotonic() + kCleanupInterval;
      }
      if (control) {
        if (control->type == WriteItem::Type::kPurge) {
          control->done->Send(safeStorageWrite([&] { return purge(control->scope); }));
        } else {
          control->done->Send({});
        }
      }
      if (stopping) break;
    }
  } catch (...) {
    recoverObservation();
  }
  std::lock_guard lock(queue_mu);
  (void)db.Close();
  worker_done = true;
  // Flush requests that came after the end are answered: nothing more will be written.
  for (WriteItem& item : queue) {
    if (item.done) item.done->Send({});
  }
  done_cv.notify_all();
}

int64_t RecordingService::State::writeBatch(std::vector<WriteItem>& batch) {
  if (batch.empty()) return 0;
  int64_t lost = 0;
  base::Status written = safeStorageWrite([&] { return commitBatch(batch); });
  if (!written) {
    for (const WriteItem& item : batch) noteDropped(&item);
    lost = static_cast<int64_t>(batch.size());
    warnWrite(written.error());
    if (written.error().Is(ErrStorageFull))
      setError("诊断存储空间已达上限，部分新记录已跳过；任务执行不受影响");
  }
  for (const WriteItem& item : batch) queued_bytes.fetch_sub(item.size);
  batch.clear();
  return lost;
}

void RecordingService::State::restAfterOverflow(std::chrono::steady_clock::duration batch_time) {
  std::unique_lock lock(queue_mu);
  resting = true;
  queue_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(batch_time, kBatchInterval),
                    [&] { return stop || controls_queued > 0; });
  resting = false;
}

base::Status RecordingService::State::commitBatch(std::vector<WriteItem>& batch) {
  if (!db.IsOpen()) return base::Fail(ErrStorageUnavailable);
  std::vector<Scope> scopes;
  scopes.reserve(batch.size());
  for (const WriteItem& item : batch) scopes.push_back(item.spanScope());
  auto [ctx, release] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(2), *clock);
  auto marks = visible(ctx, scopes);
  release();
  if (!marks) return base::Fail(ErrStorageUnavailable);

  int64_t estimate = 0;
  for (const WriteItem& item : batch) {
    if ((*marks)[item.spanScope().Key()]) estimate += 4 * item.size + kItemOverhead;
  }
  if (estimate == 0) return {};
  {
    auto [room_ctx, release_room] =
        base::WithTimeout(base::Context::Background(), std::chrono::seconds(2), *clock);
    base::Status room = ensureStorageCapacity(room_ctx, estimate);
    release_room();
    VELMAR_TRY(room);
  }

  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(db));
  const int64_t now_ns = clock->Now().UnixNano();
  BatchRecords records;
  for (const WriteItem& item : batch) {
    if (!(*marks)[item.spanScope().Key()]) continue;
    if (item.type == WriteItem::Type::kDetail) {
      VELMAR_TRY(storeDetail(db, item, now_ns));
    } else if (item.type == WriteItem::Type::kMeasurement) {
      VELMAR_TRY(addMetric(*item.measurement));
    } else {
      base::Json span;
      VELMAR_ASSIGN_OR_RETURN(bool applied, applyFact(db, item, records, span));
      if (applied && item.span_ended) VELMAR_TRY(addSpanMetrics(span));
    }
  }
  VELMAR_TRY(writeBatchRecords(db, records));
  VELMAR_TRY(persistGaps());
  VELMAR_ASSIGN_OR_RETURN(int64_t after, logicalStorageBytes(db));
  if (after > capacityBytes()) return base::Fail(ErrStorageFull);
  VELMAR_TRY(tx.Commit());
  confirmPersistedGaps();
  last_commit = clock->Now().UnixNano();
  healthy = true;
  notify();
  return {};
}

}  // namespace velmar::observability
