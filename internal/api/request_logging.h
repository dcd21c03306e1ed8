// Request logging: one record "HTTP 请求完成" per request under "/api" or "/v1", or with a status of
// 500 or more, and none for OPTIONS or "/health", so that a quiet server stays quiet and every API
// call and every failure shows. The record's attributes, in order: component=http, method, path
// (without the query), status (200 when none was written), bytes, duration_ms, remote_addr, then
// trace_id and span_id only when the request's context carries a span. The level is error for 5xx,
// warn for 4xx, info otherwise.
//
// loggingResponseWriter is the wrapper the layer puts around each response to learn its status and
// size; it passes every call on, Flush and Hijack included, so event streams and WebSocket upgrades
// work through it. A connection taken over reports its status and bytes itself (a WebSocket: 101
// and the data of its messages), so a session is logged as what it was.
//
// Thread-safety: the handler may serve many requests at once; a loggingResponseWriter belongs to
// one request.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/base/clock.h"
#include "internal/httpserver/response_writer.h"
#include "internal/logging/logger.h"

namespace velmar::api {

class loggingResponseWriter final : public httpserver::ResponseWriter {
 public:
  // inner must outlive the wrapper.
  explicit loggingResponseWriter(httpserver::ResponseWriter& inner) : inner_(inner) {}

  httpserver::Header& Headers() override { return inner_.Headers(); }
  // Records the first status; every call still reaches the inner writer.
  void WriteHeader(int status) override;
  // Records 200 when no status was written, and counts the bytes the inner writer accepted.
  base::Status Write(std::string_view data) override;
  void Flush() override { inner_.Flush(); }
  // Passes the takeover on and keeps its report.
  base::Result<httpserver::Conn> Hijack() override;

  // The first status written, else the one the connection's takeover reported; 0 while none was.
  int status() const;
  // The body bytes the inner writer accepted, and those the takeover's session reported.
  uint64_t bytes() const;

 private:
  httpserver::ResponseWriter& inner_;
  int status_ = 0;
  uint64_t bytes_ = 0;
  std::shared_ptr<httpserver::TakeoverReport> takeover_;
};

// Wraps next in the logging layer, writing to logger with "component" = "http" added once here and
// measuring each request's duration on clock, which must outlive the handler.
httpserver::Handler withRequestLogging(httpserver::Handler next, const logging::Logger& logger,
                                       const base::Clock& clock);

}  // namespace velmar::api
