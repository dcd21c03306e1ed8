#include "internal/observability/recording_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "internal/base/json.h"
#include "internal/logging/attr.h"
#include "internal/observability/recording_state.h"
#include "internal/observability/span_records.h"

namespace velmar::observability {

const base::Error ErrStorageUnavailable = base::Error::Sentinel("诊断存储暂时不可用");
const base::Error ErrStorageFull = base::Error::Sentinel("诊断存储空间已达上限，暂停保存新记录");
const char* const kEmptyScope = "清理范围不能为空";

namespace {

constexpr size_t kMaxGapTraces = 4096;
constexpr auto kCloseLimit = std::chrono::seconds(3);
constexpr auto kStatusQueryLimit = std::chrono::milliseconds(100);

// The folder (0700) and the file (0600) exist and belong to this user alone.
base::Status prepareFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return base::Fail("创建诊断目录失败: " + ec.message());
    if (::chmod(parent.c_str(), 0700) != 0 && !std::filesystem::is_directory(parent, ec)) {
      return base::Fail("设置诊断目录权限失败");
    }
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(std::string("打开诊断文件失败: ") + std::strerror(errno));
  const bool private_mode = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!private_mode) return base::Fail("设置诊断文件权限失败");
  return {};
}

int64_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

Config DefaultConfig() { return Config{}; }

NewServiceResult NewService(Config given, ServiceDeps deps) {
  const Config defaults = DefaultConfig();
  Config config = defaults;
  config.Path = given.Path;
  config.Version = given.Version;
  config.Enabled = given.Enabled;
  config.RemoteEnabled = given.RemoteEnabled;
  auto positive = [](int64_t value, int64_t fallback) { return value > 0 ? value : fallback; };
  config.DetailRetentionDays = positive(given.DetailRetentionDays, defaults.DetailRetentionDays);
  config.TraceRetentionDays = positive(given.TraceRetentionDays, defaults.TraceRetentionDays);
  config.MetricRetentionDays = positive(given.MetricRetentionDays, defaults.MetricRetentionDays);
  config.MaxStorageMiB = positive(given.MaxStorageMiB, defaults.MaxStorageMiB);
  config.QueueSize = positive(given.QueueSize, defaults.QueueSize);
  config.QueueBytes = positive(given.QueueBytes, defaults.QueueBytes);

  auto state = std::make_shared<RecordingService::State>();
  state->config = config;
  state->clock = deps.Clock != nullptr ? deps.Clock : &base::SystemClock();
  state->log = deps.Logger;
  state->started = state->clock->Now().UTC();

  NewServiceResult result;
  if (!config.Enabled) {
    state->worker_done = true;
    result.Service.reset(new RecordingService(state));
    return result;
  }

  base::Status prepared = prepareFile(config.Path);
  if (prepared) {
    auto opened = openDiagnosticsDatabase(config.Path, state->log);
    if (opened) {
      state->db = std::move(*opened);
      // Without readers the queries answer that storage is unavailable; recording goes on.
      (void)state->readers.Open(config.Path, kReaderConnections,
                                {.busy_timeout = std::chrono::milliseconds(1000)});
    } else {
      prepared = base::Fail(opened.error());
    }
  }
  if (prepared) {
    state->healthy = true;
  } else {
    state->last_error = "本地诊断存储暂时不可用";
    result.Error = prepared.error();
  }
  std::weak_ptr<RecordingService::State> weak = state;
  TelemetryInit telemetry = initTelemetry({.Version = config.Version,
                                           .RemoteEnabled = config.RemoteEnabled,
                                           .Clock = state->clock,
                                           .Env = deps.Env,
                                           .Result = [weak](const base::Status& outcome) {
                                             if (auto s = weak.lock()) s->exportResult(outcome);
                                           }});
  state->telemetry = std::move(telemetry.Telemetry);
  if (state->exportsMetrics() || state->exportsSpans()) {
    // The feed is the state's own and stops in Shutdown, before the state can go.
    state->feed = std::make_unique<EndedSpanFeed>(
        [raw = state.get()](const StoredSpan& ended) { raw->exportEnded(ended); });
  }
  if (!telemetry.Error) {
    state->log.Warn("远程观测导出未能初始化", logging::ErrorAttr(telemetry.Error.error()));
    state->setError("远程观测导出未能初始化");
    state->export_failures.fetch_add(1);
  }
  state->writer = std::jthread([state] { state->writeLoop(); });
  result.Service.reset(new RecordingService(state));
  return result;
}

RecordingService::RecordingService(std::shared_ptr<State> state) : state_(std::move(state)) {}

RecordingService::~RecordingService() { (void)Close(); }

Config RecordingService::Config() const { return state_->config; }

void RecordingService::SetScopeChecker(ScopeChecker checker) {
  std::unique_lock lock(state_->mu);
  state_->checker = std::move(checker);
}

