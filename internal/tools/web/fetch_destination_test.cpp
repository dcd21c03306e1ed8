/*
 * Checks the address classification range by range and the guard decision by decision; only the
 * system resolver's test does a real lookup, of localhost. The guard tests feed localNetworkGuard
 * from a fixed table of names, so each outcome (addresses to connect to, an empty list, a
 * permission request or a lookup error) follows from the host, the grants and the proxy flag
 * alone.
 */
#include "internal/tools/web/fetch_destination.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/toolapi/permission_required.h"

namespace velmar::tools::web {
namespace {

TEST(IsLocalNetworkAddressTest, Ranges) {
  const std::map<std::string, bool> cases = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"192.168.1.1", true},
      {"192.169.1.1", false},
      {"169.254.169.254", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"fc00::1", true},
      {"fdff::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", false},
      {"0.0.0.0", true},
      {"::", true},
      {"8.8.8.8", false},
      {"2001:4860::8888", false},
      {"1.1.1.1", false},
      {"not an address", false},
      // The other special-purpose ranges, at both edges, and their public neighbours.
      {"0.255.255.255", true},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.0", false},
      {"192.0.0.0", true},
      {"192.0.0.255", true},
      {"192.0.1.1", false},
      {"198.18.0.0", true},
      {"198.19.255.255", true},
      {"198.17.255.255", false},
      {"198.20.0.0", false},
      {"240.0.0.1", true},
      {"255.255.255.255", true},
      {"239.255.255.255", false},
      {"::0", true},
      {"::ffff:100.64.0.1", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:10.0.0.1", true},
      {"::ffff:0.0.0.0", true},
      {"64:ff9b::127.0.0.1", true},
      {"64:ff9b::7f00:1", true},
      {"64:ff9b::a9fe:a9fe", true},
      {"64:ff9b::c0a8:101", true},
      {"64:ff9b::808:808", false},
      {"2606:4700:4700::1111", false},
  };
  for (const auto& [ip, local] : cases) EXPECT_EQ(isLocalNetworkAddress(ip), local) << ip;
}

class LocalNetworkGuardTest : public ::testing::Test {
 protected:
  // Records every host asked for, which lets a test prove that no lookup took place, and words an
  // unknown name in the system resolver's form.
  HostResolver Resolver() {
    return [this](const base::Context&, const std::string& host) -> base::Result<std::vector<std::string>> {
      lookups_.push_back(host);
      auto it = names_.find(host);
      if (it == names_.end()) return base::Fail("lookup " + host + ": Name or service not known");
      return it->second;
    };
  }
  // Makes a new guard for each check. The guard decides by Host; URL only shows up in the text of
  // a failed lookup.
  base::Result<std::vector<std::string>> Check(const std::string& host,
                                               std::vector<domain::PermissionResource> grants,
                                               bool proxied = false) {
    return localNetworkGuard(std::move(grants), Resolver())(
        ctx_, {.URL = "http://" + host + "/", .Host = host, .Proxied = proxied});
  }
  static domain::PermissionResource Network(std::string domain) {
    return {.Kind = std::string(domain::kPermissionResourceNetwork), .Domain = std::move(domain)};
  }
  static void ExpectRequest(const base::Result<std::vector<std::string>>& got, const std::string& domain) {
    ASSERT_FALSE(got);
    auto request = toolapi::RequiredPermissions(got.error());
    ASSERT_TRUE(request) << got.error().Text();
    ASSERT_EQ(request->Resources.size(), 1u);
    EXPECT_EQ(request->Resources[0], Network(domain));
  }

  std::map<std::string, std::vector<std::string>> names_ = {
      {"public.test", {"93.184.216.34", "2606:2800::1"}},
      {"mixed.test", {"93.184.216.34", "10.0.0.7"}},
      {"localhost", {"::1", "127.0.0.1"}},
  };
  std::vector<std::string> lookups_;
  base::Context ctx_;
};

TEST_F(LocalNetworkGuardTest, PublicHostsGoToTheCheckedAddresses) {
  auto got = Check("public.test", {});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, (std::vector<std::string>{"93.184.216.34", "2606:2800::1"}));
  auto literal = Check("8.8.8.8", {});
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->empty());  // an address needs no pinning
  EXPECT_EQ(lookups_, std::vector<std::string>{"public.test"});
}

TEST_F(LocalNetworkGuardTest, LocalDestinationsNeedAGrant) {
  ExpectRequest(Check("127.0.0.1", {}), "127.0.0.1");
  ExpectRequest(Check("localhost", {Network("127.0.0.1")}), "localhost");
  ExpectRequest(Check("mixed.test", {Network("*.mixed.test")}), "mixed.test");  // one local address is enough
  ExpectRequest(Check("::ffff:127.0.0.1", {}), "::ffff:127.0.0.1");

  // A grant lifts the refusal but not the pinning: the checked addresses still come back.
  auto granted = Check("localhost", {Network("localhost")});
  ASSERT_TRUE(granted) << granted.error().Text();
  EXPECT_EQ(*granted, (std::vector<std::string>{"::1", "127.0.0.1"}));
  ASSERT_TRUE(Check("mixed.test", {Network("*")}));
  ASSERT_TRUE(Check("127.0.0.1", {Network("127.0.0.1")}));
}

TEST_F(LocalNetworkGuardTest, ThroughAProxy) {
  // Still checked where the name resolves here; never pinned; an unknown name is the proxy's.
  ExpectRequest(Check("localhost", {}, true), "localhost");
  auto public_host = Check("public.test", {}, true);
  ASSERT_TRUE(public_host);
  EXPECT_TRUE(public_host->empty());
  auto unknown = Check("intranet.corp", {}, true);
  ASSERT_TRUE(unknown) << unknown.error().Text();
  EXPECT_TRUE(unknown->empty());

  // The same name without a proxy: there is no one to leave it to, so the lookup error ends the
  // hop, prefixed with the request's URL.
  auto direct = Check("intranet.corp", {});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().Text(),
            "Get \"http://intranet.corp/\": lookup intranet.corp: Name or service not known");
}

TEST(SystemHostResolverTest, ResolvesLoopbackNames) {
  auto got = systemHostResolver()(base::Context(), "localhost");
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_FALSE(got->empty());
  // Which loopback addresses come back depends on the machine, so only their being local is
  // checked.
  for (const std::string& ip : *got) EXPECT_TRUE(isLocalNetworkAddress(ip)) << ip;

  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  // The context has ended before the call, so the resolver returns its error without starting a
  // lookup thread.
  auto ended = systemHostResolver()(ctx, "localhost");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().Is(base::kCanceled));
}

}  // namespace
}  // namespace velmar::tools::web
