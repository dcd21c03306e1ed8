/*
 * Checks the mapping with a table holding both ends of the 5xx range and 600 just above it. The
 * 200 row shows that success gets kUnknown too, so the kind alone does not signal a failure.
 */
#include "internal/httpclient/status_kind.h"

#include <gtest/gtest.h>

namespace velmar::httpclient {
namespace {

using enum base::ErrorKind;

TEST(StatusKindTest, RateLimitsAndServerFailuresHaveTheirKinds) {
  const struct {
    int status;
    base::ErrorKind kind;
  } cases[] = {{429, kResourceExhausted}, {500, kUnavailable}, {502, kUnavailable}, {503, kUnavailable},
               {504, kUnavailable},       {599, kUnavailable}, {400, kUnknown},     {401, kUnknown},
               {404, kUnknown},           {600, kUnknown},     {200, kUnknown}};
  for (const auto& c : cases) EXPECT_EQ(StatusKind(c.status), c.kind) << c.status;
}

}  // namespace
}  // namespace velmar::httpclient
