#include "internal/base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/text.h"

namespace velmar::base {
namespace {

TEST(Base64Test, EncodesBothAlphabetsAndDecodesBack) {
  struct Case {
    std::string bytes, standard, url;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xfe", 3), "+//+", "-__-"},
      {std::string("\0\0", 2), "AAA=", "AAA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.standard);
    EXPECT_EQ(Base64URLEncode(c.bytes), c.url);
    EXPECT_EQ(Base64Decode(c.standard).value_or("?"), c.bytes) << c.standard;
    EXPECT_EQ(Base64URLDecode(c.url).value_or("?"), c.bytes) << c.url;
  }
}

TEST(Base64Test, EveryByteValueSurvivesTheRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t cut = 0; cut < 4; ++cut) {
    const std::string bytes = all.substr(cut);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)).value_or("?"), bytes);
    EXPECT_EQ(Base64URLDecode(Base64URLEncode(bytes)).value_or("?"), bytes);
  }
}

TEST(Base64Test, RejectsEverySpellingButTheEncodersOwn) {
  struct Case {
    std::string text;
    bool url;
    size_t at;  // the byte the error names
  };
  const std::vector<Case> cases = {
      {"Zg", false, 2},          // padding missing
      {"Zg=", false, 3},         // padding short
      {"Zg===", false, 2},       // padding past what a group holds
      {"Z===", false, 1},        // padding inside the last group
      {"Zm=v", false, 2},        // padding in the middle
      {"Zm9v====", false, 4},    // a whole group of padding
      {"Zh==", false, 1},        // unused bits set
      {"Zm9", false, 3},         // one character short of a group
      {"-__-", false, 0},        // the URL alphabet in a standard text
      {"Zm9v\n", false, 4},      // white space
      {"Zg==", true, 2},         // padding where none belongs
      {"Z", true, 0},            // a lone character holds no byte
      {"Zm9v+", true, 4},        // the standard alphabet in a URL text
      {"ab/c", true, 2},
      {"Zh", true, 1},           // unused bits set
      {"Zm9 v", true, 3},
  };
  for (const Case& c : cases) {
    auto got = c.url ? Base64URLDecode(c.text) : Base64Decode(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().Text(), "illegal base64 data at input byte " + std::to_string(c.at)) << c.text;
  }
}

}  // namespace
}  // namespace velmar::base
