/*
 * Answers the diagnostics requests in two layers: an outer function sets the shared headers,
 * refuses requests from elsewhere and ends an OPTIONS request, then a router calls one method of a
 * shared handler object. A method checks its query parameters first, then asks the recording
 * service, and turns the result into JSON or the error into one of a few fixed answers. The
 * settings method also reads and updates the settings store. The stream method stays in a loop on
 * its request's thread until the client leaves or a read fails.
 */
#include "internal/api/observability/routes.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "internal/api/json_response.h"
#include "internal/api/query_int.h"
#include "internal/api/read_json.h"
#include "internal/api/request_diagnostics.h"
#include "internal/base/json.h"
#include "internal/domain/settings.h"
#include "internal/observability/recording_service.h"
#include "internal/store/settings_store.h"

namespace velmar::api::observability {
namespace {

namespace obs = velmar::observability;

constexpr std::string_view kNotLocal = "运行诊断仅支持在本机应用中访问。";
constexpr std::string_view kNotFound = "这条运行诊断已删除或已超过保留期限。";
constexpr std::string_view kResetRequired = "诊断记录已更新，请重新加载。";
constexpr std::string_view kQueryFailed = "读取运行诊断失败，请稍后重试。";
constexpr std::string_view kBadCursor = "诊断事件游标无效";
constexpr std::string_view kBadSettingsBody = "诊断设置格式无效";
constexpr std::string_view kBadSettings = "请检查诊断保留天数与存储上限，详情保留天数不能超过运行记录或指标保留天数。";

// The largest page one stream frame carries; a longer backlog goes out as several frames.
constexpr int64_t kStreamPage = 500;
constexpr auto kHeartbeat = std::chrono::seconds(2);
constexpr int64_t kDaySeconds = 24 * 3600;

// The message as an error of the kind, answered with the status the error table gives it.
void writeMessage(httpserver::ResponseWriter& w, base::ErrorKind kind, std::string_view message) {
  writeError(w, base::Error::New(std::string(message), kind));
}

// A parameter that cannot be used: 400 with its text.
void diagnosticsBadRequest(httpserver::ResponseWriter& w, const base::Error& err) {
  writeMessage(w, base::ErrorKind::kInvalidArgument, err.Text());
}

// Only these three texts reach the caller, whatever the cause.
void diagnosticsQueryError(httpserver::ResponseWriter& w, const base::Error& err) {
  // The order of the tests decides the status: 404, then 410, and 503 for whatever is left, so a
  // new error kind falls into the 503 branch until it gets a test of its own.
  if (err.Is(obs::ErrDiagnosticsNotFound)) {
    writeMessage(w, base::ErrorKind::kNotFound, kNotFound);
  } else if (err.Is(obs::ErrDiagnosticsCursorExpired)) {
    // The body is built by hand because it carries resetRequired beside the error text, which lets
    // a client tell "reload from the start" from a failure worth retrying.
    base::Json body = base::Json::object();
    body["error"] = kResetRequired;
    body["resetRequired"] = true;
    writeJSONText(w, 410, base::EncodeJson(body));
  } else {
    writeMessage(w, base::ErrorKind::kUnavailable, kQueryFailed);
  }
}

// An empty parameter counts as absent, as a form with an empty field sends it.
bool queryGiven(const httpserver::Request& r, std::string_view name) { return !r.Query(name).empty(); }

// A limit outside the range is refused, not clamped: with a maximum of 200, "200" passes, while
// "0" and "201" fail. An absent or empty limit gives the fallback, which is not checked against
// the maximum.
base::Result<int64_t> diagnosticsLimit(const httpserver::Request& r, int64_t fallback, int64_t maximum) {
  if (!queryGiven(r, "limit")) return fallback;
  const std::optional<int64_t> limit = parseDecimalInt64(r.Query("limit"));
  if (!limit || *limit < 1 || *limit > maximum) return base::Fail("每页数量须为 1 至 " + std::to_string(maximum));
  return *limit;
}

// As diagnosticsRange returns it, to is later than from by at most 366 days.
struct Range {
  base::Time from;
  base::Time to;
};

// Starts from the last 24 hours and replaces each end on its own. A "to" of two days ago without a
// "from" therefore leaves from at one day ago, and the negative span is refused.
base::Result<Range> diagnosticsRange(const httpserver::Request& r, const base::Clock& clock) {
  Range range{.to = clock.Now().UTC()};
  range.from = range.to.Add(-std::chrono::hours(24));
  if (const std::string from = r.Query("from"); !from.empty()) {
    auto parsed = base::Time::ParseRFC3339(from);
    if (!parsed) return base::Fail("开始时间格式无效");
    range.from = *parsed;
  }
  if (const std::string to = r.Query("to"); !to.empty()) {
    auto parsed = base::Time::ParseRFC3339(to);
    if (!parsed) return base::Fail("结束时间格式无效");
    range.to = *parsed;
  }
  const int64_t span_ns = range.to.UnixNano() - range.from.UnixNano();
  // Equal ends give a span of 0 and are refused, while exactly 366 days passes, so a whole leap
  // year fits. The product is about 3.2e16 and stays within 64 bits because kDaySeconds is an
  // int64_t.
  if (span_ns <= 0 || span_ns > 366 * kDaySeconds * 1'000'000'000) {
    return base::Fail("请选择有效且不超过一年的时间范围");
  }
  return range;
}

// The later of "after" and "Last-Event-ID": a client that reconnects may send both.
base::Result<int64_t> diagnosticsCursor(const httpserver::Request& r) {
  int64_t cursor = 0;
  // Folds one source into cursor: an absent one changes nothing, a bad one fails the whole request
  // even if the other is good. With after=5 and Last-Event-ID 9 the result is 9; with neither it
  // stays 0.
  auto take = [&](bool present, const std::string& value) -> base::Status {
    if (!present) return base::Ok();
    const std::optional<int64_t> parsed = parseDecimalInt64(value);
    if (!parsed || *parsed < 0) return base::Fail(std::string(kBadCursor));
    cursor = std::max(cursor, *parsed);
    return base::Ok();
  };
  VELMAR_TRY(take(queryGiven(r, "after"), r.Query("after")));
  const auto& ids = r.Headers();
  // An empty "after" counts as absent, but the header counts as soon as it is present, so an empty
  // header value still goes to the parser.
  VELMAR_TRY(take(ids.Has("Last-Event-ID"), ids.Get("Last-Event-ID")));
  return cursor;
}

std::string timeText(const base::Time& t) { return t.UTC().FormatRFC3339Nano(); }

// Shared by the status and the settings answers, so both use the same key names.
base::Json configJson(const obs::Config& c) {
  base::Json j = base::Json::object();
  j["enabled"] = c.Enabled;
  j["remoteEnabled"] = c.RemoteEnabled;
  j["detailRetentionDays"] = c.DetailRetentionDays;
  j["traceRetentionDays"] = c.TraceRetentionDays;
  j["metricRetentionDays"] = c.MetricRetentionDays;
  j["maxStorageMiB"] = c.MaxStorageMiB;
  return j;
}

base::Json statusJson(const obs::Status& s) {
  base::Json j = base::Json::object();
  j["enabled"] = s.Enabled;
  j["remoteEnabled"] = s.RemoteEnabled;
  j["localHealthy"] = s.LocalHealthy;
  j["startedAt"] = timeText(s.StartedAt);
  j["queueDepth"] = s.QueueDepth;
  j["queueBytes"] = s.QueueBytes;
  j["droppedRecords"] = s.DroppedRecords;
  j["writeFailures"] = s.WriteFailures;
  j["exportFailures"] = s.ExportFailures;
  // Optional times and an empty error text are left out of the object, not sent as null, so a
  // reader must expect the keys to be missing.
  if (s.LastCommitAt) j["lastCommitAt"] = timeText(*s.LastCommitAt);
  if (s.LastExportAt) j["lastExportAt"] = timeText(*s.LastExportAt);
  if (!s.LastError.empty()) j["lastError"] = s.LastError;
  j["storageBytes"] = s.StorageBytes;
  if (s.EffectiveTraceFrom) j["effectiveTraceFrom"] = timeText(*s.EffectiveTraceFrom);
  if (s.EffectiveMetricFrom) j["effectiveMetricFrom"] = timeText(*s.EffectiveMetricFrom);
  j["config"] = configJson(s.Config);
  return j;
}

base::Json metricsJson(const obs::MetricsResult& m) {
  base::Json j = base::Json::object();
  j["from"] = timeText(m.From);
  j["to"] = timeText(m.To);
  j["bucketSeconds"] = m.BucketSeconds;
  base::Json series = base::Json::array();
  for (const obs::MetricSeries& one : m.Series) {
    base::Json s = base::Json::object();
    s["name"] = one.Name;
    s["unit"] = one.Unit;
    // Set before the loop so that a series without attributes still carries an empty object.
    s["attributes"] = base::Json::object();
    for (const auto& [key, value] : one.Attributes) s["attributes"][key] = value;
    base::Json points = base::Json::array();
    for (const obs::MetricPoint& p : one.Points) {
      base::Json point = base::Json::object();
      point["time"] = timeText(p.Time);
      point["value"] = p.Value;
      point["count"] = p.Count;
      point["sum"] = p.Sum;
      if (p.P50) point["p50"] = *p.P50;
      if (p.P95) point["p95"] = *p.P95;
      points.push_back(std::move(point));
    }
    s["points"] = std::move(points);
    series.push_back(std::move(s));
  }
  j["series"] = std::move(series);
  return j;
}

// The settings as the running program would take them: gaps filled with the defaults.
obs::Config effective(const domain::ObservabilitySettings& stored) {
  // A number of 0 or less counts as a gap, and so does an unset Enabled, which becomes true.
  // RemoteEnabled is taken as stored.
  auto positive = [](int64_t value, int64_t fallback) { return value > 0 ? value : fallback; };
  return {.Enabled = stored.Enabled.value_or(true),
          .RemoteEnabled = stored.RemoteEnabled,
          .DetailRetentionDays = positive(stored.DetailRetentionDays, domain::kDefaultDetailRetentionDays),
          .TraceRetentionDays = positive(stored.TraceRetentionDays, domain::kDefaultTraceRetentionDays),
          .MetricRetentionDays = positive(stored.MetricRetentionDays, domain::kDefaultMetricRetentionDays),
          .MaxStorageMiB = positive(stored.MaxStorageMiB, domain::kDefaultMaxStorageMiB)};
}

// A field added to the configuration must be compared here too, or a change to it alone would
// leave restartRequired false.
bool sameSettings(const obs::Config& a, const obs::Config& b) {
  return a.Enabled == b.Enabled && a.RemoteEnabled == b.RemoteEnabled &&
         a.DetailRetentionDays == b.DetailRetentionDays && a.TraceRetentionDays == b.TraceRetentionDays &&
         a.MetricRetentionDays == b.MetricRetentionDays && a.MaxStorageMiB == b.MaxStorageMiB;
}

// The checks form a chain, 1 <= detail <= trace <= metric <= 365, so one lower and one upper bound
// cover all three. Days of 7, 30 and 90 pass; 30, 7 and 90 fail because traces would go before
// their details. Enabled must be sent explicitly, and the storage limit runs from 64 MiB to 10
// GiB.
bool validSettings(const domain::ObservabilitySettings& s) {
  return s.Enabled.has_value() && s.DetailRetentionDays >= 1 && s.TraceRetentionDays >= s.DetailRetentionDays &&
         s.MetricRetentionDays >= s.TraceRetentionDays && s.MetricRetentionDays <= 365 && s.MaxStorageMiB >= 64 &&
         s.MaxStorageMiB <= 10240;
}

// One event frame: "id" only for a position a client can resume after.
base::Status writeDiagnosticsStream(httpserver::ResponseWriter& w, std::string_view name, int64_t id,
                                    std::string_view json) {
  std::string frame;
  // Without an id line an event stream client keeps the last id it saw, so a frame with id 0 does
  // not disturb the position it resumes from.
  if (id > 0) frame += "id: " + std::to_string(id) + "\n";
  // The blank line ends the event. The JSON must be on a single line, since a raw line break would
  // end the data field early.
  frame += "event: " + std::string(name) + "\ndata: " + std::string(json) + "\n\n";
  return w.Write(frame);
}

// One instance serves all the routes, and its methods may run at the same time. They don't change
// deps_ after construction, so they need no lock for it.
class Handlers {
 public:
  explicit Handlers(ObservabilityRoutesDeps deps) : deps_(std::move(deps)) {
    // Settled once here, so the methods can dereference the clock without a test.
    if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
  }

