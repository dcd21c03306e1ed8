#include "internal/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::base::utf8 {
namespace {

TEST(PrefixWithinTest, NeverSplitsACharacter) {
  struct Case {
    const char* name;
    std::string text;
    size_t max_bytes;
    std::string want;
  };
  const Case cases[] = {
      {"short text whole", "abc", 5, "abc"},
      {"exact length whole", "abc", 3, "abc"},
      {"ASCII cut", "abcdef", 4, "abcd"},
      {"cut before a Chinese character", "ab中文", 2, "ab"},
      {"cut inside its second byte", "ab中文", 3, "ab"},
      {"cut inside its third byte", "ab中文", 4, "ab"},
      {"cut after it", "ab中文", 5, "ab中"},
      {"four-byte character", "a😀b", 4, "a"},
      {"stray continuation bytes cut like single bytes", "ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
      {"zero bytes", "中", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefixWithin(c.text, c.max_bytes), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::base::utf8