RecordingService::Subscription RecordingService::Subscribe() {
  auto signal = std::make_shared<TraceSignal>();
  {
    std::unique_lock lock(state_->mu);
    state_->subs.insert(signal);
    state_->subscribed = state_->subs.size();
  }
  std::weak_ptr<State> weak = state_;
  return {signal, [weak, signal] {
            if (auto state = weak.lock()) {
              std::unique_lock lock(state->mu);
              state->subs.erase(signal);
              state->subscribed = state->subs.size();
            }
          }};
}

Status RecordingService::Status() const {
  const State& s = *state_;
  observability::Status out;
  out.Enabled = s.config.Enabled;
  out.RemoteEnabled = s.config.RemoteEnabled;
  out.Config = s.config;
  out.StartedAt = s.started;
  {
    std::shared_lock lock(s.mu);
    out.LastError = s.last_error;
  }
  if (!s.config.Path.empty()) {
    out.StorageBytes =
        fileSize(s.config.Path) + fileSize(s.config.Path + "-wal") + fileSize(s.config.Path + "-shm");
  }
  if (!s.config.Enabled) return out;
  out.LocalHealthy = s.healthy.load();
  {
    std::lock_guard lock(state_->queue_mu);
    for (const WriteItem& item : state_->queue) {
      if (!item.control()) ++out.QueueDepth;
    }
  }
  out.QueueBytes = s.queued_bytes.load();
  out.DroppedRecords = s.dropped.load();
  out.WriteFailures = s.write_failures.load();
  out.ExportFailures = s.export_failures.load();
  if (const int64_t at = s.last_commit.load(); at > 0) out.LastCommitAt = base::Time::FromUnixNano(at);
  if (const int64_t at = s.last_export.load(); at > 0) out.LastExportAt = base::Time::FromUnixNano(at);
  auto [bounded, release] = base::WithTimeout(base::Context::Background(), kStatusQueryLimit, *s.clock);
  if (auto reader = state_->readers.Acquire(bounded)) {
    auto oldest = [&](std::string_view sql, std::optional<base::Time>& into) {
      if (bounded.Done()) return;
      (void)(*reader)->Query(sql, {}, [&](const store::Row& row) {
        if (!row.IsNull(0)) into = base::Time::FromUnixNano(row.Int64(0));
        return base::Ok();
      });
    };
    oldest("SELECT MIN(start_ns) FROM obs_traces", out.EffectiveTraceFrom);
    oldest("SELECT MIN(bucket_ns) FROM obs_metric_buckets", out.EffectiveMetricFrom);
  }
  return out;
}

base::Status RecordingService::Flush(const base::Context& ctx) {
  State& s = *state_;
  if (!s.config.Enabled) return {};
  auto reply = std::make_shared<FlushReply>();
  {
    std::lock_guard lock(s.queue_mu);
    if (s.worker_done) return {};
    if (auto err = ctx.Err()) return base::Fail(*err);
    s.queue.push_back(WriteItem{.type = WriteItem::Type::kFlush, .done = reply});
    ++s.controls_queued;
  }
  s.queue_cv.notify_all();
  return reply->Await(ctx);
}

base::Status RecordingService::Shutdown(const base::Context& ctx) {
  base::Status result;
  std::call_once(state_->shutdown_once, [&] {
    State& s = *state_;
    s.closed = true;
    base::Status flushed = Flush(ctx);
    base::Status waited;
    if (s.config.Enabled) {
      auto wake = ctx.OnDone([&s] {
        std::lock_guard lock(s.queue_mu);
        s.done_cv.notify_all();
      });
      std::unique_lock lock(s.queue_mu);
      s.stop = true;
      s.held = false;
      s.queue_cv.notify_all();
      s.done_cv.wait(lock, [&] { return s.worker_done || ctx.Done(); });
      if (!s.worker_done) waited = base::Fail(*ctx.Err());
    }
    if (s.writer.joinable()) {
      // A writer still busy past the limit is told to stop and left to end by itself, so that the
      // program's exit never waits on a slow diagnostics disk. Detached is safe: its thread holds
      // the state (queue, database, logger) by a reference of its own, and besides reads only the
      // clock, which its owner keeps for the service's users (clock.h), the program's for its life.
      if (waited) {
        s.writer.join();
      } else {
        s.writer.detach();
      }
    }
    if (s.feed) s.feed->Stop();
    if (s.telemetry) {
      if (auto stopped = s.telemetry->Shutdown(ctx); !stopped) result = stopped;
    }
    s.readers.Close();
    if (!waited) result = waited;
    if (!flushed) result = flushed;
  });
  return result;
}

base::Status RecordingService::Close() {
  auto [bounded, release] = base::WithTimeout(base::Context::Background(), kCloseLimit, *state_->clock);
  base::Status closed = Shutdown(bounded);
  release();
  return closed;
}

