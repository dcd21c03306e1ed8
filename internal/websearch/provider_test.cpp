/*
 * Checks the part of a search that comes before any request: choosing the provider, bounding the
 * result count and reading the service addresses. Configured() supplies settings with a key for
 * both services, and the tests change one thing in them to reach a given failure. Nothing goes
 * over the network, since providers are built and inspected but never asked to search.
 */
#include "internal/websearch/provider.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/websearch/brave.h"
#include "internal/websearch/error.h"
#include "internal/websearch/tavily.h"

namespace velmar::websearch {
namespace {

// Both entries carry a key whichever name is chosen, so a wrong pick shows up as the wrong type
// and not as a missing key.
domain::WebSearchSettings Configured(std::string provider) {
  domain::WebSearchSettings s;
  s.Provider = std::move(provider);
  s.Providers["tavily"] = {.APIKey = "tvly-key", .SearchDepth = "basic"};
  s.Providers["brave"] = {.APIKey = "brave-key"};
  return s;
}

TEST(NewProvider, PicksTheProviderByName) {
  struct Case {
    const char* name;
    bool brave;
  };
  for (const Case& c : {Case{" Brave ", true}, Case{"brave", true}, Case{"", false}, Case{"TAVILY", false}}) {
    auto provider = NewProvider(Configured(c.name), {});
    ASSERT_TRUE(provider) << c.name << ": " << provider.error().Text();
    // The factory hands back the abstract Provider, so the concrete type is told by dynamic_cast;
    // checking both types also catches a provider that is neither.
    EXPECT_EQ(dynamic_cast<const BraveProvider*>(provider->get()) != nullptr, c.brave) << c.name;
    EXPECT_EQ(dynamic_cast<const TavilyProvider*>(provider->get()) != nullptr, !c.brave) << c.name;
  }
}

TEST(NewProvider, NotConfigured) {
  domain::WebSearchSettings other = Configured("bing");
  other.Providers["bing"] = {.APIKey = "k"};  // an entry of that name is not enough
  domain::WebSearchSettings blank = Configured("brave");
  blank.Providers["brave"].APIKey = " \t ";
  domain::WebSearchSettings missing = Configured("tavily");
  missing.Providers.erase("tavily");
  struct Case {
    const char* name;
    domain::WebSearchSettings settings;
    const char* cause;
  };
  const Case cases[] = {
      {"unknown provider", other, "不支持的搜索服务: bing"},
      {"blank key", blank, "缺少搜索服务 API Key"},
      {"no entry", missing, "不支持的搜索服务: tavily"},
  };
  for (const Case& c : cases) {
    auto provider = NewProvider(c.settings, {});
    ASSERT_FALSE(provider) << c.name;
    EXPECT_EQ(provider.error().Text(), c.cause) << c.name;
    ASSERT_NE(AsError(provider.error()), nullptr) << c.name;
    EXPECT_EQ(AsError(provider.error())->Code, kErrorNotConfigured) << c.name;
    EXPECT_EQ(UserMessage(provider.error()), "请先在“设置 → 公司网络 → 联网搜索”中配置搜索服务。") << c.name;
  }
}

TEST(BoundedMaxResults, FiveByDefaultTenAtMost) {
  // Covers both sides of the bounds: 0 and -3 give the default 5, 10 passes unchanged and 25 is
  // cut to 10.
  const std::map<int64_t, int64_t> cases = {{-3, 5}, {0, 5}, {1, 1}, {7, 7}, {10, 10}, {25, 10}};
  for (const auto& [in, want] : cases) EXPECT_EQ(BoundedMaxResults(in), want) << in;
}

TEST(EndpointsFromEnv, RealServicesUnlessTheEnvironmentNamesOthers) {
  // This lookup answers a blank for every name, which must count as unset and not as an empty
  // address.
  const Endpoints real = EndpointsFromEnv([](std::string_view) { return std::optional<std::string>(" "); });
  EXPECT_EQ(real.Brave, "https://api.search.brave.com");
  EXPECT_EQ(real.Tavily, "https://api.tavily.com");
  const Endpoints local = EndpointsFromEnv([](std::string_view name) -> std::optional<std::string> {
    // The blanks and the trailing slash must go, because the providers append their path straight
    // to this text.
    if (name == kBraveURLEnv) return " http://127.0.0.1:9/ ";
    if (name == kTavilyURLEnv) return "http://127.0.0.1:8";
    return std::nullopt;
  });
  EXPECT_EQ(local.Brave, "http://127.0.0.1:9");
  EXPECT_EQ(local.Tavily, "http://127.0.0.1:8");
}

}  // namespace
}  // namespace velmar::websearch