  void Traces(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto limit = diagnosticsLimit(r, 50, 200);
    if (!limit) return diagnosticsBadRequest(w, limit.error());
    auto range = diagnosticsRange(r, *deps_.Clock);
    if (!range) return diagnosticsBadRequest(w, range.error());
    // Only the limit and the time range are judged here; the text filters and the page cursor go
    // to the service as sent.
    obs::TraceFilter filter{.From = range->from,
                            .To = range->to,
                            .Status = r.Query("status"),
                            .Purpose = r.Query("purpose"),
                            .Model = r.Query("model"),
                            .AgentID = r.Query("agentId"),
                            .RunID = r.Query("runId"),
                            .ConversationID = r.Query("conversationId"),
                            .Kind = r.Query("kind"),
                            .Cursor = r.Query("cursor"),
                            .Limit = *limit};
    auto page = deps_.Service->QueryTraces(r.Context(), filter);
    if (!page) return diagnosticsQueryError(w, page.error());
    writeJSONText(w, 200, obs::Encode(*page));
  }

  void Snapshot(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto snapshot = deps_.Service->Snapshot(r.Context(), r.PathValue("traceId"));
    if (!snapshot) return diagnosticsQueryError(w, snapshot.error());
    writeJSONText(w, 200, obs::Encode(*snapshot));
  }

