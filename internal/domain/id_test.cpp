/*
 * Checks the text that NewID returns: the prefix without surrounding blanks, a dash, then 24
 * lowercase hex digits, of which the first 12 hold the creation time in milliseconds. A blank
 * prefix drops the dash too.
 */
#include "internal/domain/id.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdint>
#include <set>
#include <string>

#include "internal/base/clock.h"

namespace velmar::domain {
namespace {

TEST(NewIDTest, PrefixShapes) {
  struct Case {
    std::string prefix;
    std::string pattern;
  } cases[] = {
      {"run", "run-[0-9a-f]{24}"},
      {" msg ", "msg-[0-9a-f]{24}"},
      {"obs-cleanup", "obs-cleanup-[0-9a-f]{24}"},
      {"", "[0-9a-f]{24}"},
      {" \t ", "[0-9a-f]{24}"},
  };
  for (const auto& c : cases) {
    const ID id = NewID(c.prefix);
    EXPECT_TRUE(RE2::FullMatch(id, c.pattern)) << "prefix '" << c.prefix << "' gave " << id;
  }
}

TEST(NewIDTest, BeginsWithTheMillisecondItWasMadeIn) {
  const int64_t before = base::SystemClock().Now().UnixNano() / 1'000'000;
  const ID first = NewID("evt");
  const ID second = NewID("evt");
  const int64_t after = base::SystemClock().Now().UnixNano() / 1'000'000;
  // "evt-" fills indexes 0 to 3, so the 12 time digits start at index 4.
  const int64_t millis = std::stoll(first.substr(4, 12), nullptr, 16);
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  // Prefix and time make up 4 + 12 = 16 characters. Fixed-width hex sorts as text in time order;
  // the 12 digits after it are left out of the comparison.
  EXPECT_LE(first.substr(0, 16), second.substr(0, 16));
}

TEST(NewIDTest, CallsNeverRepeat) {
  std::set<ID> seen;
  // The set drops duplicates, so a single repeat would leave fewer than 2000 entries.
  for (int i = 0; i < 2000; ++i) seen.insert(NewID("evt"));
  EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace velmar::domain
