// The observability service that start-up builds: every span opened through it becomes facts that
// one writer task stores in the local diagnostics database "observability.db", with redaction
// (attribute_policy.h), a bounded queue and the account of what was lost (gaps).
//
// With remote export on, every ended span and every metric also leave over OTLP (telemetry.h) to
// the collector the standard OTLP environment variables name; the outcome of each export shows in
// Status ("exportFailures", "lastExportAt", "lastError").
//
// Fail-open: nothing here stops or slows the observed work. NewService always returns a usable
// service (its error only says local storage is unavailable); a database that cannot be opened, a
// full queue or a failed batch drops the records, counts them, marks the traces they belonged to as
// having gaps and shows the problem in Status. Span operations never block: a fact goes into the
// queue without waiting or is dropped.
//
// Ownership: the service owns its database connections, its queue and its writer thread; Shutdown
// (or Close, or destruction) stops the writer after a last flush and closes the database. Spans
// started through it hold the service and must not outlive it.
//
// Thread-safety: every operation may be called from any thread. The diagnostics reads (queries,
// metrics, the status report's oldest times) share two reader connections, so two run side by
// side and a third waits for one of them; none waits for the writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/httpclient/proxy.h"
#include "internal/logging/logger.h"
#include "internal/observability/service.h"

namespace velmar::observability {

// The storage errors, compared by identity.
extern const base::Error ErrStorageUnavailable;  // "诊断存储暂时不可用"
extern const base::Error ErrStorageFull;         // "诊断存储空间已达上限，暂停保存新记录"
// The query errors, compared by identity.
extern const base::Error ErrDiagnosticsNotFound;       // "诊断记录不存在或已过期"
extern const base::Error ErrDiagnosticsCursorExpired;  // "诊断游标已过期"

// Fixed when the service is built; values of 0 or less take the defaults.
struct Config {
  std::string Path;  // the database file
  std::string Version;
  bool Enabled = true;
  bool RemoteEnabled = false;
  int64_t DetailRetentionDays = 7;
  int64_t TraceRetentionDays = 30;
  int64_t MetricRetentionDays = 90;
  int64_t MaxStorageMiB = 1024;
  int64_t QueueSize = 4096;
  int64_t QueueBytes = 32 * 1024 * 1024;

  bool operator==(const Config&) const = default;
};
Config DefaultConfig();

// The run, turn and conversation of a span; Key joins them with "|".
struct Scope {
  std::string RunID;
  std::string TurnID;
  std::string ConversationID;

  std::string Key() const { return RunID + "|" + TurnID + "|" + ConversationID; }
  bool Empty() const { return RunID.empty() && TurnID.empty() && ConversationID.empty(); }
  bool operator==(const Scope&) const = default;
};

// Which scopes still exist, by Key. The API server installs one over the state store; until then a
// batch with records of a run, turn or conversation cannot be stored.
using ScopeChecker =
    std::function<base::Result<std::map<std::string, bool>>(const base::Context&, const std::vector<Scope>&)>;

struct Status {
  bool Enabled = false;
  bool RemoteEnabled = false;
  bool LocalHealthy = false;
  base::Time StartedAt;
  int64_t QueueDepth = 0;
  int64_t QueueBytes = 0;
  int64_t DroppedRecords = 0;
  int64_t WriteFailures = 0;
  int64_t ExportFailures = 0;
  std::optional<base::Time> LastCommitAt;
  std::optional<base::Time> LastExportAt;
  std::string LastError;  // "" when none
  int64_t StorageBytes = 0;
  std::optional<base::Time> EffectiveTraceFrom;
  std::optional<base::Time> EffectiveMetricFrom;
  observability::Config Config;
};

// The metric query: a zero From or To means 24 hours back or now; BucketSeconds below 60 means 60;
// GroupBy is empty or one of "tool", "model", "route", "status", "purpose", "provider".
struct MetricFilter {
  base::Time From;
  base::Time To;
  int64_t BucketSeconds = 0;
  std::string GroupBy;
};

struct MetricPoint {
  base::Time Time;
  double Value = 0;  // the mean for durations, active counts and gauges, else the sum
  int64_t Count = 0;
  double Sum = 0;
  std::optional<double> P50;
  std::optional<double> P95;
};

struct MetricSeries {
  std::string Name;
  std::string Unit;
  std::map<std::string, std::string> Attributes;  // {GroupBy: value}, empty when not grouped
  std::vector<MetricPoint> Points;                // ascending time
};

struct MetricsResult {
  base::Time From;
  base::Time To;
  int64_t BucketSeconds = 0;
  std::vector<MetricSeries> Series;  // ordered by name, then attributes
};

// The trace list's conditions: a zero time is no bound, an empty text no condition; Kind
// "execution" means every kind but "http". Limit below 1 is 100, above 500 is 500.
struct TraceFilter {
  base::Time From;
  base::Time To;
  std::string Status;
  std::string Purpose;
  std::string Model;
  std::string AgentID;
  std::string RunID;
  std::string ConversationID;
  std::string Kind;
  std::string Cursor;  // the previous page's NextCursor
  int64_t Limit = 0;
};

// The answers of the trace queries. Records (traces, spans, facts, details) are held as the
// compact JSON they were stored as, keys in their stored order; Encode gives an answer's JSON.
// An empty NextCursor means no further page.
struct TracePage {
  std::vector<std::string> Traces;
  std::string NextCursor;
};
struct TraceSnapshot {
  std::string Trace;
  std::vector<std::string> Spans;  // the oldest 100
  std::string NextCursor;
  int64_t LastSequence = 0;
};
struct SpanPage {
  std::vector<std::string> Spans;
  std::string NextCursor;
};
struct SpanDetail {
  std::string Span;
  std::vector<std::string> Details;  // by kind
  std::string DetailStatus;          // "not_captured", "expired", "available", "pending", "unavailable"
};
struct EventPage {
  std::vector<std::string> Events;  // ascending sequence
  int64_t LastSequence = 0;         // of the last event, else the cursor asked for
  bool HasMore = false;
  bool ResetRequired = false;
};
std::string Encode(const TracePage& page);
std::string Encode(const TraceSnapshot& snapshot);
std::string Encode(const SpanPage& page);
std::string Encode(const SpanDetail& detail);
std::string Encode(const EventPage& page);

class RecordingService;

// What NewService needs beside the configuration; all may be left at their defaults.
struct ServiceDeps {
  const base::Clock* Clock = nullptr;  // SystemClock() when null
  logging::Logger Logger;
  // Where the OTLP variables are read, only with remote export on; the process environment when
  // empty.
  httpclient::EnvLookup Env;
};

// The service and, when local storage could not be prepared, the reason (for the start-up log).
struct NewServiceResult {
  std::unique_ptr<RecordingService> Service;
  std::optional<base::Error> Error;
};
NewServiceResult NewService(Config config, ServiceDeps deps = {});

class RecordingService final : public Service {
 public:
  ~RecordingService() override;  // Close

