// Provider base URLs: their canonical form, and what kind of server one names.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::modelcatalog {

// Provider kinds, used only to pick how a provider's model list is asked for.
inline constexpr std::string_view kKindOpenAICompat = "openai_compat";
inline constexpr std::string_view kKindAnthropic = "anthropic";
inline constexpr std::string_view kKindOllama = "ollama";

// The public API domains that change how a host-only base URL is completed.
inline constexpr std::string_view kAnthropicDomain = "anthropic.com";
inline constexpr std::string_view kZhipuDomain = "bigmodel.cn";

// The canonical base URL: blanks and trailing "/" removed; one endpoint suffix cut
// ("/chat/completions", "/responses", "/v1/messages", "/messages", compared without case); and
// "/v1" appended when what remains is a scheme and host only (no path, query or fragment) whose
// host is not on the Anthropic or Zhipu domain. "" stays "".
std::string NormalizeBaseURL(std::string_view base_url);

// "anthropic" for a host on the Anthropic domain, "ollama" for "localhost", "127.0.0.1" and
// "0.0.0.0", otherwise (an unparsable URL included) "openai_compat". Only the host decides.
std::string_view DetectProviderType(std::string_view base_url);

}  // namespace velmar::modelcatalog
