/*
 * Wraps a handler so that each finished request can leave one log record. The request runs against
 * a loggingResponseWriter, which notes status and bytes while passing calls on; after the handler
 * returns, the status picks the level and decides, with the path, whether a record is written. For
 * a connection taken over, the numbers come from the report it shares with the wrapper.
 */
#include "internal/api/request_logging.h"

#include <string>
#include <vector>

#include "internal/logging/attr.h"
#include "internal/observability/service.h"

namespace velmar::api {
namespace {

// Pre-flights and health probes come often and are never logged, whatever their answer.
bool neverLogged(const httpserver::Request& r) { return r.Method() == "OPTIONS" || r.Path() == "/health"; }

// The prefixes have no closing slash, so "/apis" is logged too. A failure of 500 or more is logged
// under other paths as well.
bool shouldLog(const httpserver::Request& r, int status) {
  return r.Path().starts_with("/api") || r.Path().starts_with("/v1") || status >= 500;
}

logging::Level levelFor(int status) {
  if (status >= 500) return logging::Level::kError;
  if (status >= 400) return logging::Level::kWarn;
  return logging::Level::kInfo;
}

// The trace and span IDs of the request's span, taken from its "00-TRACE-SPAN-FLAGS" form.
void appendTraceAttrs(const base::Context& ctx, std::vector<logging::Attr>& attrs) {
  // Without a span the text does not split into four parts, so no trace keys are added.
  const std::string traceparent = observability::TraceParent(ctx);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dash = traceparent.find('-', start);
    // For the last part dash is npos; substr cuts the oversized count at the end of the text.
    parts.push_back(std::string_view(traceparent).substr(start, dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 4) return;
  attrs.emplace_back("trace_id", parts[1]);
  attrs.emplace_back("span_id", parts[2]);
}

}  // namespace

void loggingResponseWriter::WriteHeader(int status) {
  // Zero means no status yet, so a later call cannot replace the first one.
  if (status_ == 0) status_ = status;
  inner_.WriteHeader(status);
}

base::Status loggingResponseWriter::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  base::Status written = inner_.Write(data);
  // Counted after the inner write, so refused data adds nothing.
  if (written) bytes_ += data.size();
  return written;
}

base::Result<httpserver::Conn> loggingResponseWriter::Hijack() {
  auto conn = inner_.Hijack();
  // Shared ownership keeps the report readable after the connection has moved to the caller. A
  // failed takeover leaves it null, and the wrapper's own numbers stand.
  if (conn) takeover_ = conn->Report();
  return conn;
}

int loggingResponseWriter::status() const {
  // A status written before the takeover wins over the reported one.
  if (status_ != 0 || takeover_ == nullptr) return status_;
  return takeover_->status.load();
}

uint64_t loggingResponseWriter::bytes() const {
  return takeover_ == nullptr ? bytes_ : bytes_ + takeover_->bytes_sent.load();
}

httpserver::Handler withRequestLogging(httpserver::Handler next, const logging::Logger& logger,
                                       const base::Clock& clock) {
  return [next = std::move(next), log = logger.With({{"component", "http"}}), &clock](
             httpserver::Request& r, httpserver::ResponseWriter& w) {
    if (neverLogged(r)) {
      next(r, w);
      return;
    }
    const base::Clock::MonotonicTime start = clock.Monotonic();
    loggingResponseWriter recorder(w);
    next(r, recorder);
    // A handler that wrote nothing is logged as 200.
    const int status = recorder.status() == 0 ? 200 : recorder.status();
    const logging::Level level = levelFor(status);
    // Every API request passes here: a line the logger would drop costs nothing to build.
    if (!shouldLog(r, status) || !log.Enabled(level)) return;
    std::vector<logging::Attr> attrs;
    // Room for the six attributes below and the two trace keys.
    attrs.reserve(8);
    attrs.insert(attrs.end(), {{"method", r.Method()},
                               {"path", r.Path()},
                               {"status", status},
                               {"bytes", recorder.bytes()},
                               logging::DurationMS(clock, start),
                               {"remote_addr", r.RemoteAddr()}});
    // Read after next has run on the same request object, so a span that an inner layer put in its
    // context is found.
    appendTraceAttrs(r.Context(), attrs);
    log.Log(level, "HTTP 请求完成", attrs);
  };
}

}  // namespace velmar::api
