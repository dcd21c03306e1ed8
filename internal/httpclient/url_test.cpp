/*
 * Checks URL splitting, escaping and resolving against literal expected strings. ParseURL and
 * ResolveReference each have a table of accepted input and a set of failures, and the failure
 * inputs differ because ParseURL accepts far more. The ResolveReference tests run through libcurl,
 * so they need LoadCurl to succeed.
 */
#include "internal/httpclient/url.h"

#include <gtest/gtest.h>

#include "internal/base/text.h"

namespace velmar::httpclient {
namespace {

TEST(ParseURL, Parts) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* port;
    const char* path;
    const char* opaque;
  };
  // User info, query and fragment are not compared; rows that have them show only that they stay
  // out of the host and path. The HTTPS row shows the scheme lower-cased and the host's case kept.
  const Case cases[] = {
      {"http://127.0.0.1:11434/v1", "http", "127.0.0.1:11434", "127.0.0.1", "11434", "/v1", ""},
      {"HTTPS://API.Example.com/v1/chat?x=1#f", "https", "API.Example.com", "API.Example.com", "", "/v1/chat",
       ""},
      {"http://user:pw@proxy:3128", "http", "proxy:3128", "proxy", "3128", "", ""},
      {"http://[::1]:8080/a", "http", "[::1]:8080", "::1", "8080", "/a", ""},
      {"http://[::1]", "http", "[::1]", "::1", "", "", ""},
      {"localhost:3128", "localhost", "", "", "", "", "3128"},
      {"/just/a/path", "", "", "", "", "/just/a/path", ""},
      {"relative/path", "", "", "", "", "relative/path", ""},
      {"", "", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error().Text();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->Port(), c.port) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
    EXPECT_EQ(u->opaque, c.opaque) << c.in;
  }
}

TEST(ParseURL, Errors) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The first row contrasts with "localhost:3128" above: a scheme cannot start with a digit, so
  // the colon falls in a path segment. In the last row the line feed appears escaped in the
  // message.
  const Case cases[] = {
      {"127.0.0.1:3128", "parse \"127.0.0.1:3128\": first path segment in URL cannot contain colon"},
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"http://host:abc/", "parse \"http://host:abc/\": invalid port \":abc\" after host"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://a\nb", "parse \"http://a\\nb\": net/url: invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.in);
    ASSERT_FALSE(u) << c.in;
    EXPECT_EQ(u.error().Text(), c.want);
  }
}

TEST(PathSegmentEscape, KeepsAnIDInsideItsSegment) {
  const struct {
    // Dots are escaped only when the segment holds nothing else, so "a..b" and "post-1_a.b~c" come
    // back unchanged.
    std::string_view segment, escaped;
  } cases[] = {{"post-1_a.b~c", "post-1_a.b~c"}, {"a/b", "a%2Fb"}, {"x?y#z", "x%3Fy%23z"}, {"..", "%2E%2E"},
               {".", "%2E"}, {"a..b", "a..b"}, {"中 %", "%E4%B8%AD%20%25"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(PathSegmentEscape(c.segment), c.escaped) << c.segment;
}

TEST(FormEncode, SortsKeysAndEscapesLikeAQuery) {
  EXPECT_EQ(QueryEscape("a b+c/d~e.f_g-h"), "a+b%2Bc%2Fd~e.f_g-h");
  EXPECT_EQ(QueryEscape("http://localhost:1455/auth/callback"),
            "http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
  EXPECT_EQ(QueryEscape("中"), "%E4%B8%AD");
  // The fields are passed out of order to show the sort by key.
  EXPECT_EQ(FormEncode({{"refresh_token", "r t"}, {"grant_type", "refresh_token"}, {"client_id", "app_x"}}),
            "client_id=app_x&grant_type=refresh_token&refresh_token=r+t");
}

TEST(ResolveReference, AbsoluteAndRelative) {
  struct Case {
    const char* base;
    const char* reference;
    const char* want;
  };
  // "z/../w" replaces the last segment "y", giving /x/z/../w and then /x/w. "?q=2" keeps the path,
  // and "//b.test/p" keeps only the scheme, so port 8080 is dropped. The lower-case hex is
  // libcurl's; QueryEscape writes upper case.
  const Case cases[] = {
      {"", "HTTP://Example.COM", "http://Example.COM/"},
      {"", "https://example.com/a b?q=中", "https://example.com/a%20b?q=%e4%b8%ad"},
      {"http://a.test/x/y?q=1", "/z", "http://a.test/z"},
      {"http://a.test/x/y?q=1", "z/../w", "http://a.test/x/w"},
      {"http://a.test/x/y", "?q=2", "http://a.test/x/y?q=2"},
      {"http://a.test:8080/x", "//b.test/p", "http://b.test/p"},
      {"https://a.test/x", "http://127.0.0.1:9/p", "http://127.0.0.1:9/p"},
      {"http://a.test/", "http://[::1]:81/", "http://[::1]:81/"},
  };
  for (const auto& c : cases) {
    auto got = ResolveReference(c.base, c.reference);
    ASSERT_TRUE(got) << c.reference << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.base << " + " << c.reference;
  }
}

TEST(ResolveReference, Errors) {
  for (const char* reference : {"", "relative/only", "http://", "http://a.test:99999/", "nosuchscheme://x/"}) {
    auto got = ResolveReference("", reference);
    ASSERT_FALSE(got) << reference << " gave " << *got;
    // Only the prefix is compared, because the reason after it is libcurl's wording.
    EXPECT_TRUE(got.error().Text().starts_with("parse " + base::Quote(reference) + ": ")) << got.error().Text();
  }
}

TEST(CleanBaseURL, TrimsAndFallsBack) {
  // The outer spaces and all three trailing slashes go, while the slashes inside the address stay.
  EXPECT_EQ(CleanBaseURL("  http://127.0.0.1:9/// ", "https://x.test"), "http://127.0.0.1:9");
  EXPECT_EQ(CleanBaseURL(" / ", "https://x.test"), "https://x.test");
  EXPECT_EQ(CleanBaseURL("", "https://x.test"), "https://x.test");
}

}  // namespace
}  // namespace velmar::httpclient