  void Spans(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto limit = diagnosticsLimit(r, 200, 500);
    if (!limit) return diagnosticsBadRequest(w, limit.error());
    // Here "after" is passed on as text, unlike the numeric position of the same name that Events
    // and Stream read through diagnosticsCursor.
    auto page = deps_.Service->QuerySpans(r.Context(), r.PathValue("traceId"), r.Query("after"), *limit);
    if (!page) return diagnosticsQueryError(w, page.error());
    writeJSONText(w, 200, obs::Encode(*page));
  }

  void SpanDetail(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto detail = deps_.Service->SpanDetail(r.Context(), r.PathValue("traceId"), r.PathValue("spanId"));
    if (!detail) return diagnosticsQueryError(w, detail.error());
    writeJSONText(w, 200, obs::Encode(*detail));
  }

  void Events(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto cursor = diagnosticsCursor(r);
    if (!cursor) return diagnosticsBadRequest(w, cursor.error());
    auto limit = diagnosticsLimit(r, 200, 1000);
    if (!limit) return diagnosticsBadRequest(w, limit.error());
    // The same service call and encoding as in Stream, so a client can read pages here and then go
    // on live from the last sequence it received.
    auto page = deps_.Service->Events(r.Context(), r.PathValue("traceId"), *cursor, *limit);
    if (!page) return diagnosticsQueryError(w, page.error());
    writeJSONText(w, 200, obs::Encode(*page));
  }