std::function<void()> RecordingService::TrackStream() {
  if (!state_->ready()) return [] {};
  state_->active_streams.fetch_add(1);
  auto once = std::make_shared<std::once_flag>();
  std::weak_ptr<State> weak = state_;
  const base::Clock::MonotonicTime began = state_->clock->Monotonic();
  return [weak, once, began] {
    std::call_once(*once, [&] {
      auto state = weak.lock();
      if (!state) return;
      state->active_streams.fetch_sub(1);
      const double seconds = std::chrono::duration<double>(state->clock->Monotonic() - began).count();
      Measurement measurement = streamDuration(seconds, state->clock->Now().UTC());
      state->recordMeasurement(measurement);
      state->enqueue(
          WriteItem{.type = WriteItem::Type::kMeasurement, .size = 256, .measurement = measurement});
    });
  };
}

base::Status RecordingService::PurgeScope(const base::Context& ctx, const Scope& scope) {
  State& s = *state_;
  if (!s.ready()) return base::Fail(ErrStorageUnavailable);
  if (scope.Empty()) return base::Fail(kEmptyScope);
  auto reply = std::make_shared<FlushReply>();
  {
    std::lock_guard lock(s.queue_mu);
    // The writer closes its connection under this lock as it ends.
    if (s.worker_done || s.stop || !s.db.IsOpen()) return base::Fail(ErrStorageUnavailable);
    if (auto err = ctx.Err()) return base::Fail(*err);
    s.queue.push_back(WriteItem{.type = WriteItem::Type::kPurge, .scope = scope, .done = reply});
    ++s.controls_queued;
  }
  s.queue_cv.notify_all();
  return reply->Await(ctx);
}

std::function<void()> RecordingService::HoldWriter() {
  {
    std::lock_guard lock(state_->queue_mu);
    state_->held = true;
  }
  std::weak_ptr<State> weak = state_;
  return [weak] {
    if (auto state = weak.lock()) {
      {
        std::lock_guard lock(state->queue_mu);
        state->held = false;
      }
      state->queue_cv.notify_all();
    }
  };
}

bool RecordingService::State::enqueue(WriteItem item) {
  if (closed.load()) return false;
  const int64_t weight = item.size;
  if (queued_bytes.fetch_add(weight) + weight <= config.QueueBytes) {
    bool taken = false;
    bool batch_ready = false;
    {
      std::lock_guard lock(queue_mu);
      if (static_cast<int64_t>(queue.size()) < config.QueueSize) {
        queue.push_back(std::move(item));
        queue_length.store(static_cast<int64_t>(queue.size()), std::memory_order_relaxed);
        taken = true;
        batch_ready = queue.size() >= kWriteBatchSize && !resting;
      }
    }
    if (taken) {
      // The writer takes smaller batches at its next interval without being woken.
      if (batch_ready) queue_cv.notify_one();
      return true;
    }
  }
  queued_bytes.fetch_sub(weight);
  noteDropped(&item);
  return false;
}

void RecordingService::State::noteDropped(const WriteItem* item) {
  // A lost measurement belongs to no trace: it leaves no gap.
  if (item != nullptr && item->type == WriteItem::Type::kMeasurement) {
    dropped.fetch_add(1);
    return;
  }
  static const std::string kNoTrace;
  noteDropped(item != nullptr ? item->traceID() : kNoTrace, clock->Now().UnixNano());
}

void RecordingService::State::noteDropped(const std::string& trace, int64_t at_ns) {
  dropped.fetch_add(1);
  const std::string* trace_id = trace.empty() ? nullptr : &trace;
  // Under a flood most drops fall in a trace already marked, or after the gap covers every trace:
  // those only move the account's time on, without the exclusive lock.
  bool marked = gap_all.load();
  if (!marked) {
    std::shared_lock lock(mu);
    marked = trace_id != nullptr && gap_trace_ids.contains(*trace_id);
  }
  if (!marked) {
    std::unique_lock lock(mu);
    if (trace_id == nullptr) {
      gap_all = true;
    } else if (!gap_trace_ids.contains(*trace_id)) {
      if (gap_trace_ids.size() < kMaxGapTraces) {
        gap_trace_ids.insert(*trace_id);
        gap_unpersisted.push_back(*trace_id);
      } else {
        gap_all = true;
      }
    }
  }
  gap_last_ns.store(at_ns);
  gap_generation.fetch_add(1);
  notify();
}

void RecordingService::State::notify() {
  if (subscribed.load() == 0) return;
  std::shared_lock lock(mu);
  for (const auto& signal : subs) signal->Notify();
}

void RecordingService::State::setError(std::string text) {
  std::unique_lock lock(mu);
  last_error = std::move(text);
}

