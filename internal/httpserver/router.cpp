/*
 * Keeps the route list and decides which route answers a request. Registration runs under a lock:
 * it checks a new pattern against the few routes the conflict index names, appends the route and
 * then publishes the new count. Dispatch compares that count with the size of its current table
 * and rebuilds the table when they differ. Resolve turns method and path into a Decision without
 * touching the request, and ServeHTTP carries the Decision out.
 */
#include "internal/httpserver/router.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {

const base::Error kErrPatternConflict =
    base::Error::Sentinel("pattern conflict", base::ErrorKind::kAlreadyExists);

base::Status Router::Register(std::string_view text, Handler handler) {
  return RegisterWithBodyLimit(text, kDefaultMaxBodyBytes, std::move(handler));
}

namespace {

// The conflict index's key of a segment: its position, then "/" and its literal; a wildcard's key
// is the position alone, which no literal's key is.
std::string SegmentKey(size_t position, std::optional<std::string_view> literal) {
  std::string key = std::to_string(position);
  if (literal) key.append("/").append(*literal);
  return key;
}

}  // namespace

// Parsing, the handler check and the conflict search all come before the first change to routes_
// or conflicts_, so a refused pattern leaves no trace in either.
base::Status Router::RegisterWithBodyLimit(std::string_view text, uint64_t max_body_bytes, Handler handler) {
  VELMAR_ASSIGN_OR_RETURN(Pattern pattern, Pattern::Parse(text));
  if (!handler) return base::Fail("pattern \"" + std::string(text) + "\": empty handler");
  std::lock_guard lock(register_mu_);
  // The earliest route it conflicts with is the one named, as when every route is compared in turn.
  std::optional<size_t> conflict;
  Pattern::Relation conflict_rel = Pattern::Relation::kDisjoint;
  for (size_t index : conflictCandidates(pattern)) {
    // Candidates come in no order, so the search goes on after a hit, but only a lower index can
    // still replace it.
    if (conflict && index > *conflict) continue;
    Pattern::Relation rel = pattern.Compare(routes_[index].pattern);
    // Disjoint patterns never meet, and where one is more specific than the other the choice is
    // clear, so both cases may coexist.
    if (rel != Pattern::Relation::kEquivalent && rel != Pattern::Relation::kOverlaps) continue;
    conflict = index;
    conflict_rel = rel;
  }
  if (conflict) {
    const std::string& a = pattern.Text();
    const std::string& b = routes_[*conflict].pattern.Text();
    std::string why = conflict_rel == Pattern::Relation::kEquivalent
                          ? a + " matches the same requests as " + b
                          : a + " and " + b + " both match some requests, and neither is more specific";
    return base::Fail(base::Error::WrapWithText(
        "pattern \"" + a + "\" conflicts with pattern \"" + b + "\": " + why, kErrPatternConflict));
  }
  const size_t index = routes_.size();
  // A deque's emplace_back leaves existing elements in place, so the Route pointers held by older
  // tables stay valid. From here on the pattern is read through added, since the local one was
  // moved from.
  const Route& added = routes_.emplace_back(Route{std::move(pattern), std::move(handler), max_body_bytes});
  const std::vector<std::optional<std::string_view>> fixed = added.pattern.FixedSegments();
  for (size_t i = 0; i < fixed.size(); ++i) conflicts_.segments[SegmentKey(i, fixed[i])].push_back(index);
  if (added.pattern.EndsInMulti()) {
    // A multi sits right after the fixed segments: with two of them its position is 2, so multis
    // needs at least three entries.
    if (conflicts_.multis.size() <= fixed.size()) conflicts_.multis.resize(fixed.size() + 1);
    conflicts_.multis[fixed.size()].push_back(index);
  }
  // Stored last, once the route and its index entries are in place. A dispatch that sees the new
  // count then takes the lock and finds the complete route.
  registered_.store(routes_.size(), std::memory_order_release);
  return base::Ok();
}

