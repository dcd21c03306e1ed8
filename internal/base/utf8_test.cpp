/*
 * Runs the UTF-8 helpers over tables of literal text and raw bytes, each row pairing an input with
 * its expected answer. The loops use EXPECT, so one failing row does not hide those after it.
 * Malformed sequences are written as hex escapes, and a literal is split where a following letter
 * such as a or b would be read as another hex digit.
 */
#include "internal/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmar::base::utf8 {
namespace {

// The two answers are checked side by side because they differ in kind: text can be invalid
// without an unfinished tail, as a stray or surrogate sequence shows, but a nonzero tail means the
// text is invalid.
TEST(Utf8Test, ValidAndTheUnfinishedTail) {
  struct Case {
    std::string text;
    bool valid;
    size_t tail;
  };
  // The explicit length 3 in the last row is needed, since a string built from the bare literal
  // would end at its zero byte.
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
  // In "ab中文" the first Chinese character fills bytes 2 to 4, so limits 2, 3 and 4 all give "ab"
  // and 5 is the first to admit it. In the stray-byte row the search back from 4 meets b, which
  // ends before the cut, so the cut stays.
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

TEST(CharacterPrefixLengthTest, CountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string text;
    size_t characters;
    std::string want;
  };
  const Case cases[] = {
      {"none", "ab中", 0, ""},
      {"ASCII", "abcdef", 4, "abcd"},
      {"Chinese characters whole", "中文字符", 2, "中文"},
      {"mixed", "a中b文", 3, "a中b"},
      {"more than there are", "中文", 9, "中文"},
      {"a four-byte character is one", "\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
      {"a stray byte counts as one", "\xFF" "ab", 2, "\xFF" "a"},
  };
  for (const Case& c : cases) {
    // Asking for 9 characters of "中文" yields 6, the full byte length, so substr returns the whole
    // text.
    EXPECT_EQ(c.text.substr(0, CharacterPrefixLength(c.text, c.characters)), c.want) << c.name;
  }
}

TEST(CharacterCountTest, CountsCharactersNotBytes) {
  struct Case {
    const char* name;
    std::string text;
    size_t want;
  };
  // After a failed decode the count moves on by one byte, so the remaining bytes are tried again
  // one by one. F4 90 80 80 has a permitted lead but decodes to 0x110000, and its four bytes count
  // as four.
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"Chinese characters", "中文字符", 4},
      {"mixed", "a中b文", 4},
      {"a four-byte character is one", "\xF0\x9F\x98\x80x", 2},
      // Each byte that starts no valid character is one, whatever follows it.
      {"a stray lead byte",
       "\xFF"
       "ab",
       3},
      {"a lone continuation byte",
       "a\x80"
       "b",
       3},
      {"a character cut short",
       "\xE4\xB8"
       "a",
       3},
      {"a character cut short at the end", "ab\xF0\x9F\x98", 5},
      {"an overlong form", "\xC0\x80", 2},
      {"a surrogate", "\xED\xA0\x80", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterCount(c.text), c.want) << c.name;
}

TEST(Utf8Test, TheCutHead) {
  struct Case {
    std::string text;
    size_t head;
  };
  const Case cases[] = {
      {"", 0},
      {"plain", 0},
      {"\xE6\x96\x87x", 0},  // 文 whole
      {"\x96\x87x", 2},      // 文 without its first byte
      {"\x87", 1},
      {"\x9F\x98\x80ok", 3},      // 😀 without its first byte
      {"\x80\x80\x80\x80ok", 3},  // a fourth continuation byte belongs to no character
      {"\xC3\xA9", 0},            // é whole
  };
  // A whole character gives 0 because its lead byte ends the scan at once.
  for (const Case& c : cases) EXPECT_EQ(CutHeadLength(c.text), c.head) << c.text;
}

TEST(AppendRuneTest, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  struct Case {
    char32_t rune;
    std::string want;
  };
  // The last row builds its one-byte string by count, as a literal "\0" would convert to an empty
  // string.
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
    // The leading "x" shows that AppendRune adds to the string instead of replacing it; decoding
    // back therefore starts at index 1.
    std::string out = "x";
    AppendRune(out, c.rune);
    EXPECT_EQ(out, "x" + c.want) << std::hex << uint32_t(c.rune);
    char32_t back = 0;
    // Replaced values are left out of the round trip, since they decode to U+FFFD and not to the
    // rune given.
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
  // Indexed by cut. The text has 5 bytes with the Chinese character at 1 to 3, so cuts 2 and 3
  // fall back to 1, and cut 6, past the end, gives 5.
  const size_t want[] = {0, 1, 1, 1, 4, 5, 5};
  for (size_t cut = 0; cut < std::size(want); ++cut)
    EXPECT_EQ(CharacterBoundary(text, cut), want[cut]) << cut;
  // A stray continuation byte is cut like a single byte.
  EXPECT_EQ(CharacterBoundary("a\x80\x80", 2), 2u);
}

}  // namespace
}  // namespace velmar::base::utf8
