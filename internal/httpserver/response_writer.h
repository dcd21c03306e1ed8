// ResponseWriter: how a handler answers a request, and Handler, the type every route and middleware
// shares.
//
// A handler sets header fields on Headers() before its first Write, optionally calls WriteHeader
// (the first status wins; a Write without one means 200), then writes the body. A response that is
// never flushed goes out whole, with Content-Length, when the handler returns. Flush turns the
// response into a stream: the first Flush sends the header (chunked transfer encoding unless the
// handler declared a Content-Length) and what was written so far; each later Flush sends what was
// written since as one chunk. Event streams rely on that.
//
// Once the client is gone, Write fails and the request's context ends; later Writes fail at once.
// Hijack hands the raw connection over (WebSocket); writers that cannot do that fail with
// kErrHijackUnsupported. Middleware wraps a writer by deriving from ResponseWriter and passing each
// call on (Flush and Hijack included).
//
// Thread-safety: a writer belongs to the task serving its request and must not be used after the
// handler returned.
#pragma once

#include <functional>
#include <string_view>

#include "internal/base/http_status.h"
#include "internal/base/result.h"
#include "internal/httpserver/conn.h"
#include "internal/httpserver/header.h"
#include "internal/httpserver/request.h"

namespace velmar::httpserver {

// "response writer does not support hijacking"; kInternal
extern const base::Error kErrHijackUnsupported;
// "http: connection has been hijacked": any use of a writer after its connection was taken over;
// kFailedPrecondition.
extern const base::Error kErrHijacked;
// "http: request method or response status code does not allow body" (1xx, 204, 304);
// kFailedPrecondition.
extern const base::Error kErrBodyNotAllowed;

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The response header fields; changes after the header was sent have no effect.
  virtual Header& Headers() = 0;
  // Sets the status code. Only the first call counts; statuses below 200 are ignored (interim
  // responses are not supported) and codes outside 100-999 become 500.
  virtual void WriteHeader(int status) = 0;
  // Appends body bytes (200 if no status was written). Fails once the client is gone, for a status
  // that allows no body, and past a Content-Length the handler declared.
  virtual base::Status Write(std::string_view data) = 0;
  // Sends the header and everything written so far; see the file comment. A failed send ends the
  // request's context, and later Writes fail. Deliberately without a default: a wrapper that
  // forgot to pass it on would hold an event stream back until the handler returns.
  virtual void Flush() = 0;
  // Takes the connection over. Only before anything of the response was written or sent.
  virtual base::Result<Conn> Hijack() { return base::Fail(kErrHijackUnsupported); }
};

using Handler = std::function<void(Request&, ResponseWriter&)>;

// The reason phrase of a status code ("Not Found"), or "" for an unknown code.
using base::StatusText;

// A plain-text error answer: Content-Type "text/plain; charset=utf-8", "X-Content-Type-Options:
// nosniff", status, then text and a line feed as the body.
void WritePlainError(ResponseWriter& w, int status, std::string_view text);

// 404 with the body "404 page not found" (and a line feed).
void WriteNotFound(ResponseWriter& w);

// Redirects to location with status (301, 302, 307, ...). A relative location is resolved against
// the request's path and cleaned (a trailing slash kept). A GET receives a short HTML body, as
// browsers of old expect.
void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);

}  // namespace velmar::httpserver
