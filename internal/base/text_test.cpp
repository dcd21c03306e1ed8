#include "internal/base/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmar::base {
namespace {

TEST(QuoteTest, MatchesGoPercentQ) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"员工 é 😀 \xEF\xBF\xBD", "\"员工 é 😀 \xEF\xBF\xBD\""},
      {"\xFF", R"("\xff")"},
      {"ok\xE4\xB8", R"("ok\xe4\xb8")"},      // a character cut in half
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate
      {"\xC0\xAF", R"("\xc0\xaf")"},          // overlong
      {"\xC2\x85", R"("\u0085")"},            // C1 control
      {"\xC2\xA0", R"("\u00a0")"},            // no-break space
      {"\xC2\xAD", R"("\u00ad")"},            // soft hyphen
      {"\xE2\x80\x8B", R"("\u200b")"},        // zero width space
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"\xE3\x80\x80", R"("\u3000")"},  // ideographic space
      {"\xEF\xBB\xBF", R"("\ufeff")"},
      {"\xEE\x80\x80", R"("\ue000")"},  // private use
      {"\"读取员工 e1 的独立运行配置\"", R"("\"读取员工 e1 的独立运行配置\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(TrimSpaceTest, TrimsAsciiAndUnicodeSpaces) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  a b \t\n", "a b"},
      {"\v\f\rx\r\n", "x"},
      {"\xE3\x80\x80\xC2\xA0x\xE2\x80\x83\xC2\x85", "x"},  // U+3000, U+00A0, U+2003, U+0085
      {"\xE2\x80\xA8 y \xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", "y"},
      {"a\xC2\xA0", "a"},
      {"\xE2\x80\x8B x", "\xE2\x80\x8B x"},  // zero width space is not white space
      {"é ", "é"},
      {"\xFF"
       "a ",
       "\xFF"
       "a"},              // invalid bytes are not space
      {" \xC2", "\xC2"},  // a cut character at the end stays
      {"\xA0"
       "a",
       "\xA0"
       "a"},  // a lone continuation byte is not U+00A0
      {"x\x85", "x\x85"},
      {"中 文", "中 文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(TrimSpace(c.in), c.want);
  }
}

TEST(CaseASCIITest, OnlyAsciiLetters) {
  EXPECT_EQ(ToLowerASCII("AbC-XYZ_09 ÄÉ 员工"), "abc-xyz_09 ÄÉ 员工");
  EXPECT_EQ(ToLowerASCII(""), "");
  EXPECT_EQ(ToUpperASCII("aBc-xyz_09 äé 员工"), "ABC-XYZ_09 äé 员工");
  EXPECT_TRUE(EqualFoldASCII("LocalHost:8080", "localhost:8080"));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("localhost", "localhost."));
  EXPECT_FALSE(EqualFoldASCII("[", "{"));  // one letter apart from '[' only once folded by 0x20
  EXPECT_FALSE(EqualFoldASCII("Ä", "ä"));  // UTF-8 letters keep their case
}

TEST(LowerTrimmedTest, TrimsEverySpaceAndLowersOnlyAsciiLetters) {
  EXPECT_EQ(LowerTrimmed(" \tJSON\r\n"), "json");
  // U+3000 and U+00A0 around, as a Chinese input method or a pasted web page leaves them.
  EXPECT_EQ(LowerTrimmed("\xE3\x80\x80Tavily\xC2\xA0"), "tavily");
  EXPECT_EQ(LowerTrimmed("  Image/PNG; Charset=UTF-8 "), "image/png; charset=utf-8");
  EXPECT_EQ(LowerTrimmed(" ÄÉ 员工 Lead "), "ÄÉ 员工 lead");
  EXPECT_EQ(LowerTrimmed(" \xE3\x80\x80 "), "");
  EXPECT_EQ(LowerTrimmed(""), "");
}

TEST(SplitTest, KeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Split("", '\n'), V{""});
  EXPECT_EQ(Split("a\nb", '\n'), (V{"a", "b"}));
  EXPECT_EQ(Split("a\n", '\n'), (V{"a", ""}));
  EXPECT_EQ(Split("\n\n", '\n'), (V{"", "", ""}));
}

TEST(ParseDigitsTest, OnlyDigitsWithinTheRange) {
  const struct {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"000012", 12},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"１２", std::nullopt},  // full-width digits are no digits here
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDigits(c.text), c.want) << '"' << c.text << '"';
}

TEST(ReplaceAllTest, NonOverlappingLeftToRight) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* want;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},          {"a\nb\n", "\n", "\r\n", "a\r\nb\r\n"},
      {"xyx", "x", "xx", "xxyxx"},       {"abc", "", "-", "abc"},
      {"“引号”", "“", "\"", "\"引号”"}, {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.want) << c.text << " / " << c.from;
}

TEST(DigestTest, SHA256AndHexMatchKnownVectors) {
  EXPECT_EQ(HexEncode(SHA256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexEncode(SHA256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(HexEncode(""), "");
}

TEST(RandomBytesTest, FillsWithRandomData) {
  std::array<uint8_t, 32> a{}, b{};
  RandomBytes(a.data(), a.size());
  RandomBytes(b.data(), b.size());
  EXPECT_NE(a, (std::array<uint8_t, 32>{}));
  EXPECT_NE(a, b);
  RandomBytes(nullptr, 0);

  // More than older kernels give in one read (32 MiB): filled to the last byte.
  std::vector<uint8_t> large((32 << 20) + 4096);
  RandomBytes(large.data(), large.size());
  EXPECT_NE(std::vector<uint8_t>(large.end() - 4096, large.end()), std::vector<uint8_t>(4096));
}

}  // namespace
}  // namespace velmar::base
