// Router: dispatches requests to handlers by method and path pattern, the way the API's route
// table is written ("GET /api/conversations/{id}/events", "DELETE /api/plugins/", "/v1/runs/").
//
// Patterns (see pattern.h): an optional method, then a path of literal segments, "{name}" (one
// segment), "{name...}" (the rest), "{$}" (the end of a path ending in "/"), or a trailing "/" for
// a whole subtree. When several patterns match a request the most specific one wins; a GET pattern
// also serves HEAD. Dispatch, in order:
//   1. a target that is not a path ("*") is answered 400;
//   2. when the path has no exact match but the path with a "/" added does (a subtree's root
//      without its slash), 301 to that path, query kept;
//   3. a path with empty, "." or ".." segments is answered 301 to its cleaned form, query kept;
//   4. the matching handler runs, with Request::Pattern, the PathValue wildcards (percent-decoded
//      per segment) and the route's body limit (Request::BodyLimit) set;
//   5. when only patterns of other methods match, 405 "Method Not Allowed" (plain text) with
//      "Allow" listing those methods, sorted, HEAD included wherever GET is;
//   6. otherwise 404 "404 page not found" (plain text).
//
// Thread-safety: Register and dispatch may run concurrently. Dispatch reads an immutable table of
// the routes and writes nothing that other requests share. Register only adds its route; the first
// dispatch after a registration builds the table anew under the registration lock, so registering
// many routes before serving builds one table, not one per route (the tables replaced are kept
// until the router goes, as a dispatch may still be reading one). Every other dispatch takes no
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/result.h"
#include "internal/httpserver/pattern.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"

namespace velmar::httpserver {

// The identity of every registration conflict error; kAlreadyExists.
extern const base::Error kErrPatternConflict;

class Router {
 public:
  Router() = default;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Adds a route. Fails, leaving the table as it was, when the pattern does not parse
  // (`parsing "GET /a/{": ...`), when the handler is empty, or when the pattern conflicts with one
  // registered before: both match the same requests (a duplicate), or both match some request and
  // neither is more specific. A conflict's text is `pattern "NEW" conflicts with pattern "OLD": ...`
  // and it Is kErrPatternConflict.
  base::Status Register(std::string_view pattern, Handler handler);
  // Register for a route whose bodies may be larger (or must be smaller) than
  // kDefaultMaxBodyBytes: its requests' ReadBody reads up to max_body_bytes. The server's own
  // ceiling (ServerOptions::max_body_bytes) still applies.
  base::Status RegisterWithBodyLimit(std::string_view pattern, uint64_t max_body_bytes, Handler handler);

  // Dispatches the request as described above.
  void ServeHTTP(Request& req, ResponseWriter& w) const;
  // A Handler calling ServeHTTP; the router must outlive it.
  Handler AsHandler() const;

  // What dispatch decides for a method and an escaped path, without running anything.
  struct Decision {
    enum class Kind { kHandle, kRedirect, kMethodNotAllowed, kNotFound, kBadRequest };
    Kind kind = Kind::kNotFound;
    std::string pattern;                                      // kHandle
    std::vector<std::pair<std::string, std::string>> values;  // kHandle: wildcard values by name
    std::string location;                                     // kRedirect: path and query
    std::string allow;                                        // kMethodNotAllowed: "GET, HEAD"
    const Handler* handler = nullptr;                         // kHandle: the route's, which lives as long as the router
    uint64_t body_limit = kDefaultMaxBodyBytes;               // kHandle
  };
  Decision Resolve(std::string_view method, std::string_view escaped_path, std::string_view raw_query) const;

 private:
  struct Route {
    Pattern pattern;
    Handler handler;
    uint64_t body_limit;
  };
  // A hash of strings that finds a std::string key by a string_view.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  // On cache lines of its own: the first request builds it, on a connection's thread, whose own
  // per-request blocks would otherwise share its line, and every dispatch on every thread reads it.
  struct alignas(64) Table {
    std::vector<const Route*> routes;  // in registration order
    // The routes whose pattern matches one path only (Pattern::LiteralPath), by that path: most
    // requests name one, and this finds it without matching every pattern in turn.
    std::unordered_map<std::string, std::vector<const Route*>, TextHash, std::equal_to<>> literal;
  };
  // The most specific route of table matching method and path, or nullptr.
  static const Route* Best(const Table& table, std::string_view method, std::string_view path);
  // Best for a clean path without "%" when a literal route matches it, else nullptr (then Best
  // decides): a literal path is as specific as a path pattern gets, and registration refuses
  // any two patterns that both match a request without one being more specific, so among the
  // literal routes of the path the one of the request's own method (GET for HEAD) wins, then one
  // for every method.
  static const Route* literalBest(const Table& table, std::string_view method, std::string_view path);

  // The routes a new pattern may conflict with, by where they could meet it: every route by the
  // position and literal of each segment before its multi (the position alone for a wildcard), and
  // the routes ending in a multi also by the position of that multi. Two patterns that both match a
  // request agree at every position where both have a segment and neither has ended in a multi, so
  // a pattern with a literal at some position meets only the routes with that literal or a
  // wildcard there and the routes whose multi begins at or before it. Indexes into routes_.
  struct ConflictIndex {
    // By key: "2/literal" for a literal at position 2, "2" for a wildcard there.
    std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>> segments;
    std::vector<std::vector<size_t>> multis;  // by the multi's position
  };
  // The routes the pattern may conflict with, in no order (none twice); every route when it has no
  // literal segment.
  std::vector<size_t> conflictCandidates(const Pattern& pattern) const;
  // The current table, built first when routes were registered since it was made.
  const Table& currentTable() const;

  mutable std::atomic<const Table*> table_{&kEmptyTable};  // the newest table built
  std::atomic<size_t> registered_{0};                      // routes_.size(), for dispatch to compare
  mutable std::mutex register_mu_;  // serializes Register and the building of tables; guards the four below
  std::deque<Route> routes_;        // every route, at a fixed address, in registration order
  ConflictIndex conflicts_;
  mutable std::vector<std::unique_ptr<const Table>> tables_;  // every table built, the current one last
  static const Table kEmptyTable;
};

}  // namespace velmar::httpserver
