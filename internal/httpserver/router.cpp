#include "internal/httpserver/router.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "internal/httpserver/url.h"

namespace velmar::httpserver {

const base::Error kErrPatternConflict =
    base::Error::Sentinel("pattern conflict", base::ErrorKind::kAlreadyExists);

base::Status Router::Register(std::string_view text, Handler handler) {
  return RegisterWithBodyLimit(text, kDefaultMaxBodyBytes, std::move(handler));
}

base::Status Router::RegisterWithBodyLimit(std::string_view text, uint64_t max_body_bytes, Handler handler) {
  VELMAR_ASSIGN_OR_RETURN(Pattern pattern, Pattern::Parse(text));
  if (!handler) return base::Fail("pattern \"" + std::string(text) + "\": empty handler");
  std::lock_guard lock(register_mu_);
  for (const Route& route : routes_) {
    Pattern::Relation rel = pattern.Compare(route.pattern);
    if (rel != Pattern::Relation::kEquivalent && rel != Pattern::Relation::kOverlaps) continue;
    const std::string& a = pattern.Text();
    const std::string& b = route.pattern.Text();
    std::string why = rel == Pattern::Relation::kEquivalent
                          ? a + " matches the same requests as " + b
                          : a + " and " + b + " both match some requests, and neither is more specific";
    return base::Fail(base::Error::WrapWithText(
        "pattern \"" + a + "\" conflicts with pattern \"" + b + "\": " + why, kErrPatternConflict));
  }
  const Route& added = routes_.emplace_back(Route{std::move(pattern), std::move(handler), max_body_bytes});
  auto table = std::make_unique<Table>(*table_.load());
  table->routes.push_back(&added);
  if (std::optional<std::string> literal = added.pattern.LiteralPath()) table->literal[*literal].push_back(&added);
  table_.store(tables_.emplace_back(std::move(table)).get());
  return base::Ok();
}

const Router::Table Router::kEmptyTable;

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

Router::Decision Router::Resolve(std::string_view method, std::string_view escaped_path,
                                 std::string_view raw_query) const {
  Decision d;
  if (escaped_path.empty() || escaped_path.front() != '/') {
    d.kind = Decision::Kind::kBadRequest;
    return d;
  }
  std::string query = raw_query.empty() ? std::string() : "?" + std::string(raw_query);
  std::string path = CleanPath(escaped_path);
  const Table& table = *table_.load();
  const Route* literal =
      path == escaped_path && path.find('%') == std::string::npos ? literalBest(table, method, path) : nullptr;
  const Route* best = literal != nullptr ? literal : Best(table, method, path);
  const bool exact = literal != nullptr || (best != nullptr && best->pattern.MatchesExactly(path));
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
    if (literal == nullptr) d.values = *best->pattern.MatchPath(path);
    d.handler = &best->handler;
    d.body_limit = best->body_limit;
    return d;
  }
  std::set<std::string, std::less<>> methods;
  auto collect = [&](std::string_view p) {
    for (const Route* route : table.routes) {
      const std::string& m = route->pattern.Method();
      if (!m.empty() && route->pattern.MatchPath(p)) methods.insert(m);
    }
  };
  collect(path);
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
