/*
 * Checks decoding against a table of accepted and refused texts, and encodes each accepted row's
 * bytes back to the same text.
 */
#include "internal/speech/standard_base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmar::speech {
namespace {

TEST(StandardBase64, RoundTripsAndRefusesWhatIsNotStandard) {
  struct Case {
    std::string Text;
    // nullopt marks a text that must be refused, as distinct from an empty string, which is a
    // valid result.
    std::optional<std::string> Bytes;
  };
  // The binary row passes its length of 4, since a string built from the bare literal would end at
  // the leading zero byte.
  const std::vector<Case> cases = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"AP8+/w==", std::string("\x00\xff\x3e\xff", 4)},
      {"YQ", std::nullopt},      // no fill
      {"YQ=a", std::nullopt},    // fill inside
      {"Y-_a", std::nullopt},    // the URL alphabet
      {"YWJj\n", std::nullopt},  // a line feed
      {"Y===", std::nullopt},    // three fill characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeStandardBase64(c.Text), c.Bytes) << c.Text;
    // A refused row has no bytes to encode, so it is checked in one direction only.
    if (c.Bytes) {
      EXPECT_EQ(EncodeStandardBase64(*c.Bytes), c.Text) << c.Text;
    }
  }
}

}  // namespace
}  // namespace velmar::speech
