/*
 * Matches and normalises domain patterns purely as text, with no name lookup. Both functions trim
 * and lower their input themselves, so the matcher also works on patterns that were never
 * normalised.
 */
#include "internal/toolapi/permission_domain.h"

#include "internal/base/text.h"

namespace velmar::toolapi {
namespace {

constexpr std::string_view kAnyDomain = "*";
constexpr std::string_view kSubdomainPrefix = "*.";

bool ValidDomain(std::string_view domain) {
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  if (domain.find_first_of("/:@\\ \t\n\r\v\f") != std::string_view::npos) return false;
  return domain.find("..") == std::string_view::npos;
}

}  // namespace

bool domainPermissionMatches(std::string_view pattern_text, std::string_view domain_text) {
  const std::string pattern = base::LowerTrimmed(pattern_text);
  const std::string domain = base::LowerTrimmed(domain_text);
  if (pattern == kAnyDomain) return !domain.empty();
  // Only the star is dropped. The dot that stays forces a label boundary: ".b.com" ends "a.b.com"
  // but not "xb.com".
  if (pattern.starts_with(kSubdomainPrefix)) return domain.ends_with(std::string_view(pattern).substr(1));
  return !pattern.empty() && pattern == domain;
}

base::Result<std::string> normalizePermissionDomain(std::string_view text) {
  std::string domain = base::LowerTrimmed(text);
  if (domain == kAnyDomain) return domain;
  const bool wildcard = domain.starts_with(kSubdomainPrefix);
  // The prefix goes before validation because the rest must be a valid name by itself:
  // "*.example.com" leaves "example.com".
  if (wildcard) domain.erase(0, kSubdomainPrefix.size());
  if (!ValidDomain(domain)) return base::Fail("网络授权域名无效");
  return wildcard ? std::string(kSubdomainPrefix) + domain : domain;
}

}  // namespace velmar::toolapi
