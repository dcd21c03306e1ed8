#include "internal/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::base::utf8 {
namespace {

TEST(Utf8Test, ValidAndTheUnfinishedTail) {
  struct Case {
    std::string text;
    bool valid;
    size_t tail;
  };
  const Case cases[] = {
      {"", true, 0},
      {"plain", true, 0},
      {"文件 é 😀", true, 0},
      {"ok\xE6\x96", false, 2},          // the first two bytes of 文
      {"ok\xE6", false, 1},
      {"ok\xF0\x9F\x98", false, 3},      // three of the four bytes of 😀
      {"ok\xC3", false, 1},              // half of é
      {"\xE6\x96\x87", true, 0},         // 文 whole
      {"a\x80", false, 0},               // a stray continuation byte is not a beginning
      {"\xFF", false, 0},
      {"\xED\xA0\x80", false, 0},        // an encoded surrogate: whole, but invalid
      {std::string("a\0b", 3), true, 0},  // a zero byte is valid UTF-8; callers test it apart
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Valid(c.text), c.valid) << c.text;
    EXPECT_EQ(IncompleteTailLength(c.text), c.tail) << c.text;
  }
}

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
