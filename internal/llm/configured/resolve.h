// How a requested "provider/model" becomes a provider, a model ID, a model type, a base URL and a
// key, from the model settings and the environment.
//
// Keys never travel to a host they do not belong to. A key comes from, first that is not blank:
//   1. the provider's key in the settings (the top-level key for the single-provider form);
//   2. a vendor's environment variable, only when the request goes to that vendor's own host
//      (the base URL, or the public OpenAI API when it is empty):
//        OpenAI (openai.com)           OPENAI_API_KEY
//        DeepSeek (deepseek.com)       DEEPSEEK_API_KEY
//        Zhipu (bigmodel.cn, z.ai)     ZHIPU_API_KEY
//        Anthropic (anthropic.com)     ANTHROPIC_API_KEY
//        DashScope (dashscope[-intl].aliyuncs.com, its Anthropic-compatible paths included)
//                                      DASHSCOPE_API_KEY, BAILIAN_API_KEY
//        Ollama's service (ollama.com) OLLAMA_API_KEY
//      Hosts are matched as domains (the domain itself or a sub-domain), never as substrings, and
//      a provider's name never selects a vendor's variable;
//   3. "VELMAR_API_KEY", the system's own key for any provider;
//   4. for a base URL on "localhost", "127.0.0.1", "0.0.0.0" or "::1", a fixed placeholder
//      (local model servers need none, but the protocol sends one).
//
// Thread-safety: pure functions (the environment is read through the EnvLookup given).
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/proxy.h"

namespace velmar::llm::configured {

inline constexpr std::string_view kOpenAICodexProvider = "openai-codex";
inline constexpr std::string_view kLocalPlaceholderKey = "velmar-local";

struct ResolvedModel {
  std::string Provider;   // as written in the settings
  std::string Model;      // everything after the first "/"
  std::string ModelType;  // "multimodal" only when the provider's model types say exactly that; else "text"
  std::string BaseURL;    // canonical; the public OpenAI API for a provider "openai" without one
  std::string APIKey;     // from the settings, trimmed; may be empty

  bool operator==(const ResolvedModel&) const = default;
};

// The requested name trimmed; when empty, DefaultModel; when that is empty too, ProviderName + "/"
// + Model of the settings (both non-empty). Split at the first "/" ("model name must be
// provider/model, got %q"); the provider is the first entry of Providers named exactly so, else the
// single-provider form when ProviderName is that name ("provider %q not found in model settings").
base::Result<ResolvedModel> Resolve(std::string_view requested, const domain::ModelSettings& settings);

// The key a call to resolved sends (see the file comment), possibly empty.
std::string ResolveAPIKey(const ResolvedModel& resolved, const httpclient::EnvLookup& env);

// The vendor a base URL names ("anthropic", "dashscope", "zhipu", "deepseek", "openai"), or "".
// A DashScope host with "claude-code-proxy" or "/apps/anthropic" in its path counts as "anthropic".
std::string ProviderFromBaseURL(std::string_view base_url);

// The host (no port, lower case) of the canonical base URL; "" when it cannot be parsed.
std::string BaseURLHost(std::string_view base_url);

bool IsLocalBaseURL(std::string_view base_url);

}  // namespace velmar::llm::configured
