#include "internal/httpclient/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace velmar::httpclient {
namespace {

TEST(ProxyURLForScheme, OneAddressServesBothSchemes) {
  struct Case {
    const char* http;
    const char* https;
    const char* scheme;
    const char* want;
  };
  const Case cases[] = {
      {"http://hp:1", "", "http", "http://hp:1"},
      {"http://hp:1", "", "https", "http://hp:1"},
      {"", "http://sp:2", "http", "http://sp:2"},
      {"", "http://sp:2", "https", "http://sp:2"},
      {"http://hp:1", "http://sp:2", "http", "http://hp:1"},
      {"http://hp:1", "http://sp:2", "https", "http://sp:2"},
      {"  http://hp:1 ", "  ", "https", "http://hp:1"},
      {"", "", "https", ""},
      {"http://hp:1", "http://sp:2", "HTTPS", "http://hp:1"},  // the scheme is compared exactly
      {"http://hp:1", "http://sp:2", "ws", "http://hp:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProxyURLForScheme(c.http, c.https, {}, c.scheme), c.want)
        << c.http << "|" << c.https << "|" << c.scheme;
  }
}

TEST(NoProxyMatch, ExactRules) {
  struct Case {
    const char* host;
    std::vector<std::string> list;
    bool want;
  };
  const Case cases[] = {
      {"api.example.com", {".example.com"}, true},
      {"example.com", {".example.com"}, false},  // a dot entry covers sub-domains only
      {"example.com", {"example.com"}, true},
      {"api.example.com", {"example.com"}, false},  // a bare entry covers only itself
      {"api.example.com", {"*.EXAMPLE.com"}, true},
      {"example.com", {"*.example.com"}, false},
      {"anything.test", {"*"}, true},
      {"API.Example.COM:8443", {"api.example.com"}, true},  // the port of the host is dropped
      {"api.example.com", {"api.example.com:443"}, false},  // an entry with a port matches nothing
      {"  api.example.com ", {"  API.example.com  "}, true},
      {"127.0.0.1", {}, false},             // loopback is not special
      {"10.1.2.3", {"10.0.0.0/8"}, false},  // no address ranges
      {"", {"*"}, false},
      {"host", {"", " "}, false},
      {"[::1]:80", {"::1"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoProxyMatch(c.host, c.list), c.want) << c.host << " vs " << (c.list.empty() ? "" : c.list[0]);
  }
}

EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ChooseProxy, SettingsThenEnvironment) {
  struct Case {
    const char* name;
    ProxyConfig config;
    std::map<std::string, std::string> env;
    const char* url;
    const char* want_proxy;  // "" direct
    bool want_env;
  };
  const Case cases[] = {
      {"http proxy for http", {"http://p:1", "", {}}, {}, "http://a.test/x", "http://p:1", false},
      {"http proxy for https", {"http://p:1", "", {}}, {}, "https://a.test/x", "http://p:1", false},
      {"https proxy for http", {"", "http://s:2", {}}, {}, "http://a.test/x", "http://s:2", false},
      {"listed host direct", {"http://p:1", "", {"a.test"}}, {}, "http://a.test:8080/x", "", false},
      {"star direct", {"http://p:1", "http://s:2", {"*"}}, {}, "https://a.test/x", "", false},
      {"loopback proxied", {"http://p:1", "", {}}, {}, "http://127.0.0.1:9/x", "http://p:1", false},
      {"settings win over env",
       {"http://p:1", "", {}},
       {{"HTTP_PROXY", "http://e:3"}},
       "http://a.test/",
       "http://p:1",
       false},
      {"env http", {}, {{"HTTP_PROXY", "http://e:3"}}, "http://a.test/", "http://e:3", true},
      {"env lower case", {}, {{"http_proxy", "http://e:4"}}, "http://a.test/", "http://e:4", true},
      {"env upper first",
       {},
       {{"HTTP_PROXY", "http://e:3"}, {"http_proxy", "http://e:4"}},
       "http://a.test/",
       "http://e:3",
       true},
      {"env https only for https", {}, {{"HTTPS_PROXY", "http://e:5"}}, "http://a.test/", "", true},
      {"env https", {}, {{"HTTPS_PROXY", "http://e:5"}}, "https://a.test/", "http://e:5", true},
      {"env no scheme gets http", {}, {{"HTTP_PROXY", "e:6"}}, "http://a.test/", "http://e:6", true},
      {"env loopback direct", {}, {{"HTTP_PROXY", "http://e:3"}}, "http://127.0.0.1:9/", "", true},
      {"env localhost direct", {}, {{"HTTP_PROXY", "http://e:3"}}, "http://localhost:9/", "", true},
      {"env no_proxy suffix",
       {},
       {{"HTTP_PROXY", "http://e:3"}, {"NO_PROXY", "test"}},
       "http://a.test/",
       "",
       true},
      {"env no_proxy cidr",
       {},
       {{"HTTP_PROXY", "http://e:3"}, {"no_proxy", "10.0.0.0/8"}},
       "http://10.2.3.4/",
       "",
       true},
      {"env no_proxy port",
       {},
       {{"HTTP_PROXY", "http://e:3"}, {"NO_PROXY", "a.test:81"}},
       "http://a.test/",
       "http://e:3",
       true},
      {"env nothing", {}, {}, "http://a.test/", "", true},
  };
  for (const auto& c : cases) {
    auto got = ChooseProxy(c.config, c.url, FakeEnv(c.env));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->proxy_url, c.want_proxy) << c.name;
    EXPECT_EQ(got->from_environment, c.want_env) << c.name;
  }
}

// A WebSocket takes the proxy of its HTTP twin: wss the HTTPS one, ws the HTTP one.
TEST(ChooseWebSocketProxy, DecidesAsTheMatchingHTTPScheme) {
  struct Case {
    const char* url;
    std::map<std::string, std::string> env;
    const char* want_proxy;
  };
  const Case cases[] = {
      {"wss://a.test/ws", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:2"}}, "http://s:1"},
      {"WSS://a.test/ws", {{"HTTPS_PROXY", "http://s:1"}}, "http://s:1"},
      {"ws://a.test/ws", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:2"}}, "http://p:2"},
      {"ws://a.test/ws", {{"HTTPS_PROXY", "http://s:1"}}, ""},
      {"wss://a.test/ws", {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a.test"}}, ""},
      {"wss://127.0.0.1:9/ws", {{"HTTPS_PROXY", "http://s:1"}}, ""},
  };
  for (const auto& c : cases) {
    auto got = ChooseWebSocketProxy({}, c.url, FakeEnv(c.env));
    ASSERT_TRUE(got) << c.url << ": " << got.error().Text();
    EXPECT_EQ(got->proxy_url, c.want_proxy) << c.url;
  }
}

TEST(ChooseProxy, UnusableAddressFailsTheRequest) {
  struct Case {
    const char* address;
    const char* want;
  };
  const Case cases[] = {
      {"127.0.0.1:3128", "parse \"127.0.0.1:3128\": first path segment in URL cannot contain colon"},
      {"localhost:3128", "proxy address \"localhost:3128\" has unsupported scheme \"localhost\""},
      {"http://", "proxy address \"http://\" has no host"},
  };
  for (const auto& c : cases) {
    auto got = ChooseProxy({c.address, "", {}}, "http://a.test/", FakeEnv({}));
    ASSERT_FALSE(got) << c.address;
    EXPECT_EQ(got.error().Text(), c.want);
    // A listed host never looks at the address.
    EXPECT_TRUE(ChooseProxy({c.address, "", {"a.test"}}, "http://a.test/", FakeEnv({})));
  }
  EXPECT_TRUE(ChooseProxy({"socks5h://127.0.0.1:1080", "", {}}, "http://a.test/", FakeEnv({})));
  // A password in the address never reaches an error text.
  auto secret = ChooseProxy({"http://me:hunter2@proxy:abc", "", {}}, "http://a.test/", FakeEnv({}));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().Text(), "parse \"http://me:xxxxx@proxy:abc\": invalid port \":abc\" after host");
  auto env_secret = ChooseProxy({}, "http://a.test/", FakeEnv({{"HTTP_PROXY", "http://me:hunter2@[bad"}}));
  ASSERT_FALSE(env_secret);
  EXPECT_EQ(env_secret.error().Text(), "invalid proxy address \"http://me:xxxxx@[bad\"");
  // A password holding "@" is masked whole.
  auto at_secret = ChooseProxy({"ftp://me:hun@ter2@proxy:3128", "", {}}, "http://a.test/", FakeEnv({}));
  ASSERT_FALSE(at_secret);
  EXPECT_EQ(at_secret.error().Text(),
            "proxy address \"ftp://me:xxxxx@proxy:3128\" has unsupported scheme \"ftp\"");
}

}  // namespace
}  // namespace velmar::httpclient