  std::pair<base::Context, std::shared_ptr<Span>> Start(const base::Context& ctx, std::string_view name,
                                                        Meta meta) override;

  observability::Config Config() const;
  void SetScopeChecker(ScopeChecker checker);
  // A signal holder told (at most one pending notice) each time traces change, and the function
  // that stops telling it.
  struct Subscription {
    std::shared_ptr<class TraceSignal> Signal;
    std::function<void()> Unsubscribe;
  };
  Subscription Subscribe();
  observability::Status Status() const;
  // Waits until everything queued before the call is written or dropped.
  base::Status Flush(const base::Context& ctx);
  // Flushes, stops the writer and closes the database; runs once, later calls return at once.
  base::Status Shutdown(const base::Context& ctx);
  // Shutdown with a limit of 3 seconds.
  base::Status Close();
  // Counts one open long-lived stream until the returned function is first called, which also
  // records the stream's duration ("velmar.http.stream.duration").
  std::function<void()> TrackStream() override;

  // Deletes every stored record of the traces of scope, after what was queued before it is
  // written. ErrStorageUnavailable while switched off, closed, without a database or once the
  // writer ended; "清理范围不能为空" for an empty scope; else the purge's failure or ctx's error.
  base::Status PurgeScope(const base::Context& ctx, const Scope& scope);

  // The metric series of the stored minute buckets within the filter's range, bucketed at its
  // width (raised so that no series holds more than about 1000 points). Range, width and grouping
  // errors carry their texts; ErrStorageUnavailable without a database.
  base::Result<MetricsResult> Metrics(const base::Context& ctx, const MetricFilter& filter);

  // The trace queries. Each shows a trace only while its run, turn and conversation exist (the
  // scope checker) and marks a trace that lost records "partial". Errors: ErrStorageUnavailable
  // while switched off, closed, without a database or without a working scope checker;
  // ErrDiagnosticsNotFound for an unknown or hidden trace or span; "无效分页游标" for a page cursor
  // that does not decode; database failures as they come.
  //
  // Newest first (equal starts by descending trace ID), filtered after the page is cut, so a page
  // may hold fewer traces than its limit while a next cursor exists.
  base::Result<TracePage> QueryTraces(const base::Context& ctx, const TraceFilter& filter);
  // The trace and its oldest 100 spans from one consistent read.
  base::Result<TraceSnapshot> Snapshot(const base::Context& ctx, const std::string& trace_id);
  // Oldest first (equal starts by ascending span ID); limit below 1 is 100, above 500 is 500.
  base::Result<SpanPage> QuerySpans(const base::Context& ctx, const std::string& trace_id,
                                    const std::string& cursor, int64_t limit);
  base::Result<observability::SpanDetail> SpanDetail(const base::Context& ctx, const std::string& trace_id,
                                                     const std::string& span_id);
  // The facts after sequence `after`, at most limit (below 1: 100, above 500: 500). "无效事件游标"
  // for a negative cursor; ErrDiagnosticsCursorExpired when after is above 0 but below the
  // trace's oldest remaining fact.
  base::Result<EventPage> Events(const base::Context& ctx, const std::string& trace_id, int64_t after,
                                 int64_t limit);

  // A test seam: the writer takes nothing from the queue until the returned function is called.
  std::function<void()> HoldWriter();

  struct State;

 private:
  friend NewServiceResult NewService(observability::Config config, ServiceDeps deps);
  friend struct RecordingServiceProbe;  // the package's tests reach the queue through it
  explicit RecordingService(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// One pending notice at most: Notify never waits, Wait returns once a notice came or ctx ended.
class TraceSignal {
 public:
  void Notify();
  // True when a notice was taken, false when ctx ended first.
  bool Wait(const base::Context& ctx);
  bool TryTake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace velmar::observability
