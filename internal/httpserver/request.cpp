/*
 * Turns a request target into host, path and query, and gives access to the body, headers' host
 * and path values. New splits the target before decoding it, so escaped separators do not act as
 * real ones. Body reads go through ReadBodyPiece, which takes bytes from a source if one is set
 * and otherwise from the stored string; ReadBody repeats it until it returns 0.
 */
#include "internal/httpserver/request.h"

#include <algorithm>
#include <utility>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {

const base::Error kErrBodyTooLarge = base::Error::Sentinel("http: request body too large", base::ErrorKind::kPayloadTooLarge);

base::Result<Request> Request::New(std::string method, std::string target) {
  Request req;
  req.method_ = std::move(method);
  req.target_ = std::move(target);
  std::string_view rest = req.target_;
  if (rest == "*") {
    req.path_ = req.escaped_path_ = "*";
    return req;
  }
  // Absolute form: drop the scheme and authority, keep the authority as the host.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (rest.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), rest.begin(), [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      rest.remove_prefix(scheme.size());
      size_t end = rest.find_first_of("/?");
      req.url_host_ = std::string(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      if (rest.empty() || rest.front() == '?') {
        req.escaped_path_ = "/";
      }
      break;
    }
  }
  if (req.escaped_path_.empty()) {
    if (rest.empty() || rest.front() != '/') {
      return base::Fail("invalid request target \"" + req.target_ + "\"");
    }
  }
  size_t q = rest.find('?');
  std::string_view raw_path = rest.substr(0, q);
  if (!raw_path.empty()) req.escaped_path_ = std::string(raw_path);
  if (q != std::string_view::npos) req.raw_query_ = std::string(rest.substr(q + 1));
  // A fragment is never sent by clients; drop one if it is.
  if (size_t hash = req.raw_query_.find('#'); hash != std::string::npos) req.raw_query_.resize(hash);
  // A path that cannot be decoded fails the whole request.
  VELMAR_ASSIGN_OR_RETURN(req.path_, PathUnescape(req.escaped_path_));
  req.query_ = ParseQuery(req.raw_query_);
  return req;
}

// Returns the first value. A missing name and an empty value both give ""; HasQuery tells them
// apart.
std::string Request::Query(std::string_view name) const {
  for (const auto& [k, v] : query_) {
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

bool Request::HasQuery(std::string_view name) const {
  for (const auto& kv : query_) {
    if (kv.first == name) return true;
  }
  return false;
}

base::Result<std::string> Request::ReadBody() {
  // Pieces of this size keep the growth of the answer geometric and the reads few.
  constexpr size_t kPiece = size_t{64} << 10;
  std::string body;
  for (;;) {
    const size_t had = body.size();
    // Grows by a full piece, then trims to what was read, so the last round leaves no padding.
    body.resize(had + kPiece);
    auto n = ReadBodyPiece(std::span<char>(body.data() + had, kPiece));
    if (!n) return base::Fail(n.error());
    body.resize(had + *n);
    if (*n == 0) return body;
  }
}

base::Result<size_t> Request::ReadBodyPiece(std::span<char> into) {
  if (body_source_) return body_source_(into, body_limit_);
  // Compares the whole stored body, so an oversized one fails before its first byte is handed out,
  // and fails again on each later call.
  if (body_.size() > body_limit_) return base::Fail(kErrBodyTooLarge);
  const size_t n = std::min(into.size(), body_.size() - body_offset_);
  std::copy_n(body_.data() + body_offset_, n, into.data());
  body_offset_ += n;
  // Once used up, the body is dropped and the offset reset together, so the next call computes 0 -
  // 0 and reports the end.
  if (body_offset_ == body_.size()) {
    body_.clear();
    body_offset_ = 0;
  }
  return n;
}

void Request::SetBody(std::string body) {
  // A source left in place would take precedence over the new body.
  body_source_ = nullptr;
  body_ = std::move(body);
  body_offset_ = 0;
}

std::string Request::Host() const { return url_host_.empty() ? headers_.Get("Host") : url_host_; }

std::string Request::PathValue(std::string_view name) const {
  for (const auto& [k, v] : path_values_) {
    if (k == name) return v;
  }
  return {};
}

void Request::SetPathValue(std::string_view name, std::string value) {
  for (auto& [k, v] : path_values_) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  path_values_.emplace_back(std::string(name), std::move(value));
}

}  // namespace velmar::httpserver
