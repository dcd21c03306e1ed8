#include "internal/base/utf8.h"

#include <gtest/gtest.h>

namespace velmar::base::utf8 {
namespace {

TEST(AppendRuneTest, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  struct Case {
    char32_t rune;
    std::string want;
  };
  const Case cases[] = {
      {U'a', "a"},
      {0x00E9, "\xC3\xA9"},
      {0x4E2D, "\xE4\xB8\xAD"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
      {0, std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendRune(out, c.rune);
    EXPECT_EQ(out, "x" + c.want) << std::hex << uint32_t(c.rune);
    char32_t back = 0;
    if (c.rune <= 0x10FFFF && (c.rune < 0xD800 || c.rune > 0xDFFF)) {
      EXPECT_EQ(DecodeRune(out, 1, back), c.want.size());
      EXPECT_EQ(back, c.rune);
    }
  }
}

TEST(CharacterBoundaryTest, NeverInsideACharacter) {
  const std::string text =
      "a\xE4\xB8\xAD"
      "b";  // "a中b"
  const size_t want[] = {0, 1, 1, 1, 4, 5, 5};
  for (size_t cut = 0; cut < std::size(want); ++cut)
    EXPECT_EQ(CharacterBoundary(text, cut), want[cut]) << cut;
  // A stray continuation byte is cut like a single byte.
  EXPECT_EQ(CharacterBoundary("a\x80\x80", 2), 2u);
}

}  // namespace
}  // namespace velmar::base::utf8
