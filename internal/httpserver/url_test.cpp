/*
 * Pins down the URL helpers, request target parsing and header handling through fixed inputs and
 * their exact results. Each test builds its own values and shares no state with the others, so
 * their order does not matter. Where an ASSERT stands, the lines after it read a value or an error
 * that exists only if the check holds.
 */
#include "internal/httpserver/url.h"

#include <gtest/gtest.h>

#include "internal/httpserver/header.h"
#include "internal/httpserver/request.h"

namespace velmar::httpserver {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // "/a/%2E%2E/b" comes back as it is because CleanPath does not decode: an escaped ".." is an
  // ordinary element to it, and so is "..b".
  const Case cases[] = {
      {"", "/"},         {"/", "/"},           {"a/b", "/a/b"},
      {"/a//b", "/a/b"}, {"/a/./b", "/a/b"},   {"/a/../b", "/b"},
      {"/../a", "/a"},   {"/a/b/..", "/a"},    {"/a/b/../", "/a/"},
      {"/a/", "/a/"},    {"//", "/"},          {"/a/b/./", "/a/b/"},
      {"/..", "/"},      {"/a/..b", "/a/..b"}, {"/a/%2E%2E/b", "/a/%2E%2E/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(Unescape, PathKeepsPlusQueryMakesSpace) {
  EXPECT_EQ(*PathUnescape("a%20b+c%2F"), "a b+c/");
  EXPECT_EQ(*QueryUnescape("a%20b+c"), "a b c");
  // Three escapes yield the three UTF-8 bytes of one character, since decoding works byte by byte.
  EXPECT_EQ(*PathUnescape("%E4%BD%A0"), "你");
  auto bad = PathUnescape("a%zzb");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid URL escape \"%zz\"");
  auto short_escape = PathUnescape("a%2");
  ASSERT_FALSE(short_escape);
  EXPECT_EQ(short_escape.error().Text(), "invalid URL escape \"%2\"");
}

TEST(ParseQuery, OrderDecodingAndBadPairs) {
  // Three pieces drop out: the empty one between "&&", bad for its malformed escape and semi for
  // its ';'. The second a stays as a pair of its own.
  auto q = ParseQuery("a=1&b=x+y&a=2&&flag&bad=%zz&semi=1;2&c=%26");
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "x y"}, {"a", "2"}, {"flag", ""}, {"c", "&"}};
  EXPECT_EQ(q, want);
}

TEST(Request, TargetForms) {
  auto r = Request::New("GET", "/api/x%20y?workspace=%2Ftmp&a=1&a=2");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Path(), "/api/x y");
  EXPECT_EQ(r->EscapedPath(), "/api/x%20y");
  EXPECT_EQ(r->RawQuery(), "workspace=%2Ftmp&a=1&a=2");
  EXPECT_EQ(r->Query("workspace"), "/tmp");
  EXPECT_EQ(r->Query("a"), "1");
  EXPECT_EQ(r->QueryValues("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(r->HasQuery("missing"));
  EXPECT_EQ(r->Query("missing"), "");

  // An absolute target supplies the host as well, and one without a path reads as "/".
  auto abs = Request::New("GET", "http://127.0.0.1:8080/health?x=1");
  ASSERT_TRUE(abs);
  EXPECT_EQ(abs->Path(), "/health");
  EXPECT_EQ(abs->Host(), "127.0.0.1:8080");
  auto bare = Request::New("GET", "http://example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Path(), "/");

  EXPECT_FALSE(Request::New("GET", "relative/path"));
  EXPECT_FALSE(Request::New("GET", "/bad%zz"));
  EXPECT_EQ(Request::New("OPTIONS", "*")->EscapedPath(), "*");
}

TEST(Header, CaseInsensitiveMultiValued) {
  Header h;
  h.Add("content-type", "text/plain");
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  EXPECT_EQ(h.Get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(h.Values("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(h.Fields()[0].first, "Content-Type");
  // Set replaces both cookies stored under this name, where Add had appended.
  h.Set("SET-COOKIE", "c=3");
  EXPECT_EQ(h.Values("set-cookie"), (std::vector<std::string>{"c=3"}));
  h.Del("Content-Type");
  EXPECT_FALSE(h.Has("content-type"));
  EXPECT_EQ(CanonicalHeaderKey("x-request-ID"), "X-Request-Id");
  // A space cannot occur in a header name, so the key comes back unchanged instead of capitalised.
  EXPECT_EQ(CanonicalHeaderKey("bad key"), "bad key");
  h.Add("Connection", "keep-alive, Close");
  EXPECT_TRUE(HeaderHasToken(h, "connection", "close"));
  EXPECT_FALSE(HeaderHasToken(h, "connection", "upgrade"));
}

TEST(Header, GetViewReadsTheFirstValueInPlace) {
  Header h;
  h.Add("Accept", "text/html");
  h.Add("accept", "application/json");
  EXPECT_EQ(h.GetView("ACCEPT"), "text/html");
  EXPECT_EQ(h.GetView("ACCEPT").data(), h.Fields()[0].second.data()) << "no copy of the value";
  EXPECT_EQ(h.GetView("Accept-Language"), "");
}

}  // namespace
}  // namespace velmar::httpserver