std::vector<size_t> Router::conflictCandidates(const Pattern& pattern) const {
  // Static because under returns a reference, which must outlive the call.
  static const std::vector<size_t> kNone;
  auto under = [this](const std::string& key) -> const std::vector<size_t>& {
    auto found = conflicts_.segments.find(key);
    return found == conflicts_.segments.end() ? kNone : found->second;
  };
  // The literal position that leaves the fewest candidates.
  const std::vector<std::optional<std::string_view>> fixed = pattern.FixedSegments();
  std::optional<size_t> best;
  size_t best_count = 0;
  size_t multis_so_far = 0;  // the routes whose multi begins at or before position i
  for (size_t i = 0; i < fixed.size(); ++i) {
    // Must run before the wildcard skip below, as multis at wildcard positions also count towards
    // later literals.
    if (i < conflicts_.multis.size()) multis_so_far += conflicts_.multis[i].size();
    if (!fixed[i]) continue;
    // If 40 routes share "api" at position 0 and only 2 have "users" at position 1, with no
    // wildcards or multis about, position 1 is chosen and 2 routes are compared instead of 40.
    const size_t count =
        under(SegmentKey(i, fixed[i])).size() + under(SegmentKey(i, std::nullopt)).size() + multis_so_far;
    if (!best || count < best_count) {
      best = i;
      best_count = count;
    }
  }
  std::vector<size_t> candidates;
  if (!best) {
    candidates.resize(routes_.size());
    for (size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
    return candidates;
  }
  candidates.reserve(best_count);
  for (const std::string& key : {SegmentKey(*best, fixed[*best]), SegmentKey(*best, std::nullopt)}) {
    const std::vector<size_t>& routes = under(key);
    candidates.insert(candidates.end(), routes.begin(), routes.end());
  }
  // A route whose multi begins at or before *best has no fixed segment there, so it cannot already
  // be among the candidates added above. The second bound is needed because multis reaches only as
  // far as the deepest multi registered.
  for (size_t j = 0; j <= *best && j < conflicts_.multis.size(); ++j) {
    candidates.insert(candidates.end(), conflicts_.multis[j].begin(), conflicts_.multis[j].end());
  }
  return candidates;
}

// Routes are only ever added, so a table is current exactly when it holds as many routes as are
// registered. The count is checked without the lock first and again under it, so that of several
// dispatches arriving together one builds the table and the others use it.
const Router::Table& Router::currentTable() const {
  const Table* table = table_.load(std::memory_order_acquire);
  if (table->routes.size() == registered_.load(std::memory_order_acquire)) return *table;
  std::lock_guard lock(register_mu_);
  // Relaxed is enough here: table_ is stored only under register_mu_, which is now held.
  table = table_.load(std::memory_order_relaxed);
  if (table->routes.size() == routes_.size()) return *table;  // another dispatch built it meanwhile
  auto built = std::make_unique<Table>();
  built->routes.reserve(routes_.size());
  for (const Route& route : routes_) {
    built->routes.push_back(&route);
    if (std::optional<std::string> literal = route.pattern.LiteralPath())
      built->literal[*literal].push_back(&route);
  }
  // tables_ takes ownership before the pointer is published. The release store pairs with the
  // acquire load at the top, so a reader that sees the pointer also sees the filled table.
  table = tables_.emplace_back(std::move(built)).get();
  table_.store(table, std::memory_order_release);
  return *table;
}

// Gives table_ a non-null start: with nothing registered both counts are 0, and dispatch uses this
// table without locking.
const Router::Table Router::kEmptyTable;

// The request's own method returns at once. The fallbacks wait for the end of the loop, so for
// HEAD a GET route beats a route for every method whichever was registered first.
const Router::Route* Router::literalBest(const Table& table, std::string_view method, std::string_view path) {
  auto found = table.literal.find(path);
  if (found == table.literal.end()) return nullptr;
  const Route* for_get = nullptr;
  const Route* for_any = nullptr;
  for (const Route* route : found->second) {
    const std::string& m = route->pattern.Method();
    if (m == method) return route;
    if (m == "GET" && method == "HEAD") for_get = route;
    if (m.empty()) for_any = route;
  }
  return for_get != nullptr ? for_get : for_any;
}

const Router::Route* Router::Best(const Table& table, std::string_view method, std::string_view path) {
  const Route* best = nullptr;
  for (const Route* route : table.routes) {
    if (!route->pattern.MatchesMethod(method) || !route->pattern.MatchPath(path)) continue;
    // Registration rules out conflicts, so any two matching routes are ordered by specificity.
    if (best == nullptr || route->pattern.Compare(best->pattern) == Pattern::Relation::kMoreSpecific) {
      best = route;
    }
  }
  return best;
}

// The order of the steps matters: both redirects are tried before a handler is chosen, and the
// search for other methods runs only when no route matched.
Router::Decision Router::Resolve(std::string_view method, std::string_view escaped_path,
                                 std::string_view raw_query) const {
  Decision d;
  if (escaped_path.empty() || escaped_path.front() != '/') {
    d.kind = Decision::Kind::kBadRequest;
    return d;
  }
  std::string query = raw_query.empty() ? std::string() : "?" + std::string(raw_query);
  std::string path = CleanPath(escaped_path);
  const Table& table = currentTable();
  // The map is keyed by plain path text, so a path that needs cleaning or contains an escape is
  // left to Best.
  const Route* literal =
      path == escaped_path && path.find('%') == std::string::npos ? literalBest(table, method, path) : nullptr;
  const Route* best = literal != nullptr ? literal : Best(table, method, path);
  const bool exact = literal != nullptr || (best != nullptr && best->pattern.MatchesExactly(path));
  // With routes "/" and "/a/", a request for "/a" does match "/", but not exactly, so it is
  // redirected to "/a/" instead of being served by "/". This comes before the cleaning redirect,
  // and so "/x/../a" reaches "/a/" in one step, not two.
  if (!exact && path.back() != '/') {
    std::string with_slash = path + "/";
    const Route* subtree = Best(table, method, with_slash);
    if (subtree != nullptr && subtree->pattern.MatchesExactly(with_slash)) {
      d.kind = Decision::Kind::kRedirect;
      d.location = with_slash + query;
      return d;
    }
  }
  if (path != escaped_path) {
    d.kind = Decision::Kind::kRedirect;
    d.location = path + query;
    return d;
  }
  if (best != nullptr) {
    d.kind = Decision::Kind::kHandle;
    d.pattern = best->pattern.Text();
    // A literal route has no wildcards, so its values stay empty. Otherwise the dereference holds
    // because Best returns only routes whose MatchPath succeeded on this same path.
    if (literal == nullptr) d.values = *best->pattern.MatchPath(path);
    d.handler = &best->handler;
    d.body_limit = best->body_limit;
    return d;
  }
  // The set sorts the methods and drops duplicates, which gives Allow its order.
  std::set<std::string, std::less<>> methods;
  auto collect = [&](std::string_view p) {
    for (const Route* route : table.routes) {
      const std::string& m = route->pattern.Method();
      if (!m.empty() && route->pattern.MatchPath(p)) methods.insert(m);
    }
  };
  collect(path);
  // With only "POST /a/" registered, GET "/a" finds no route to redirect to. Trying "/a/" here
  // makes the answer 405 with Allow "POST" instead of 404.
  if (path.back() != '/') collect(path + "/");
  if (methods.contains("GET")) methods.insert("HEAD");
  if (!methods.empty()) {
    d.kind = Decision::Kind::kMethodNotAllowed;
    for (const auto& m : methods) {
      if (!d.allow.empty()) d.allow += ", ";
      d.allow += m;
    }
    return d;
  }
  d.kind = Decision::Kind::kNotFound;
  return d;
}

void Router::ServeHTTP(Request& req, ResponseWriter& w) const {
  Decision d = Resolve(req.Method(), req.EscapedPath(), req.RawQuery());
  switch (d.kind) {
    case Decision::Kind::kHandle:
      // Pattern, wildcard values and body limit must be on the request before the handler runs,
      // since it reads them from there.
      req.SetPattern(std::move(d.pattern));
      for (auto& [name, value] : d.values) req.SetPathValue(name, std::move(value));
      req.SetBodyLimit(d.body_limit);
      (*d.handler)(req, w);
      return;
    case Decision::Kind::kRedirect:
      Redirect(w, req, d.location, 301);
      return;
    case Decision::Kind::kMethodNotAllowed:
      w.Headers().Set("Allow", d.allow);
      WritePlainError(w, 405, "Method Not Allowed");
      return;
    case Decision::Kind::kNotFound:
      WriteNotFound(w);
      return;
    case Decision::Kind::kBadRequest:
      w.Headers().Set("Connection", "close");
      w.WriteHeader(400);
      return;
  }
}

Handler Router::AsHandler() const {
  return [this](Request& req, ResponseWriter& w) { ServeHTTP(req, w); };
}

}  // namespace velmar::httpserver
