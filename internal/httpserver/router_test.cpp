/*
 * Pins down how the router chooses a route, what it writes for each outcome and which patterns it
 * refuses. Some tests call Resolve and inspect the returned Decision without running a handler;
 * others send a Request through ServeHTTP and read the answer from a recorder or from what the
 * handler noted. Tests on the fixture share one table of patterns but not one router, while the
 * plain Router tests register just the routes they need. The last test holds Register against
 * Pattern::Compare, so the two must agree on what a conflict is.
 */
#include "internal/httpserver/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/response_recorder.h"

namespace velmar::httpserver {
namespace {

using Kind = Router::Decision::Kind;
using Values = std::vector<std::pair<std::string, std::string>>;

// Gives routes that are only registered or resolved something callable; an empty Handler would not
// do, since Register refuses one (see RegisterErrors).
Handler Noop() {
  return [](Request&, ResponseWriter&) {};
}

// A table shaped like the API's: exact routes, subtrees, wildcards, rest wildcards, {$}, a
// method-less subtree and method-specific routes below it.
class RouterTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before each fixture test, on a new fixture object. The patterns must all
  // be able to coexist: overlapping ones are fine as long as one is more specific than the other,
  // as "GET /anymethod/special" is beside "/anymethod/".
  void SetUp() override {
    for (const char* p : {
             "GET /health",
             "GET /api/conversations",
             "POST /api/conversations",
             "GET /api/conversations/",
             "PUT /api/conversations/sidebar-order",
             "GET /api/conversations/{id}/events",
             "POST /api/conversations/{conversationId}/turns/{turnId}/rewrite",
             "DELETE /api/plugins/",
             "GET /files/{path...}",
             "GET /exact/{$}",
             "GET /w/{x}",
             "GET /dir/",
             "/anymethod/",
             "GET /anymethod/special",
             "/anymethod/plain",
             "POST /anymethod/plain",
             "HEAD /anymethod/plain",
         }) {
      // A fatal failure in SetUp keeps the test body from running, so no case is judged against a
      // partly filled table.
      ASSERT_TRUE(router_.Register(p, Noop())) << p;
    }
  }
  // Belongs to one test's fixture object, so a route added by one test is not seen by another.
  Router router_;
};

// GET routes also answer HEAD, which is why Allow lists HEAD wherever it lists GET. Allow joins
// the methods of the routes matching the path: DELETE /api/conversations meets a GET and a POST
// route and gets "GET, HEAD, POST".
TEST_F(RouterTest, Dispatch) {
  struct Case {
    const char* method;
    const char* path;
    const char* query;
    Kind kind;
    // Left empty for kNotFound and kBadRequest, where nothing but the kind is compared.
    const char* want;  // pattern, redirect location or Allow value
    // Wildcard names with their decoded values, in the order they stand in the pattern, since
    // vector equality depends on order. Compared only for kHandle.
    Values values;
  };
  // Paths are given still escaped, and segments are separated before they are decoded: "c%2F1"
  // stays one segment and gives id "c/1". PUT /api/conversations/other misses the literal
  // sidebar-order route and lies only in the GET subtree, hence 405 with "GET, HEAD".
  const Case cases[] = {
      {"GET", "/health", "", Kind::kHandle, "GET /health", {}},
      {"HEAD", "/health", "", Kind::kHandle, "GET /health", {}},
      {"POST", "/health", "", Kind::kMethodNotAllowed, "GET, HEAD", {}},
      {"GET", "/nothing", "", Kind::kNotFound, "", {}},
      {"GET", "/api/conversations", "", Kind::kHandle, "GET /api/conversations", {}},
      {"POST", "/api/conversations", "", Kind::kHandle, "POST /api/conversations", {}},
      {"DELETE", "/api/conversations", "", Kind::kMethodNotAllowed, "GET, HEAD, POST", {}},
      {"GET", "/api/conversations/", "", Kind::kHandle, "GET /api/conversations/", {}},
      {"GET", "/api/conversations/abc", "", Kind::kHandle, "GET /api/conversations/", {}},
      {"PUT",
       "/api/conversations/sidebar-order",
       "",
       Kind::kHandle,
       "PUT /api/conversations/sidebar-order",
       {}},
      {"PUT", "/api/conversations/other", "", Kind::kMethodNotAllowed, "GET, HEAD", {}},
      // The most specific pattern wins over the subtree.
      {"GET",
       "/api/conversations/c1/events",
       "",
       Kind::kHandle,
       "GET /api/conversations/{id}/events",
       {{"id", "c1"}}},
      {"GET",
       "/api/conversations/c%2F1/events",
       "",
       Kind::kHandle,
       "GET /api/conversations/{id}/events",
       {{"id", "c/1"}}},
      {"GET",
       "/api/conversations/%E4%BD%A0%20x/events",
       "",
       Kind::kHandle,
       "GET /api/conversations/{id}/events",
       {{"id", "你 x"}}},
      {"GET", "/api/conversations/c1/events/more", "", Kind::kHandle, "GET /api/conversations/", {}},
      {"POST",
       "/api/conversations/c1/turns/t9/rewrite",
       "",
       Kind::kHandle,
       "POST /api/conversations/{conversationId}/turns/{turnId}/rewrite",
       {{"conversationId", "c1"}, {"turnId", "t9"}}},
      {"DELETE", "/api/plugins/p1", "", Kind::kHandle, "DELETE /api/plugins/", {}},
      {"GET", "/api/plugins/p1", "", Kind::kMethodNotAllowed, "DELETE", {}},
      // Rest wildcards take the remainder, decoded, and may be empty.
      {"GET", "/files/a/b%20c/d", "", Kind::kHandle, "GET /files/{path...}", {{"path", "a/b c/d"}}},
      {"GET", "/files/", "", Kind::kHandle, "GET /files/{path...}", {{"path", ""}}},
      {"GET", "/files", "", Kind::kRedirect, "/files/", {}},
      {"GET", "/exact/", "", Kind::kHandle, "GET /exact/{$}", {}},
      {"GET", "/exact/x", "", Kind::kNotFound, "", {}},
      {"GET", "/exact", "q=1", Kind::kRedirect, "/exact/?q=1", {}},
      // A one-segment wildcard never matches the empty segment after a final slash.
      {"GET", "/w/value", "", Kind::kHandle, "GET /w/{x}", {{"x", "value"}}},
      {"GET", "/w/", "", Kind::kNotFound, "", {}},
      {"GET", "/dir", "x=1", Kind::kRedirect, "/dir/?x=1", {}},
      {"POST", "/dir", "", Kind::kMethodNotAllowed, "GET, HEAD", {}},
      {"PATCH", "/anymethod/x", "", Kind::kHandle, "/anymethod/", {}},
      {"GET", "/anymethod/special", "", Kind::kHandle, "GET /anymethod/special", {}},
      {"POST", "/anymethod/special", "", Kind::kHandle, "/anymethod/", {}},
      {"HEAD", "/anymethod/special", "", Kind::kHandle, "GET /anymethod/special", {}},
      // Among the routes of one literal path, the request's own method first, then any method; a
      // literal spelled with escapes finds the same route.
      {"GET", "/anymethod/plain", "", Kind::kHandle, "/anymethod/plain", {}},
      {"POST", "/anymethod/plain", "", Kind::kHandle, "POST /anymethod/plain", {}},
      {"HEAD", "/anymethod/plain", "", Kind::kHandle, "HEAD /anymethod/plain", {}},
      {"POST", "/anymethod/pl%61in", "", Kind::kHandle, "POST /anymethod/plain", {}},
      {"GET", "/h%65alth", "", Kind::kHandle, "GET /health", {}},
      {"GET", "/health/", "", Kind::kNotFound, "", {}},
      // Unclean paths are redirected to their clean form, query kept, whether or not it matches.
      {"GET", "/api//conversations", "", Kind::kRedirect, "/api/conversations", {}},
      {"GET", "/a/./b", "q=1", Kind::kRedirect, "/a/b?q=1", {}},
      {"GET", "/api/../health", "", Kind::kRedirect, "/health", {}},
      {"GET", "/api/conversations//events", "", Kind::kRedirect, "/api/conversations/events", {}},
      {"OPTIONS", "*", "", Kind::kBadRequest, "", {}},
  };
  for (const auto& c : cases) {
    // The expectations below do not name their row, so the trace adds its method and path to a
    // failure.
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Router::Decision d = router_.Resolve(c.method, c.path, c.query);
    EXPECT_EQ(d.kind, c.kind);
    // Switches on the expected kind, not the returned one, so a row with a wrong kind still shows
    // how its pattern, location or Allow value differs.
    switch (c.kind) {
      case Kind::kHandle:
        EXPECT_EQ(d.pattern, c.want);
        EXPECT_EQ(d.values, c.values);
        break;
      case Kind::kRedirect:
        EXPECT_EQ(d.location, c.want);
        break;
      case Kind::kMethodNotAllowed:
        EXPECT_EQ(d.allow, c.want);
        break;
      default:
        break;
    }
  }
}

// Covers the step after Resolve: turning a decision into a status, headers and a body. It adds its
// own route to the fixture's table because the handlers there write nothing.
TEST_F(RouterTest, ServeWritesTheStandardAnswers) {
  Router& r = router_;
  // "none" is not a wildcard of the pattern, so PathValue yields an empty string for it and the
  // expected body ends in "none=".
  ASSERT_TRUE(r.Register("GET /items/{id}", [](Request& req, ResponseWriter& w) {
    (void)w.Write(req.Pattern() + " id=" + req.PathValue("id") + " none=" + req.PathValue("none"));
  }));
  // Uses EXPECT_TRUE since the ASSERT macros return without a value and cannot stand in a lambda
  // that returns the recorder.
  auto serve = [&](const char* method, const char* target) {
    auto req = Request::New(method, target);
    EXPECT_TRUE(req);
    testsupport::ResponseRecorder w;
    r.ServeHTTP(*req, w);
    return w;
  };

  auto ok = serve("GET", "/items/a%20b");
  EXPECT_EQ(ok.Code(), 200);
  EXPECT_EQ(ok.Body(), "GET /items/{id} id=a b none=");

  auto missing = serve("GET", "/nowhere");
  EXPECT_EQ(missing.Code(), 404);
  EXPECT_EQ(missing.Body(), "404 page not found\n");
  EXPECT_EQ(missing.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8");

  // /items/1 matches only the GET route added above, so the refusal is a 405 naming GET and the
  // HEAD it implies, not a 404.
  auto wrong = serve("DELETE", "/items/1");
  EXPECT_EQ(wrong.Code(), 405);
  EXPECT_EQ(wrong.Body(), "Method Not Allowed\n");
  EXPECT_EQ(wrong.SentHeaders().Get("Allow"), "GET, HEAD");

  // The doubled slash is cleaned away while the query is carried over as written: "%20" stays
  // escaped in Location.
  auto moved = serve("GET", "/items//1?x=%20");
  EXPECT_EQ(moved.Code(), 301);
  EXPECT_EQ(moved.SentHeaders().Get("Location"), "/items/1?x=%20");
  EXPECT_NE(moved.Body().find("Moved Permanently"), std::string::npos);
}

// A route's body limit reaches its requests; ReadBody holds to it and gives the body once.
TEST(Router, RoutesSetTheirRequestsBodyLimit) {
  Router r;
  // One entry per handler run, in the order the requests are served.
  std::vector<std::string> seen;
  // Reads the body twice to show what a second ReadBody gives: an empty body after a success, the
  // same error after a failure.
  auto read = [&](Request& req, ResponseWriter&) {
    auto first = req.ReadBody();
    auto again = req.ReadBody();
    // The entry reads "limit first second", with a size for a read that worked and the error text
    // for one that failed. Four bytes sent to /tiny give "4 4 0".
    seen.push_back(std::to_string(req.BodyLimit()) + " " +
                   (first ? std::to_string(first->size()) : first.error().Text()) + " " +
                   (again ? std::to_string(again->size()) : again.error().Text()));
  };
  // Registered without a limit of its own, so it shows the default: 1 << 20, or 1048576 bytes.
  ASSERT_TRUE(r.Register("POST /small", read));
  ASSERT_TRUE(r.RegisterWithBodyLimit("POST /upload", 5 << 20, read));
  ASSERT_TRUE(r.RegisterWithBodyLimit("POST /tiny", 4, read));
  // Sizes sit on the limit and one byte past it, as the limit is inclusive: /tiny takes 4 bytes
  // and refuses 5.
  const struct {
    const char* target;
    size_t size;
    const char* want;
  } cases[] = {
      {"/small", 1 << 20, "1048576 1048576 0"},
      {"/small", (1 << 20) + 1,
       "1048576 http: request body too large http: request body too large"},
      {"/upload", 5 << 20, "5242880 5242880 0"},
      {"/tiny", 4, "4 4 0"},
      {"/tiny", 5, "4 http: request body too large http: request body too large"},
  };
  for (const auto& c : cases) {
    auto req = Request::New("POST", c.target);
    ASSERT_TRUE(req);
    req->SetBody(std::string(c.size, 'x'));
    testsupport::ResponseRecorder w;
    r.ServeHTTP(*req, w);
  }
  // Must hold before the loop, which uses one index for both lists; a request that never reached
  // its handler would shift the later entries.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].want) << cases[i].target;
}

TEST(Router, StaticFallbackUnderGetRoot) {
  // "GET /" takes every GET the more specific routes leave, but other methods still get 405/404.
  Router r;
  ASSERT_TRUE(r.Register("GET /", Noop()));
  ASSERT_TRUE(r.Register("GET /api/settings/model", Noop()));
  ASSERT_TRUE(r.Register("PUT /api/settings/model", Noop()));
  EXPECT_EQ(r.Resolve("GET", "/team/123", "").pattern, "GET /");
  EXPECT_EQ(r.Resolve("GET", "/api/unknown", "").pattern, "GET /");
  EXPECT_EQ(r.Resolve("GET", "/api/settings/model", "").pattern, "GET /api/settings/model");
  // Two GET patterns and the PUT one match this path. Allow names GET once, adds the implied HEAD
  // and then PUT.
  auto post = r.Resolve("POST", "/api/settings/model", "");
  EXPECT_EQ(post.kind, Kind::kMethodNotAllowed);
  EXPECT_EQ(post.allow, "GET, HEAD, PUT");
  // Only "GET /" matches here, so PUT, which belongs to another path, must not appear.
  EXPECT_EQ(r.Resolve("POST", "/other", "").allow, "GET, HEAD");
}

TEST(Router, RegisterErrors) {
  Router r;
  ASSERT_TRUE(r.Register("GET /health", Noop()));
  ASSERT_TRUE(r.Register("GET /c/{id}/events", Noop()));
  // Partner of "GET /o/y/{b}" below. Both match /o/y/x, but only this one matches /o/z/x and only
  // the other /o/y/z, so neither is more specific and the later one is refused.
  ASSERT_TRUE(r.Register("GET /o/{a}/x", Noop()));
  struct Case {
    const char* pattern;
    const char* want;
  };
  // The first three rows conflict with the routes above, the rest fail on the pattern itself.
  // Wildcard names do not tell patterns apart: {other} and {id} match the same requests.
  const Case cases[] = {
      {"GET /health",
       "pattern \"GET /health\" conflicts with pattern \"GET /health\": GET /health matches the same "
       "requests as "
       "GET /health"},
      {"GET /c/{other}/events",
       "pattern \"GET /c/{other}/events\" conflicts with pattern \"GET /c/{id}/events\": GET "
       "/c/{other}/events "
       "matches the same requests as GET /c/{id}/events"},
      {"GET /o/y/{b}",
       "pattern \"GET /o/y/{b}\" conflicts with pattern \"GET /o/{a}/x\": GET /o/y/{b} and GET /o/{a}/x both "
       "match some requests, and neither is more specific"},
      {"", "parsing \"\": empty pattern"},
      {"GET", "parsing \"GET\": host/path missing /"},
      {"GET /a/{", "parsing \"GET /a/{\": bad wildcard segment (must end with '}')"},
      {"GET /a/x{b}", "parsing \"GET /a/x{b}\": bad wildcard segment (must start with '{')"},
      {"GET /{a...}/b", "parsing \"GET /{a...}/b\": {...} wildcard not at end"},
      {"GET /{$}/x", "parsing \"GET /{$}/x\": {$} not at end"},
      {"GET /{a}/{a}", "parsing \"GET /{a}/{a}\": duplicate wildcard name \"a\""},
      {"GET /{1a}", "parsing \"GET /{1a}\": bad wildcard name \"1a\""},
      {"GET /{}", "parsing \"GET /{}\": empty wildcard"},
      {"GET /a/../b", "parsing \"GET /a/../b\": non-CONNECT pattern with unclean path can never match"},
      {"GET example.com/a", "parsing \"GET example.com/a\": patterns with a host are not supported"},
      {"G(T /a", "parsing \"G(T /a\": invalid method \"G(T\""},
  };
  for (const auto& c : cases) {
    auto st = r.Register(c.pattern, Noop());
    // Fatal, because the next line reads error(), which exists only if the registration failed.
    ASSERT_FALSE(st) << c.pattern;
    EXPECT_EQ(st.error().Text(), c.want);
  }
  // Callers can tell a conflict from a malformed pattern by the sentinel, without comparing texts.
  EXPECT_TRUE(base::Is(r.Register("GET /health", Noop()).error(), kErrPatternConflict));
  EXPECT_FALSE(base::Is(r.Register("GET /{", Noop()).error(), kErrPatternConflict));
  // The pattern is valid and free, so the empty handler alone causes the refusal.
  EXPECT_FALSE(r.Register("GET /fine", Handler()));

  // Patterns that look alike but are ordered, or disjoint, coexist.
  for (const char* p : {"GET /o/{a}", "GET /o/lit", "POST /health", "HEAD /health", "/health", "GET /c/"}) {
    EXPECT_TRUE(r.Register(p, Noop())) << p;
  }
  // With GET, HEAD and method-less routes on one path, HEAD prefers its own route to the one GET
  // implies, and PATCH falls to the method-less one.
  EXPECT_EQ(r.Resolve("HEAD", "/health", "").pattern, "HEAD /health");
  EXPECT_EQ(r.Resolve("PATCH", "/health", "").pattern, "/health");
  // The failed registrations left nothing behind.
  EXPECT_EQ(r.Resolve("GET", "/o/y/z", "").kind, Kind::kNotFound);
}

// Registration compares a new pattern only with the routes an index says it may meet; it must
// refuse exactly what comparing it with every earlier pattern refuses, naming the earliest one.
TEST(Router, ConflictCheckAgreesWithComparingEveryPattern) {
  // Order matters, as each pattern is judged against those accepted before it: "GET /a/{y}" must
  // be refused naming "GET /a/{x}", which matches the same requests.
  const char* patterns[] = {
      "GET /a/b",
      "GET /a/{x}",
      "/a/b",
      "GET /a/{y}",
      "/{x}/b",
      "POST /a/",
      "POST /a/{rest...}",
      "POST /a/b/c",
      "GET /{$}",
      "GET /x/{$}",
      "GET /x/%2F",
      "GET /x/{x}",
      "/",
      "GET /",
      "HEAD /a/b",
      "GET /m/",
      "/m/{id}/z",
      "GET /m/k/z",
      "/m/k/{z}",
      "DELETE /m/{id...}",
      "/m/{id}/",
      "GET /m/{a}/{b}",
      "PUT /{a}/{b}/c",
      "PUT /q/{b}/{c}",
      "PUT /q/r/",
      "PUT /{a...}",
      "PATCH /{a}",
      "PATCH /p",
      "PATCH /{b}",
      "GET /api/v1/x/",
      "GET /api/{v}/x/y",
      "GET /api/v1/{x}/y",
      "/api/v1/x/y",
      "GET /api/v1/x/{$}",
      "GET /api/v1/",
  };
  Router r;
  // Mirrors the router's accepted patterns in registration order, so the first conflict found is
  // with the earliest one.
  std::vector<Pattern> registered;
  for (const char* text : patterns) {
    SCOPED_TRACE(text);
    auto pattern = Pattern::Parse(text);
    ASSERT_TRUE(pattern);
    // Stays empty when the pattern should be accepted; otherwise holds the text of the pattern the
    // error must name.
    std::optional<std::string> want;
    for (const Pattern& earlier : registered) {
      const Pattern::Relation rel = pattern->Compare(earlier);
      // Only these two relations are conflicts; patterns that are disjoint, or of which one is
      // more specific, may coexist.
      if (rel == Pattern::Relation::kEquivalent || rel == Pattern::Relation::kOverlaps) {
        want = earlier.Text();
        break;
      }
    }
    auto st = r.Register(text, Noop());
    if (!want) {
      EXPECT_TRUE(st);
      // Refused patterns are left out, because the router does not keep them and later ones cannot
      // conflict with them.
      registered.push_back(*pattern);
      continue;
    }
    ASSERT_FALSE(st);
    // Compares only the part naming both patterns; the explanation that follows is checked in
    // RegisterErrors.
    EXPECT_TRUE(st.error().Text().starts_with("pattern \"" + std::string(text) +
                                              "\" conflicts with pattern \"" + *want + "\""))
        << st.error().Text();
  }
  // Both outcomes occur, so the comparison means something.
  EXPECT_GT(registered.size(), 10u);
  // More than ten patterns must have been refused, as the line above asks for more than ten
  // accepted.
  EXPECT_LT(registered.size(), std::size(patterns) - 10);
}

}  // namespace
}  // namespace velmar::httpserver
