/*
 * Runs a table of Accept-Encoding values through the parser and checks both codings for each.
 */
#include "internal/api/content_encoding.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace velmar::api {
namespace {

TEST(ContentEncodingTest, TheCodingsARequestAccepts) {
  constexpr AcceptedEncodings kNone{}, kBrotli{.Brotli = true}, kGzip{.Gzip = true}, kBoth{true, true};
  // In "br;q=0, *" the refusal of br outweighs the star, which gives gzip alone; in ",,br,," the
  // empty elements name no coding and change nothing.
  const std::pair<std::string_view, AcceptedEncodings> cases[] = {
      {"", kNone},
      {"identity", kNone},
      {"deflate, zstd", kNone},
      {"gzip, deflate, br, zstd", kBoth},  // what chromium sends
      {"gzip, deflate", kGzip},
      {"x-gzip", kGzip},
      {" GZip ;q=0.8 ", kGzip},
      {"br", kBrotli},
      {"br;q=0, gzip", kGzip},
      {"br; q=0.0, gzip;q=0", kNone},
      {"br;q=0.001", kBrotli},
      {"br;q=nonsense", kBrotli},
      {"*", kBoth},
      {"*;q=0", kNone},
      {"br;q=0, *", kGzip},
      {"gzip;q=0, *;q=0.5", kBrotli},
      {",,br,,", kBrotli},
  };
  for (const auto& [header, accepted] : cases) {
    const AcceptedEncodings got = acceptedContentEncodings(header);
    // The two flags are checked apart so a failure shows which coding is wrong, with the header
    // beside it.
    EXPECT_EQ(got.Brotli, accepted.Brotli) << header;
    EXPECT_EQ(got.Gzip, accepted.Gzip) << header;
  }
}

}  // namespace
}  // namespace velmar::api
