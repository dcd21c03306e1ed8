// Request: one HTTP request as a handler sees it.
//
// The server builds a Request from the wire and hands it to the handler together with a
// ResponseWriter; tests build one with `Request::New` and the setters. The body has been read whole
// before the handler runs. The context ends when the server closes, when the client is seen to go
// away (the connection hung up, or a write to it failed), and when the handler returns.
//
// Thread-safety: a plain value owned by the task serving the request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/httpserver/header.h"

namespace velmar::httpserver {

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

  const std::string& Body() const { return body_; }
  void SetBody(std::string body) { body_ = std::move(body); }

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
  int version_ = 11;
  std::string remote_addr_;
  std::string pattern_;
  std::vector<std::pair<std::string, std::string>> path_values_;
  base::Context ctx_;
};

}  // namespace velmar::httpserver