void RecordingService::State::warnWrite(const base::Error& err) {
  const int64_t count = write_failures.fetch_add(1) + 1;
  healthy = false;
  setError("部分诊断数据未能保存");
  if (count == 1 || count % 100 == 0) {
    log.Warn("部分诊断数据未能保存，业务继续运行",
             {{"component", "observability"}, {"failure_count", count}, logging::ErrorAttr(err)});
  }
}

void RecordingService::State::exportResult(const base::Status& outcome) {
  if (outcome) {
    last_export.store(clock->Now().UnixNano());
    return;
  }
  export_failures.fetch_add(1);
  setError("远程观测暂时不可用，本地记录不受影响");
}

void RecordingService::State::recordMeasurement(const Measurement& measurement) {
  if (!exportsMetrics()) return;
  const bool overflow = boundedDimensions(measurement.Name, measurement.Dimensions) == kOverflowDimensions;
  static const std::map<std::string, std::string> kOverflowSet = {{"overflow", "true"}};
  const auto& dimensions = overflow ? kOverflowSet : measurement.Dimensions;
  TelemetryMeter& meter = telemetry->Meter();
  if (measurement.Histogram) {
    meter.Record(measurement.Name, measurement.Unit, dimensions, measurement.Value);
  } else {
    meter.Add(measurement.Name, measurement.Unit, dimensions, measurement.Value);
  }
}

void RecordingService::State::exportEnded(const StoredSpan& ended) {
  try {
    if (exportsMetrics()) {
      for (const Measurement& m : measurements(SpanJson(ended))) recordMeasurement(m);
    }
    if (exportsSpans()) telemetry->OnEnd(exportedSpan(ended));
  } catch (...) {
    recoverObservation();
  }
}

void RecordingService::State::recoverObservation() {
  noteDropped(nullptr);
  setError("部分诊断记录未能采集，任务执行不受影响");
}

base::Result<std::map<std::string, bool>> RecordingService::State::visible(const base::Context& ctx,
                                                                           const std::vector<Scope>& scopes) {
  ScopeChecker check;
  {
    std::shared_lock lock(mu);
    check = checker;
  }
  std::map<std::string, bool> marks;
  std::vector<Scope> asked;
  for (const Scope& scope : scopes) {
    if (scope.Empty()) {
      marks[scope.Key()] = true;
      continue;
    }
    if (marks.emplace(scope.Key(), false).second) asked.push_back(scope);
  }
  if (asked.empty()) return marks;
  if (!check) return base::Fail(ErrStorageUnavailable);
  auto answered = check(ctx, asked);
  if (!answered) return base::Fail(ErrStorageUnavailable);
  for (const Scope& scope : asked) {
    auto found = answered->find(scope.Key());
    marks[scope.Key()] = found != answered->end() && found->second;
  }
  return marks;
}

base::Status RecordingService::State::persistGaps() {
  const int64_t generation = gap_generation.load();
  if (generation == gap_persisted.load()) {
    gap_staged = generation;
    return {};
  }
  std::vector<std::string> trace_ids;
  bool all = false;
  {
    std::unique_lock lock(mu);
    gap_unpersisted_staged = gap_unpersisted.size();
    // A trace forgotten since its drop (its records deleted) gets no marker.
    for (const std::string& id : gap_unpersisted) {
      if (gap_trace_ids.contains(id)) trace_ids.push_back(id);
    }
    all = gap_all;
  }
  const std::string at = std::to_string(gap_last_ns.load());
  for (const std::string& trace_id : trace_ids) {
    VELMAR_TRY(
        db.Exec("INSERT OR IGNORE INTO obs_metadata (key, value) VALUES (?, ?)", {"gap:" + trace_id, at}));
  }
  if (all) {
    const std::string from = std::to_string(started.UnixNano());
    VELMAR_TRY(db.Exec("INSERT OR REPLACE INTO obs_metadata (key, value) VALUES (?, ?)",
                       {"gap-range:" + from, "[" + from + "," + at + "]"}));
  }
  gap_staged = generation;
  return {};
}

void RecordingService::State::confirmPersistedGaps() {
  {
    std::unique_lock lock(mu);
    gap_unpersisted.erase(gap_unpersisted.begin(),
                          gap_unpersisted.begin() + static_cast<std::ptrdiff_t>(gap_unpersisted_staged));
    gap_unpersisted_staged = 0;
  }
  gap_persisted.store(gap_staged.load());
}

void TraceSignal::Notify() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

bool TraceSignal::TryTake() {
  std::lock_guard lock(mu_);
  return std::exchange(pending_, false);
}

bool TraceSignal::Wait(const base::Context& ctx) {
  auto registration = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return pending_ || ctx.Done(); });
  return std::exchange(pending_, false);
}

}  // namespace velmar::observability
