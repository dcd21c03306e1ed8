// WireResponseWriter: the ResponseWriter the server gives its handlers. It frames one HTTP/1.1
// response and hands the bytes to a sink (the connection), so the framing rules live apart from the
// socket code and are tested without one.
//
// Framing: a response that was never flushed is sent whole at Finish with Content-Length. Flush, or
// an unflushed body that outgrows `max_buffered`, starts a stream: chunked for HTTP/1.1 unless the
// handler declared a Content-Length (then the body goes raw), raw until the connection closes for
// HTTP/1.0. While streaming, data between flushes is held until Flush, or sent as a chunk once it
// reaches `chunk_size`. HEAD responses and statuses without a body (1xx, 204, 304) never send body
// bytes; a HEAD response gets the Content-Length of what the handler wrote, if it wrote anything.
//
// The connection fields are the writer's: "Connection: close" when the connection ends with the
// response, else "Connection: keep-alive" for HTTP/1.0 or when the handler set that field.
//
// The first failed send is kept: later calls do nothing and Write returns that error.
// Thread-safety: one thread, the request's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/result.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::httpserver {

struct WireOptions {
  bool head = false;       // the request was HEAD: nothing of the body goes out
  int version = 11;        // the request's HTTP version: 11 or 10
  bool keep_alive = true;  // the request allows another request on the connection
  size_t max_buffered = size_t{4} << 20;
  size_t chunk_size = size_t{64} << 10;
  const base::Clock* clock = &base::SystemClock();  // the Date header's; borrowed
};

// Sends bytes to the client; an error means the connection is unusable.
using WireSink = std::function<base::Status(std::string_view)>;
// Takes the connection over for Hijack; absent when the connection cannot be handed over.
using WireHijacker = std::function<base::Result<Conn>()>;

// The room a response's fields, body and header block took, handed from one response to the next
// of a connection so that its responses reuse it. Its contents are the writer's to clear.
struct WireBuffers {
  Header headers;
  std::string body;
  std::string block;
};

class WireResponseWriter final : public ResponseWriter {
 public:
  WireResponseWriter(WireOptions options, WireSink sink, WireHijacker hijacker = nullptr, WireBuffers buffers = {});

  Header& Headers() override { return headers_; }
  void WriteHeader(int status) override;
  base::Status Write(std::string_view data) override;
  void Flush() override;
  base::Result<Conn> Hijack() override;

  // Completes the response once the handler returned. True when the connection may serve another
  // request: no failure, no hijack, framing intact and neither side asked to close.
  bool Finish();
  // Ends the connection after this response: "Connection: close" when the header is still to be
  // sent, and Finish then returns false.
  void CloseAfterResponse();
  // Drops a response nothing of which has been sent (status, fields, body), so that an error answer
  // can take its place. False when the header already went out or the connection was taken over.
  bool Reset();
  // The buffers for the next response, emptied; one that grew past kKeptBufferBytes is dropped
  // rather than held by an idle connection.
  WireBuffers TakeBuffers();
  static constexpr size_t kKeptBufferBytes = size_t{64} << 10;

  bool HeaderSent() const { return header_sent_; }
  bool Hijacked() const { return hijacked_; }
  bool Failed() const { return failed_.has_value(); }
  // The status written, or 0.
  int Status() const { return status_; }

 private:
  enum class Framing { kNone, kLength, kChunked, kUntilClose };

  static bool BodyAllowed(int status) { return status >= 200 && status != 204 && status != 304; }
  // Freezes the status (200 when unset) and reads a declared Content-Length.
  void Commit();
  // The status line and fields, in block_; body_room: bytes the caller appends next, room kept for
  // them.
  std::string& HeaderBlock(std::optional<uint64_t> content_length, bool chunked, size_t body_room = 0);
  void StartStream();
  void SendPending(bool last);
  void Send(std::string_view bytes);

  WireOptions options_;
  WireSink sink_;
  WireHijacker hijacker_;
  Header headers_;
  int status_ = 0;
  bool committed_ = false;
  bool header_sent_ = false;
  bool hijacked_ = false;
  bool keep_alive_ = true;
  bool close_after_ = false;  // CloseAfterResponse was called
  Framing framing_ = Framing::kNone;
  std::optional<uint64_t> declared_length_;
  uint64_t written_ = 0;  // body bytes accepted from the handler
  std::string pending_;   // body bytes not sent yet
  std::string block_;     // the header block being sent, with the body bytes that go along
  std::optional<base::Error> failed_;
};

// The value of an HTTP Date header for the clock's now ("Mon, 02 Jan 2006 15:04:05 GMT"), in a
// buffer of the calling thread's that the thread's next call may rewrite.
std::string_view HTTPDate(const base::Clock& clock);

}  // namespace velmar::httpserver
