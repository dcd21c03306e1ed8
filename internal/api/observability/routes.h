// The diagnostics API: the traces, spans, captured details, facts, metrics and status of this
// machine's observability service, a live stream of one trace, and its settings. Its routes sit
// behind the diagnostics split (diagnostics_split.h), past the general cross-origin layer, and
// apply their own rule: only a request from this machine (localDiagnosticsRequest) is served;
// anything else is answered 403 {"error":"运行诊断仅支持在本机应用中访问。"}. Every answer carries
// "Cache-Control: no-store"; a local request's Origin is echoed and a local OPTIONS is 204.
//
//   GET /api/observability/traces                          the trace list (limit, from, to,
//       status, purpose, model, agentId, runId, conversationId, kind, cursor)
//   GET /api/observability/traces/{traceId}                the snapshot
//   GET /api/observability/traces/{traceId}/spans          a page of spans (after, limit)
//   GET /api/observability/traces/{traceId}/spans/{spanId} one span with its details
//   GET /api/observability/traces/{traceId}/events         facts after a cursor (after or
//       Last-Event-ID, limit)
//   GET /api/observability/traces/{traceId}/stream         the same, live, as server-sent events
//   GET /api/observability/metrics                         metric series (from, to,
//       bucketSeconds, groupBy)
//   GET /api/observability/status                          the service's status
//   GET|PUT /api/settings/observability                    the observability settings; saved
//       ones apply at the next start ("restartRequired")
//
// A parameter given empty ("limit=") counts as absent.
//
// Errors: a bad parameter is 400 with its text; a record gone or hidden 404 "这条运行诊断已删除或
// 已超过保留期限。"; an events cursor older than the trace's facts 410 with "resetRequired"; every
// other failure 503 "读取运行诊断失败，请稍后重试。" (the cause is never shown).
//
// Ownership: the handler shares the service and the settings store with the program; both must
// outlive it. Thread-safety: requests run concurrently; a stream holds its request's thread.
#pragma once

#include <memory>

#include "internal/base/clock.h"
#include "internal/httpserver/router.h"

namespace velmar::observability {
class RecordingService;
}
namespace velmar::store {
class SettingsStore;
}

namespace velmar::api::observability {

struct ObservabilityRoutesDeps {
  velmar::observability::RecordingService* Service = nullptr;  // borrowed, never null
  std::shared_ptr<store::SettingsStore> Settings;
  const base::Clock* Clock = nullptr;  // null: base::SystemClock()
};

// The diagnostics handler: the same-machine rule and the cross-origin answers in front of the
// router of the routes above (an unknown path 404, another method 405, as the router answers).
httpserver::Handler ObservabilityRoutes(ObservabilityRoutesDeps deps);

}  // namespace velmar::api::observability