  // Re-reads the trace after every notice and every heartbeat, so a lost notice costs at most one
  // heartbeat's delay.
  void Stream(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto cursor = diagnosticsCursor(r);
    if (!cursor) return diagnosticsBadRequest(w, cursor.error());
    const std::string trace_id = r.PathValue("traceId");
    // Subscribes before the first read. In the other order, an event recorded between the read and
    // the subscription would raise no notice here and would wait for the next heartbeat.
    obs::RecordingService::Subscription sub = deps_.Service->Subscribe();
    // Ends the subscription on every return below, including those after a failed write.
    struct Unsubscribe {
      std::function<void()> fn;
      ~Unsubscribe() { fn(); }
    } unsubscribe{sub.Unsubscribe};
    const base::Context& ctx = r.Context();
    // The first read comes before the 200 is written, so an unknown trace or an expired cursor can
    // still be answered with a proper 404 or 410.
    auto page = deps_.Service->Events(ctx, trace_id, *cursor, kStreamPage);
    if (!page) return diagnosticsQueryError(w, page.error());
    w.Headers().Set("Content-Type", "text/event-stream");
    // Asks an nginx proxy in front not to hold frames back in its buffer.
    w.Headers().Set("X-Accel-Buffering", "no");
    w.WriteHeader(200);
    // A line that starts with a colon is a comment that event stream clients skip. Sending it at
    // once shows the client that the stream is open before there is any event.
    if (!w.Write(": connected\n\n")) return;
    w.Flush();
    const base::Clock& clock = *deps_.Clock;
    auto next_beat = clock.Monotonic() + kHeartbeat;
    while (true) {
      if (!page->Events.empty()) {
        // The frame's id is the page's last sequence, the same value the cursor takes next, so a
        // client that reconnects with it resumes right after this page.
        if (!writeDiagnosticsStream(w, "trace.changed", page->LastSequence, obs::Encode(*page))) return;
        *cursor = page->LastSequence;
        w.Flush();
      }
      // While more is stored, the loop reads on without waiting: a backlog of 1200 events goes out
      // as pages of 500, 500 and 200, with the first wait after the third.
      if (!page->HasMore) {
        const auto wait = std::chrono::duration_cast<base::Duration>(next_beat - clock.Monotonic());
        // The wait ends at the next heartbeat or when the request's context ends, whichever is
        // first. After a slow write the beat may be overdue and the difference negative, so it is
        // raised to zero.
        auto [bounded, release] = base::WithTimeout(ctx, std::max(wait, base::Duration::zero()), clock);
        const bool notified = sub.Signal->Wait(bounded);
        release();
        // A client that left also ends the wait without a notice, so this is tested before the
        // result is taken as a heartbeat that is due.
        if (ctx.Done()) return;
        if (!notified) {
          if (!w.Write(": heartbeat\n\n")) return;
          w.Flush();
          // The deadline moves after a heartbeat, not after a notice: a notice at 1.5 seconds
          // leaves about 0.5 seconds until the beat.
          next_beat = clock.Monotonic() + kHeartbeat;
        }
      }
      page = deps_.Service->Events(ctx, trace_id, *cursor, kStreamPage);
      if (!page) {
        // The 200 has already been sent, so the end of the trace or of the cursor is told as an
        // event. Any other failure just closes the stream, and the client can reconnect with its
        // last id.
        if (page.error().Is(obs::ErrDiagnosticsNotFound)) {
          (void)writeDiagnosticsStream(w, "trace.deleted", 0, R"({"deleted":true})");
        } else if (page.error().Is(obs::ErrDiagnosticsCursorExpired)) {
          (void)writeDiagnosticsStream(w, "trace.reset", 0, R"({"resetRequired":true})");
        }
        w.Flush();
        return;
      }
    }
  }

