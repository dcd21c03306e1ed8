// The usage windows of the ChatGPT account, as the Codex backend reports them in the response
// headers of every successful call.
//
// A window is read from three headers under one prefix ("x-codex-primary", "x-codex-secondary"),
// matched without regard to case: PREFIX-used-percent (decides whether the window exists; a
// number, which must be finite), PREFIX-window-minutes (a decimal integer, 0 when it is not one)
// and PREFIX-reset-at (Unix seconds; absent, unparsable, below 1 or past the year 9999 means no
// reset time). Malformed headers never fail anything: the window is absent or the field is zero.
//
// Thread-safety: plain values and pure functions. The Manager keeps the current RateLimits under
// its lock and replaces it whole, so a copy handed out stays valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/httpclient/client.h"

namespace velmar::openaicodex {

inline constexpr std::string_view kPrimaryWindowPrefix = "x-codex-primary";
inline constexpr std::string_view kSecondaryWindowPrefix = "x-codex-secondary";

struct RateLimitWindow {
  double UsedPercent = 0;
  int64_t WindowMinutes = 0;
  base::Time ResetAt;  // UTC; the zero time when the backend gave none

  bool operator==(const RateLimitWindow&) const = default;
};

constexpr auto JsonFields(std::type_identity<RateLimitWindow>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("usedPercent", &RateLimitWindow::UsedPercent),
                    JsonField("windowMinutes", &RateLimitWindow::WindowMinutes, kEmpty),
                    JsonField("resetAt", &RateLimitWindow::ResetAt)};
}

struct RateLimits {
  std::optional<RateLimitWindow> Primary;
  std::optional<RateLimitWindow> Secondary;
  base::Time UpdatedAt;  // UTC; the zero time before the first update

  bool operator==(const RateLimits&) const = default;
};

constexpr auto JsonFields(std::type_identity<RateLimits>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("primary", &RateLimits::Primary, kEmpty),
                    JsonField("secondary", &RateLimits::Secondary, kEmpty),
                    JsonField("updatedAt", &RateLimits::UpdatedAt)};
}

// The window under prefix, or nullopt when PREFIX-used-percent is missing or no finite number.
std::optional<RateLimitWindow> ParseRateLimitWindow(const httpclient::HeaderList& headers,
                                                    std::string_view prefix);

// Both windows read from headers with UpdatedAt = now (in UTC), or nullopt when neither exists (the
// current windows then stay as they are).
std::optional<RateLimits> RateLimitsFromHeaders(const httpclient::HeaderList& headers, base::Time now);

}  // namespace velmar::openaicodex
