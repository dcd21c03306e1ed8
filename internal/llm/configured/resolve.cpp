/*
 * Turns a requested model name and the settings into a provider, model, type, URL and key, and
 * then decides which key a call may carry. Resolve fills a ResolvedModel from the settings alone;
 * ResolveAPIKey takes that result and consults the environment only if it holds no key. Host
 * decisions go through Parse, which normalizes and lower-cases the URL, and the matchers built on
 * OnDomain.
 */
#include "internal/llm/configured/resolve.h"

#include <initializer_list>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/llm/configured/key_variables.h"
#include "internal/llm/openai/client.h"
#include "internal/modelcatalog/base_url.h"

namespace velmar::llm::configured {
namespace {

// The host must already be in lower case. The character before the suffix has to be a dot: for
// "api.openai.com" (14 characters) and "openai.com" (10) that is index 3, a dot, while
// "notopenai.com" has a "t" at index 2 and is refused. The size test comes first and keeps the
// index in range.
bool OnDomain(std::string_view host, std::initializer_list<std::string_view> domains) {
  for (std::string_view d : domains) {
    if (host == d ||
        (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

bool OnOpenAI(std::string_view host) { return OnDomain(host, {"openai.com"}); }
bool OnAnthropic(std::string_view host) { return OnDomain(host, {"anthropic.com"}); }
// Full service hosts are listed, because their parent domain would match other hosts too.
bool OnDashScope(std::string_view host) {
  return OnDomain(host, {"dashscope.aliyuncs.com", "dashscope-intl.aliyuncs.com"});
}
bool OnZhipu(std::string_view host) { return OnDomain(host, {"bigmodel.cn", "z.ai"}); }
bool OnDeepSeek(std::string_view host) { return OnDomain(host, {"deepseek.com"}); }
bool OnOllamaService(std::string_view host) { return OnDomain(host, {"ollama.com"}); }

struct HostAndPath {
  std::string host, path;
  bool ok = false;
};

HostAndPath Parse(std::string_view base_url) {
  // Normalizing here judges the URL in the same form that Resolve stores.
  auto u = httpclient::ParseURL(modelcatalog::NormalizeBaseURL(base_url));
  if (!u) return {};
  return {base::ToLowerASCII(u->Hostname()), base::ToLowerASCII(u->path), true};
}

struct KeyVariable {
  std::string_view name;
  bool (*belongs)(std::string_view host);
};

}  // namespace

base::Result<ResolvedModel> Resolve(std::string_view requested, const domain::ModelSettings& settings) {
  std::string name(base::TrimSpace(requested));
  if (name.empty()) name = std::string(base::TrimSpace(settings.DefaultModel));
  // Both parts are needed; with either one missing the name stays empty and is refused below.
  if (name.empty() && !settings.ProviderName.empty() && !settings.Model.empty()) {
    name = settings.ProviderName + "/" + settings.Model;
  }
  const std::string_view trimmed = base::TrimSpace(name);
  const size_t slash = trimmed.find('/');
  // Refuses a missing slash, an empty provider and an empty model. "deepseek/a/b" splits at index
  // 8, which leaves "a/b" as the model.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == trimmed.size()) {
    return base::Fail("model name must be provider/model, got " + base::Quote(name));
  }
  const std::string provider_part(trimmed.substr(0, slash));
  const std::string model_part(trimmed.substr(slash + 1));

  domain::ProviderSettings provider;
  bool found = false;
  // The first entry with the exact name wins over later duplicates; its Enabled flag is not
  // consulted.
  for (const auto& p : settings.Providers) {
    if (p.Name == provider_part) {
      provider = p;
      found = true;
      break;
    }
  }
  // Reached only when no list entry matched, so an entry with the same name takes precedence.
  // ModelTypes stays empty here, which makes the model text-only.
  if (!found && provider_part == settings.ProviderName) {
    provider.Name = settings.ProviderName;
    provider.BaseURL = settings.BaseURL;
    provider.APIKey = settings.APIKey;
    found = true;
  }
  if (!found) return base::Fail("provider " + base::Quote(provider_part) + " not found in model settings");

  ResolvedModel out;
  out.Provider = provider.Name;
  out.Model = model_part;
  std::string key = provider.APIKey;
  // A list entry named like the top-level provider may leave its key out and inherit the top-level
  // one.
  if (key.empty() && provider.Name == settings.ProviderName) key = settings.APIKey;
  out.APIKey = std::string(base::TrimSpace(key));
  out.BaseURL = modelcatalog::NormalizeBaseURL(provider.BaseURL);
  if (out.BaseURL.empty() && provider.Name == "openai") out.BaseURL = std::string(openai::kDefaultBaseURL);
  auto type = provider.ModelTypes.find(model_part);
  // The comparison is exact, so "Multimodal" or an unlisted model gives text.
  out.ModelType = type != provider.ModelTypes.end() && type->second == domain::kModelTypeMultimodal
                      ? std::string(domain::kModelTypeMultimodal)
                      : std::string(domain::kModelTypeText);
  return out;
}

std::string ProviderFromBaseURL(std::string_view base_url) {
  const HostAndPath hp = Parse(base_url);
  if (!hp.ok) return "";
  if (OnAnthropic(hp.host)) return "anthropic";
  // Must come before the plain DashScope test, which would also match these URLs.
  if (OnDashScope(hp.host) && (hp.path.find("claude-code-proxy") != std::string::npos ||
                               hp.path.find("/apps/anthropic") != std::string::npos)) {
    return "anthropic";
  }
  if (OnDashScope(hp.host)) return "dashscope";
  if (OnZhipu(hp.host)) return "zhipu";
  if (OnDeepSeek(hp.host)) return "deepseek";
  if (OnOpenAI(hp.host)) return "openai";
  return "";
}

std::string BaseURLHost(std::string_view base_url) {
  const HostAndPath hp = Parse(base_url);
  return hp.ok ? hp.host : "";
}

bool IsLocalBaseURL(std::string_view base_url) {
  const std::string host = BaseURLHost(base_url);
  return host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" || host == "::1";
}

std::string ResolveAPIKey(const ResolvedModel& resolved, const httpclient::EnvLookup& env) {
  if (!resolved.APIKey.empty()) return resolved.APIKey;
  auto lookup = [&env](std::string_view name) -> std::string {
    // An unset, blank or unavailable variable gives "", so the callers need a single test.
    if (!env) return "";
    auto v = env(name);
    return v ? std::string(base::TrimSpace(*v)) : "";
  };
  // Where the request really goes: the chat client falls back to the public OpenAI API.
  const std::string target =
      resolved.BaseURL.empty() ? std::string(openai::kDefaultBaseURL) : resolved.BaseURL;
  const std::string host = BaseURLHost(target);
  // Order matters where two variables share a host: the DashScope key is tried before the Bailian
  // one.
  static const KeyVariable kVariables[] = {
      {kOpenAIKeyVariable, OnOpenAI},       {kDeepSeekKeyVariable, OnDeepSeek},
      {kZhipuKeyVariable, OnZhipu},         {kAnthropicKeyVariable, OnAnthropic},
      {kDashScopeKeyVariable, OnDashScope}, {kBailianKeyVariable, OnDashScope},
      {kOllamaKeyVariable, OnOllamaService},
  };
  if (!host.empty()) {
    for (const KeyVariable& v : kVariables) {
      // The search goes on after a matching variable that is blank, since a later one may belong
      // to the same host.
      if (!v.belongs(host)) continue;
      if (std::string key = lookup(v.name); !key.empty()) return key;
    }
  }
  if (std::string key = lookup(kVelmarKeyVariable); !key.empty()) return key;
  // Comes after the system's key, so a local server that does require a key can be given one.
  if (IsLocalBaseURL(resolved.BaseURL)) return std::string(kLocalPlaceholderKey);
  return "";
}

}  // namespace velmar::llm::configured
