/*
 * Checks name resolution and key selection as pure functions, with settings and environment built
 * in memory. Most tests are tables whose rows hold an input and the exact result, run by one loop
 * that prints the row on failure. The key tests rest on an environment where each variable's value
 * is its own name, so the returned key tells which variable was read.
 */
#include "internal/llm/configured/resolve.h"

#include <gtest/gtest.h>

#include <map>

namespace velmar::llm::configured {
namespace {

// "single" is both the top-level provider and a list entry with a different URL and no key, so a
// result shows which source each field came from. Keys carry spaces to check trimming, and
// DefaultModel is left empty for the tests to set.
domain::ModelSettings Settings() {
  domain::ModelSettings s;
  s.ProviderName = "single";
  s.BaseURL = "https://api.deepseek.com/chat/completions";
  s.Model = "deepseek-chat";
  s.APIKey = " top-key ";
  s.Providers = {
      {.Name = "deepseek",
       .BaseURL = "https://api.deepseek.com",
       .APIKey = "  ds-key  ",
       .ModelTypes = {{"vl", "multimodal"}, {"odd", "Multimodal"}}},
      {.Name = "single", .BaseURL = "https://gw.example/v1/"},  // no key: the top-level one applies
      {.Name = "openai"},
      {.Name = "off", .BaseURL = "https://off.example/v1", .Enabled = false},
  };
  return s;
}

TEST(Resolve, Names) {
  struct Case {
    const char* requested;
    std::string default_model;
    ResolvedModel want;
  };
  // The expected values are provider, model, type, base URL and key, in that order. With both
  // names empty the result is built from "single" and "deepseek-chat": the URL comes from the list
  // entry, without its final slash, and the key from the top level, trimmed to "top-key". The
  // "deepseek" URL has no path in the settings and gains "/v1".
  const Case cases[] = {
      {"deepseek/deepseek-chat",
       "",
       {"deepseek", "deepseek-chat", "text", "https://api.deepseek.com/v1", "ds-key"}},
      {" deepseek/vl ", "", {"deepseek", "vl", "multimodal", "https://api.deepseek.com/v1", "ds-key"}},
      {"deepseek/odd", "", {"deepseek", "odd", "text", "https://api.deepseek.com/v1", "ds-key"}},
      {"deepseek/a/b", "", {"deepseek", "a/b", "text", "https://api.deepseek.com/v1", "ds-key"}},
      {"", "deepseek/vl", {"deepseek", "vl", "multimodal", "https://api.deepseek.com/v1", "ds-key"}},
      {"", "", {"single", "deepseek-chat", "text", "https://gw.example/v1", "top-key"}},
      {"openai/gpt-5", "", {"openai", "gpt-5", "text", "https://api.openai.com/v1", ""}},
      {"off/m", "", {"off", "m", "text", "https://off.example/v1", ""}},  // switched off, still used
  };
  for (const auto& c : cases) {
    // The settings are built anew for each row, so one row's default model cannot reach the next.
    domain::ModelSettings s = Settings();
    s.DefaultModel = c.default_model;
    auto got = Resolve(c.requested, s);
    ASSERT_TRUE(got) << c.requested << ": " << got.error().Text();
    // The defaulted equality compares all five fields, so an unexpected change in any of them
    // fails the row.
    EXPECT_EQ(*got, c.want) << c.requested;
  }
}

TEST(Resolve, SingleProviderFormHasNoModelTypes) {
  domain::ModelSettings s;
  s.ProviderName = "solo";
  s.BaseURL = "http://127.0.0.1:11434";
  s.Model = "qwen";
  // The requested model differs from the configured "qwen" and is still accepted: the top-level
  // Model only serves as a fallback name and does not limit what may be asked for.
  auto got = Resolve("solo/vision", s);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, (ResolvedModel{"solo", "vision", "text", "http://127.0.0.1:11434/v1", ""}));
}

TEST(Resolve, Errors) {
  struct Case {
    const char* requested;
    bool drop_fallbacks;
    const char* want;
  };
  // Only the first row drops the fallbacks; without that, its empty name would resolve to
  // "single/deepseek-chat". The next three rows cover a missing slash, an empty provider and an
  // empty model, and the last two are well formed but name no known provider.
  const Case cases[] = {
      {"", true, "model name must be provider/model, got \"\""},
      {"justmodel", false, "model name must be provider/model, got \"justmodel\""},
      {"/m", false, "model name must be provider/model, got \"/m\""},
      {"p/", false, "model name must be provider/model, got \"p/\""},
      {"DeepSeek/deepseek-chat", false, "provider \"DeepSeek\" not found in model settings"},
      {"nobody/m", false, "provider \"nobody\" not found in model settings"},
  };
  for (const auto& c : cases) {
    domain::ModelSettings s = Settings();
    if (c.drop_fallbacks) s.Model.clear();  // ProviderName alone is not enough
    auto got = Resolve(c.requested, s);
    ASSERT_FALSE(got) << c.requested;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

// The returned function owns the map, so it stays valid after the argument is gone. Absent names
// give nullopt, as distinct from variables that are set but blank.
httpclient::EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Every variable set, each to its own name: the result shows which one was read.
const std::map<std::string, std::string> kAllKeys = {
    {"ZHIPU_API_KEY", "ZHIPU_API_KEY"},         {"OPENAI_API_KEY", "OPENAI_API_KEY"},
    {"DEEPSEEK_API_KEY", "DEEPSEEK_API_KEY"},   {"ANTHROPIC_API_KEY", "ANTHROPIC_API_KEY"},
    {"DASHSCOPE_API_KEY", "DASHSCOPE_API_KEY"}, {"BAILIAN_API_KEY", "BAILIAN_API_KEY"},
    {"OLLAMA_API_KEY", "OLLAMA_API_KEY"},       {"VELMAR_API_KEY", "VELMAR_API_KEY"},
};

TEST(ResolveAPIKey, AKeyGoesOnlyWhereItBelongs) {
  struct Case {
    const char* name;
    ResolvedModel model;
    std::map<std::string, std::string> env;
    const char* want;
  };
  // Works on a copy, so removing names for one row leaves the shared map whole for the others.
  auto without = [](std::initializer_list<const char*> names) {
    auto env = kAllKeys;
    for (const char* n : names) env.erase(n);
    return env;
  };
  // Rows with every variable set show which one is preferred; rows made by without() show what is
  // read next, or that nothing else may be. For the Anthropic host without its own variable, six
  // other vendor keys are still set, yet the system's key is the answer. In the last row the first
  // value trims to nothing and is skipped, and " v " comes back as "v".
  const Case cases[] = {
      {"settings key first", {"x", "m", "text", "https://api.deepseek.com/v1", "own"}, kAllKeys, "own"},
      {"DeepSeek host, whatever the name",
       {"my-ds", "m", "text", "https://api.deepseek.com/v1", ""},
       kAllKeys,
       "DEEPSEEK_API_KEY"},
      {"OpenAI host", {"x", "m", "text", "https://api.openai.com/v1", ""}, kAllKeys, "OPENAI_API_KEY"},
      {"empty base URL goes to OpenAI", {"deepseek", "m", "text", "", ""}, kAllKeys, "OPENAI_API_KEY"},
      {"Zhipu host",
       {"x", "m", "text", "https://open.bigmodel.cn/api/paas/v4", ""},
       kAllKeys,
       "ZHIPU_API_KEY"},
      {"Anthropic host reads only its own",
       {"x", "m", "text", "https://api.anthropic.com", ""},
       without({"ANTHROPIC_API_KEY"}),
       "VELMAR_API_KEY"},
      {"DashScope host",
       {"x", "m", "text", "https://dashscope.aliyuncs.com/compatible-mode/v1", ""},
       kAllKeys,
       "DASHSCOPE_API_KEY"},
      {"DashScope then Bailian",
       {"x", "m", "text", "https://dashscope.aliyuncs.com/compatible-mode/v1", ""},
       without({"DASHSCOPE_API_KEY"}),
       "BAILIAN_API_KEY"},
      {"DashScope's Anthropic path gets DashScope keys, not Anthropic's",
       {"x", "m", "text", "https://dashscope.aliyuncs.com/apps/anthropic", ""},
       kAllKeys,
       "DASHSCOPE_API_KEY"},
      {"unknown host: only the system's own key",
       {"custom", "m", "text", "https://llm.example.net/v1", ""},
       kAllKeys,
       "VELMAR_API_KEY"},
      {"a vendor's name on another host selects nothing",
       {"openai", "m", "text", "https://llm.example.net/v1", ""},
       kAllKeys,
       "VELMAR_API_KEY"},
      {"look-alike host",
       {"x", "m", "text", "https://api.openai.com.evil.example/v1", ""},
       kAllKeys,
       "VELMAR_API_KEY"},
      {"unknown host, no system key",
       {"custom", "m", "text", "https://llm.example.net/v1", ""},
       without({"VELMAR_API_KEY"}),
       ""},
      {"ollama's service", {"o", "m", "text", "https://ollama.com/v1", ""}, kAllKeys, "OLLAMA_API_KEY"},
      {"local server: placeholder",
       {"local", "m", "text", "http://localhost:11434/v1", ""},
       {},
       "velmar-local"},
      {"local server: the system key wins",
       {"local", "m", "text", "http://127.0.0.1:11434/v1", ""},
       kAllKeys,
       "VELMAR_API_KEY"},
      {"other host: no placeholder", {"lan", "m", "text", "http://192.168.1.5:11434/v1", ""}, {}, ""},
      {"blank variables are skipped",
       {"x", "m", "text", "https://api.openai.com/v1", ""},
       {{"OPENAI_API_KEY", "   "}, {"VELMAR_API_KEY", " v "}},
       "v"},
  };
  // The row's description is printed on failure, since the URL and the key alone would not say
  // which rule was broken.
  for (const auto& c : cases) EXPECT_EQ(ResolveAPIKey(c.model, Env(c.env)), c.want) << c.name;
}

TEST(ProviderFromBaseURL, Table) {
  struct Case {
    const char* url;
    const char* want;
  };
  // The three DashScope rows differ only in their path, which decides between "anthropic" and
  // "dashscope". "notopenai.com" ends with a vendor's domain but has no dot before it, so it names
  // no vendor.
  const Case cases[] = {
      {"https://api.anthropic.com", "anthropic"},
      {"https://dashscope.aliyuncs.com/apps/anthropic", "anthropic"},
      {"https://dashscope.aliyuncs.com/api/v2/apps/claude-code-proxy", "anthropic"},
      {"https://dashscope.aliyuncs.com/compatible-mode/v1", "dashscope"},
      {"https://open.bigmodel.cn/api/paas/v4", "zhipu"},
      {"https://api.deepseek.com", "deepseek"},
      {"https://api.openai.com/v1", "openai"},
      {"https://notopenai.com/v1", ""},
      {"http://127.0.0.1:8080", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProviderFromBaseURL(c.url), c.want) << c.url;
  // The scheme and host are matched without regard to case, and the port is dropped.
  EXPECT_EQ(BaseURLHost("HTTPS://API.DeepSeek.com:443/v1"), "api.deepseek.com");
  // Without a scheme the text does not parse as a URL, which gives an empty host rather than a
  // guess.
  EXPECT_EQ(BaseURLHost("127.0.0.1:80"), "");
  // The port plays no part in the decision, and the IPv6 form is compared without its brackets.
  EXPECT_TRUE(IsLocalBaseURL("http://0.0.0.0:1"));
  EXPECT_TRUE(IsLocalBaseURL("http://[::1]:1/v1"));
  // Local hosts are compared as exact names, so another address of the loopback range does not
  // count as local; the client tests rely on this for their "remote" provider.
  EXPECT_FALSE(IsLocalBaseURL("http://127.0.0.2:1/v1"));
}

}  // namespace
}  // namespace velmar::llm::configured