  void Metrics(httpserver::Request& r, httpserver::ResponseWriter& w) {
    auto range = diagnosticsRange(r, *deps_.Clock);
    if (!range) return diagnosticsBadRequest(w, range.error());
    const int64_t seconds = (range->to.UnixNano() - range->from.UnixNano()) / 1'000'000'000;
    // Compared in nanoseconds because seconds is rounded down: 91 days and half a second would
    // pass as 91 days.
    if (range->to.UnixNano() - range->from.UnixNano() > 91 * kDaySeconds * 1'000'000'000) {
      return writeMessage(w, base::ErrorKind::kInvalidArgument, "指标查询时间范围不能超过 91 天");
    }
    // Up to one day gets minutes, up to 30 days hours, beyond that days. At the upper ends that is
    // 1440, 720 and 91 buckets, so a default passes the 2000 check below.
    int64_t bucket = seconds > 30 * kDaySeconds ? 86400 : seconds <= kDaySeconds ? 60 : 3600;
    if (queryGiven(r, "bucketSeconds")) {
      const std::optional<int64_t> given = parseDecimalInt64(r.Query("bucketSeconds"));
      if (!given) return writeMessage(w, base::ErrorKind::kInvalidArgument, "指标时间粒度无效");
      bucket = *given;
    }
    // The list of sizes is tested first, so a bucket of 0 is refused before the division. Seven
    // days at 300 seconds make 2016 buckets and are refused; at 3600 they make 168.
    if ((bucket != 60 && bucket != 300 && bucket != 3600 && bucket != 86400) || seconds / bucket > 2000) {
      return writeMessage(w, base::ErrorKind::kInvalidArgument, "请为当前时间范围选择更大的指标时间粒度");
    }
    const std::string group = r.Query("groupBy");
    // An empty groupBy is let through and reaches the service as an empty string.
    if (!group.empty() && group != "purpose" && group != "model" && group != "tool" && group != "status" &&
        group != "provider" && group != "route") {
      return writeMessage(w, base::ErrorKind::kInvalidArgument, "指标分组无效");
    }
    auto result = deps_.Service->Metrics(
        r.Context(), {.From = range->from, .To = range->to, .BucketSeconds = bucket, .GroupBy = group});
    if (!result) return diagnosticsQueryError(w, result.error());
    writeJSONText(w, 200, base::EncodeJson(metricsJson(*result)));
  }

  void Status(httpserver::Request&, httpserver::ResponseWriter& w) {
    writeJSONText(w, 200, base::EncodeJson(statusJson(deps_.Service->Status())));
  }

