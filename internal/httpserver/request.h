// Request: one HTTP request as a handler sees it.
//
// The server builds a Request from the wire and hands it to the handler together with a
// ResponseWriter; tests build one with `Request::New` and the setters. The context ends when the
// server closes, when the client is seen to go away (the connection hung up, or a write to it
// failed), and when the handler returns.
//
// The body is not read before the handler runs: ReadBody reads it from the connection when the
// handler asks, up to BodyLimit() bytes (kDefaultMaxBodyBytes unless the route set another limit;
// see Router::RegisterWithBodyLimit), so a request the handler answers without its body never has
// it held in memory. A handler that must not hold a large body whole (an upload) pulls it in
// pieces with ReadBodyPiece instead, within the same limit. A body the handler leaves unread is
// discarded by the server afterwards.
//
// Thread-safety: a plain value owned by the task serving the request; ReadBody and ReadBodyPiece
// only while the handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpserver/header.h"

namespace velmar::httpserver {

// "http: request body too large": ReadBody of a body past the request's limit. The handler answers
// 413.
extern const base::Error kErrBodyTooLarge;

// The body limit of a request whose route set none.
inline constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{1} << 20;

class Request {
 public:
  // A request with the given method and target. The target is the origin form "/path?query", the
  // absolute form "http://host/path?query" or "*". Fails on any other form and on a malformed
  // escape in the path ("invalid URL escape ..."). The protocol is HTTP/1.1 and the context never
  // ends until SetContext gives another.
  static base::Result<Request> New(std::string method, std::string target);

  const std::string& Method() const { return method_; }
  // The target exactly as received.
  const std::string& Target() const { return target_; }
  // The decoded path ("/a%20b" gives "/a b").
  const std::string& Path() const { return path_; }
  // The path as received, still escaped: what routing and redirects work on.
  const std::string& EscapedPath() const { return escaped_path_; }
  // The query without its "?", still escaped.
  const std::string& RawQuery() const { return raw_query_; }

  // The first value of the query parameter name, or "" when it is absent.
  std::string Query(std::string_view name) const;
  std::vector<std::string> QueryValues(std::string_view name) const;
  bool HasQuery(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& QueryParams() const { return query_; }

  Header& Headers() { return headers_; }
  const Header& Headers() const { return headers_; }
  // The host the request names: the authority of an absolute-form target, else the Host header.
  std::string Host() const;

  // The body, read from the connection now (at most BodyLimit() bytes; a chunked body is decoded).
  // Fails with kErrBodyTooLarge when the body is longer (the rest stays unread), and with the
  // read's error when the client breaks off or stalls past the server's body time-out
  // ("read request body: i/o timeout"). The body is read once: a later call gives an empty body,
  // or the first call's error again. A request without a body gives "".
  base::Result<std::string> ReadBody();
  // The next piece of the body, read from the connection now into `into` (a chunked body is
  // decoded): the count of bytes written, 0 once the body has ended (and for an empty `into`).
  // All pieces together stay within BodyLimit(), taken at the first piece: a body that announces a
  // longer length fails at once, a longer chunked body once the read passes the limit, both with
  // kErrBodyTooLarge. The errors are those of ReadBody, and once one came every later call gives it
  // again. ReadBody after some pieces gives the rest of the body.
  base::Result<size_t> ReadBodyPiece(std::span<char> into);
  // The body ReadBody and ReadBodyPiece give (still bounded by BodyLimit()), for tests and
  // middleware.
  void SetBody(std::string body);
  uint64_t BodyLimit() const { return body_limit_; }
  void SetBodyLimit(uint64_t limit) { body_limit_ = limit; }
  // How the server reads a body from the connection: called by ReadBodyPiece with the limit, with
  // the contract of ReadBodyPiece.
  using BodySource = std::function<base::Result<size_t>(std::span<char> into, uint64_t limit)>;
  void SetBodySource(BodySource source) { body_source_ = std::move(source); }

  // "HTTP/1.1" or "HTTP/1.0" as 11 or 10.
  int Version() const { return version_; }
  void SetVersion(int version) { version_ = version; }

  // The peer as "host:port" (IPv6 hosts in brackets).
  const std::string& RemoteAddr() const { return remote_addr_; }
  void SetRemoteAddr(std::string addr) { remote_addr_ = std::move(addr); }

  // The router pattern that matched, as registered ("GET /api/conversations/{id}/events"); "" when
  // no router has handled the request.
  const std::string& Pattern() const { return pattern_; }
  void SetPattern(std::string pattern) { pattern_ = std::move(pattern); }

  // The decoded value of the path wildcard name, or "" when the matched pattern has none.
  std::string PathValue(std::string_view name) const;
  void SetPathValue(std::string_view name, std::string value);

  const base::Context& Context() const { return ctx_; }
  void SetContext(base::Context ctx) { ctx_ = std::move(ctx); }

 private:
  Request() = default;

  std::string method_;
  std::string target_;
  std::string url_host_;  // authority of an absolute-form target
  std::string path_;
  std::string escaped_path_;
  std::string raw_query_;
  std::vector<std::pair<std::string, std::string>> query_;
  Header headers_;
  std::string body_;
  size_t body_offset_ = 0;  // how much of body_ the pieces read so far took
  uint64_t body_limit_ = kDefaultMaxBodyBytes;
  BodySource body_source_;
  int version_ = 11;
  std::string remote_addr_;
  std::string pattern_;
  std::vector<std::pair<std::string, std::string>> path_values_;
  base::Context ctx_;
};

}  // namespace velmar::httpserver
