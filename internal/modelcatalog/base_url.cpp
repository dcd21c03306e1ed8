/*
 * Edits the URL as plain text and parses it just to decide whether a version path is missing; the
 * kind of server is then read from the parsed host.
 */
#include "internal/modelcatalog/base_url.h"

#include "internal/base/text.h"
#include "internal/httpclient/url.h"

namespace velmar::modelcatalog {

std::string NormalizeBaseURL(std::string_view base_url) {
  std::string s(base::TrimSpace(base_url));
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty()) return s;
  const std::string lower = base::ToLowerASCII(s);
  for (std::string_view suffix : {"/chat/completions", "/responses", "/v1/messages", "/messages"}) {
    if (lower.ends_with(suffix)) {
      s.resize(s.size() - suffix.size());
      break;
    }
  }
  auto u = httpclient::ParseURL(s);
  // A bare "?" or "#" has an empty query or fragment, so the text itself is searched too; "/v1"
  // would otherwise land behind it.
  if (u && !u->host.empty() && u->path.empty() && u->raw_query.empty() && u->fragment.empty() &&
      s.find('?') == std::string::npos && s.find('#') == std::string::npos) {
    const std::string host = base::ToLowerASCII(u->host);
    if (host.find(kAnthropicDomain) == std::string::npos && host.find(kZhipuDomain) == std::string::npos)
      s += "/v1";
  }
  return s;
}

std::string_view DetectProviderType(std::string_view base_url) {
  auto u = httpclient::ParseURL(base_url);
  if (!u) return kKindOpenAICompat;
  const std::string host = base::ToLowerASCII(u->Hostname());
  if (host.find(kAnthropicDomain) != std::string::npos) return kKindAnthropic;
  if (host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0") return kKindOllama;
  return kKindOpenAICompat;
}

}  // namespace velmar::modelcatalog