  void Settings(httpserver::Request& r, httpserver::ResponseWriter& w) {
    // Read for PUT as well, so a store that cannot be read answers 503 before the body is looked
    // at.
    auto current = deps_.Settings->GetSettings(r.Context());
    if (!current) return writeMessage(w, base::ErrorKind::kUnavailable, kQueryFailed);
    domain::ObservabilitySettings shown = current->Observability;
    if (r.Method() == "PUT") {
      // Every number must be sent: a missing one counts as 0 and is refused.
      domain::ObservabilitySettings wanted{.Enabled = std::nullopt,
                                           .DetailRetentionDays = 0,
                                           .TraceRetentionDays = 0,
                                           .MetricRetentionDays = 0,
                                           .MaxStorageMiB = 0};
      if (!readJSON(r, wanted)) return writeMessage(w, base::ErrorKind::kInvalidArgument, kBadSettingsBody);
      if (!validSettings(wanted)) return writeMessage(w, base::ErrorKind::kInvalidArgument, kBadSettings);
      // Replaces just the observability part of the settings that the store hands in, so the other
      // parts don't come from the copy read above, which may be out of date by now.
      auto stored = deps_.Settings->UpdateSettings(r.Context(), [&](domain::Settings settings) {
        settings.Observability = wanted;
        return base::Result<domain::Settings>(std::move(settings));
      });
      if (!stored) return writeMessage(w, base::ErrorKind::kUnavailable, kQueryFailed);
      shown = stored->Observability;
    }
    const obs::Config settings = effective(shown);
    base::Json body = base::Json::object();
    body["settings"] = configJson(settings);
    // Compares with what the service runs on now, not with the previously stored values. Saving
    // the running values again gives false, and stored gaps count as their defaults because
    // effective has filled them.
    body["restartRequired"] = !sameSettings(settings, deps_.Service->Config());
    writeJSONText(w, 200, base::EncodeJson(body));
  }

 private:
  ObservabilityRoutesDeps deps_;
};

}  // namespace

// Each route's lambda shares the handler object and the returned function shares the router, so
// both live as long as the returned handler. The service is held by a plain pointer and is not
// kept alive this way.
httpserver::Handler ObservabilityRoutes(ObservabilityRoutesDeps deps) {
  auto handlers = std::make_shared<Handlers>(std::move(deps));
  auto router = std::make_shared<httpserver::Router>();
  using Method = void (Handlers::*)(httpserver::Request&, httpserver::ResponseWriter&);
  const std::pair<std::string_view, Method> routes[] = {
      {"GET /api/observability/traces", &Handlers::Traces},
      {"GET /api/observability/traces/{traceId}", &Handlers::Snapshot},
      {"GET /api/observability/traces/{traceId}/spans", &Handlers::Spans},
      {"GET /api/observability/traces/{traceId}/spans/{spanId}", &Handlers::SpanDetail},
      {"GET /api/observability/traces/{traceId}/events", &Handlers::Events},
      {"GET /api/observability/traces/{traceId}/stream", &Handlers::Stream},
      {"GET /api/observability/metrics", &Handlers::Metrics},
      {"GET /api/observability/status", &Handlers::Status},
      {"GET /api/settings/observability", &Handlers::Settings},
      {"PUT /api/settings/observability", &Handlers::Settings},
  };
  for (const auto& [pattern, method] : routes) {
    // The table is fixed, so a failure here is a programming error caught by the first test.
    (void)router->Register(pattern, [handlers, method](httpserver::Request& r, httpserver::ResponseWriter& w) {
      ((*handlers).*method)(r, w);
    });
  }
  return [router](httpserver::Request& r, httpserver::ResponseWriter& w) {
    httpserver::Header& h = w.Headers();
    // Set before the locality check so that a refusal carries it too.
    h.Set("Cache-Control", "no-store");
    if (!localDiagnosticsRequest(r)) return writeMessage(w, base::ErrorKind::kPermissionDenied, kNotLocal);
    // Echoed after the check, so a refused request gets no cross-origin headers. Vary tells caches
    // that the answer depends on the Origin.
    if (const std::string origin = r.Headers().Get("Origin"); !origin.empty()) {
      h.Set("Access-Control-Allow-Origin", origin);
      h.Add("Vary", "Origin");
    }
    h.Set("Access-Control-Allow-Headers", "Content-Type, Last-Event-ID");
    h.Set("Access-Control-Allow-Methods", "GET,PUT,OPTIONS");
    // Answered before the router, whose table has no OPTIONS pattern. The headers above must
    // already be set, since they are what a browser's preflight asks for.
    if (r.Method() == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    router->ServeHTTP(r, w);
  };
}

}  // namespace velmar::api::observability
