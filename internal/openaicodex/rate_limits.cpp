#include "internal/openaicodex/rate_limits.h"

#include <charconv>
#include <cmath>
#include <string>

#include "internal/base/text.h"

namespace velmar::openaicodex {
namespace {

std::optional<double> ParseFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  // A percentage that is not finite cannot be shown, nor written as JSON.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int64_t> ParseInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string HeaderText(const httpclient::HeaderList& headers, std::string_view prefix,
                       std::string_view suffix) {
  return std::string(
      base::TrimSpace(httpclient::HeaderValue(headers, std::string(prefix) + std::string(suffix))));
}

}  // namespace

std::optional<RateLimitWindow> ParseRateLimitWindow(const httpclient::HeaderList& headers,
                                                    std::string_view prefix) {
  const std::optional<double> used = ParseFloat(HeaderText(headers, prefix, "-used-percent"));
  if (!used) return std::nullopt;
  RateLimitWindow w;
  w.UsedPercent = *used;
  w.WindowMinutes = ParseInt(HeaderText(headers, prefix, "-window-minutes")).value_or(0);
  // A reset past the year 9999 has no RFC 3339 form; it counts as none.
  constexpr int64_t kLastWritableSecond = 253402300799;  // 9999-12-31T23:59:59Z
  if (const std::optional<int64_t> reset = ParseInt(HeaderText(headers, prefix, "-reset-at"));
      reset && *reset >= 1 && *reset <= kLastWritableSecond) {
    w.ResetAt = base::Time::FromUnix(*reset, 0, 0);
  }
  return w;
}

std::optional<RateLimits> RateLimitsFromHeaders(const httpclient::HeaderList& headers, base::Time now) {
  RateLimits limits;
  limits.Primary = ParseRateLimitWindow(headers, kPrimaryWindowPrefix);
  limits.Secondary = ParseRateLimitWindow(headers, kSecondaryWindowPrefix);
  if (!limits.Primary && !limits.Secondary) return std::nullopt;
  limits.UpdatedAt = now.UTC();
  return limits;
}

}  // namespace velmar::openaicodex
