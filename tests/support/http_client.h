// Raw HTTP/1.1 client for tests: a plain loopback socket that shows exactly what a server put on
// the wire (status line, fields as sent, chunk boundaries), keeps one connection for several
// requests, and can stop half-way through a request. Every read has a time limit so a broken
// server fails a test instead of hanging it.
//
// Thread-safety: one RawHttpConn per thread, except that one thread may Send (a long body) while
// another reads the answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace velmar::testsupport {

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // de-chunked
  bool chunked = false;
  std::vector<std::string> chunks;  // the payload of each chunk, when chunked

  // The first value of name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class RawHttpConn {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

  // Connects to "host:port" ("127.0.0.1:8080", "[::1]:8080").
  static base::Result<RawHttpConn> Dial(std::string_view addr);

  RawHttpConn(RawHttpConn&& other) noexcept;
  RawHttpConn& operator=(RawHttpConn&& other) noexcept;
  RawHttpConn(const RawHttpConn&) = delete;
  RawHttpConn& operator=(const RawHttpConn&) = delete;
  ~RawHttpConn();

  base::Status Send(std::string_view bytes);
  // Sends "METHOD target HTTP/1.1" with a Host header, the given fields and body (Content-Length
  // added when the body is not empty).
  base::Status SendRequest(std::string_view method, std::string_view target,
                           const std::vector<std::pair<std::string, std::string>>& headers = {},
                           std::string_view body = {});

  // Reads one whole response. head: the request was HEAD, so no body follows.
  base::Result<HttpResponse> ReadResponse(bool head = false,
                                          std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads the status line and the fields only; the body is left for ReadChunk or ReadBody.
  base::Result<HttpResponse> ReadHeader(std::chrono::milliseconds timeout = kDefaultTimeout);
  // The next chunk's payload of a chunked body; "" for the last chunk (its trailer is consumed).
  base::Result<std::string> ReadChunk(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Exactly n body bytes, or everything until the server closes when n is absent.
  base::Result<std::string> ReadBody(std::optional<size_t> n,
                                     std::chrono::milliseconds timeout = kDefaultTimeout);

  // True when the server closed the connection (end of stream or reset) within timeout; bytes that
  // arrive first are discarded.
  bool WaitClosed(std::chrono::milliseconds timeout = kDefaultTimeout);
  void ShutdownWrite();
  void Close();

 private:
  explicit RawHttpConn(int fd, std::string host) : fd_(fd), host_(std::move(host)) {}
  // Reads more bytes into buf_; fails on a timeout, an error or the end of the stream.
  base::Status Fill(std::chrono::steady_clock::time_point deadline);
  base::Result<std::string> ReadLine(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string host_;
  std::string buf_;
};

// One request on a fresh connection that is closed afterwards ("Connection: close" is sent).
base::Result<HttpResponse> Fetch(std::string_view addr, std::string_view method, std::string_view target,
                                 const std::vector<std::pair<std::string, std::string>>& headers = {},
                                 std::string_view body = {});

}  // namespace velmar::testsupport
