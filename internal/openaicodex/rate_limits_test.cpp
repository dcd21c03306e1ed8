#include "internal/openaicodex/rate_limits.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::openaicodex {
namespace {

TEST(ParseRateLimitWindow, Cases) {
  struct Case {
    std::string name;
    httpclient::HeaderList headers;
    std::optional<std::string> json;  // the window as JSON; nullopt: no window
  };
  const std::vector<Case> cases = {
      {"full window",
       {{"X-Codex-Primary-Used-Percent", " 42.5 "},
        {"x-codex-primary-window-minutes", "300"},
        {"x-codex-primary-reset-at", "1767225600"}},
       R"({"usedPercent":42.5,"windowMinutes":300,"resetAt":"2026-01-01T00:00:00Z"})"},
      {"whole percent, no other headers",
       {{"x-codex-primary-used-percent", "7"}},
       R"({"usedPercent":7,"resetAt":"0001-01-01T00:00:00Z"})"},
      {"reset 0 and minutes that are no number",
       {{"x-codex-primary-used-percent", "1"},
        {"x-codex-primary-window-minutes", "five"},
        {"x-codex-primary-reset-at", "0"}},
       R"({"usedPercent":1,"resetAt":"0001-01-01T00:00:00Z"})"},
      {"reset that is no number",
       {{"x-codex-primary-used-percent", "1"}, {"x-codex-primary-reset-at", "soon"}},
       R"({"usedPercent":1,"resetAt":"0001-01-01T00:00:00Z"})"},
      {"reset beyond the year 9999",
       {{"x-codex-primary-used-percent", "1"}, {"x-codex-primary-reset-at", "9223372036854775807"}},
       R"({"usedPercent":1,"resetAt":"0001-01-01T00:00:00Z"})"},
      {"percent missing", {{"x-codex-primary-window-minutes", "300"}}, std::nullopt},
      {"percent no number", {{"x-codex-primary-used-percent", "lots"}}, std::nullopt},
      {"percent not finite", {{"x-codex-primary-used-percent", "NaN"}}, std::nullopt},
      {"percent empty", {{"x-codex-primary-used-percent", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto w = ParseRateLimitWindow(c.headers, kPrimaryWindowPrefix);
    if (!c.json) {
      EXPECT_FALSE(w) << c.name;
      continue;
    }
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(base::ToJsonText(*w), *c.json) << c.name;
  }
}

TEST(RateLimitsFromHeaders, OnlyThePrimaryWindowLeavesTheSecondaryAbsent) {
  auto now = base::Time::ParseRFC3339("2026-02-03T12:00:00+08:00");
  ASSERT_TRUE(now);
  auto limits = RateLimitsFromHeaders({{"x-codex-primary-used-percent", "10"}}, *now);
  ASSERT_TRUE(limits);
  EXPECT_EQ(
      base::ToJsonText(*limits),
      R"({"primary":{"usedPercent":10,"resetAt":"0001-01-01T00:00:00Z"},"updatedAt":"2026-02-03T04:00:00Z"})");
}

TEST(RateLimitsFromHeaders, NoWindowMeansNoUpdate) {
  EXPECT_FALSE(RateLimitsFromHeaders(
      {{"x-codex-primary-window-minutes", "60"}, {"content-type", "text/plain"}}, base::Time::FromUnix(1767225600, 0)));
}

TEST(RateLimits, EmptyValueIsWrittenWithTheZeroUpdateTime) {
  EXPECT_EQ(base::ToJsonText(RateLimits{}), R"({"updatedAt":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace velmar::openaicodex
