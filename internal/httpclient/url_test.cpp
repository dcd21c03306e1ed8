#include "internal/httpclient/url.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmar::httpclient
