/*
 * Round-trips bodies through GzipCompress and a separate decoder, and checks that repetitive input
 * shrinks.
 */
#include "internal/httpclient/gzip.h"

#include <gtest/gtest.h>

#include "tests/support/gunzip.h"

namespace velmar::httpclient {
namespace {

TEST(GzipTest, APeerDecodesTheSameBytes) {
  // Covers empty input, an embedded NUL kept by the explicit length, and a megabyte.
  const std::string cases[] = {"", std::string("otlp \0 body", 11), std::string(1 << 20, 'x') + "tail"};
  for (const std::string& plain : cases) {
    auto packed = GzipCompress(plain);
    ASSERT_TRUE(packed) << packed.error().Text();
    EXPECT_EQ(testsupport::Gunzip(*packed), plain);
  }
  EXPECT_LT(GzipCompress(std::string(1 << 20, 'x'))->size(), 8192u);
}

}  // namespace
}  // namespace velmar::httpclient
