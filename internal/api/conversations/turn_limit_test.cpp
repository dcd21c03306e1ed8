/*
 * Tests the decimal parser alone, then parseTurnLimit on whole request targets, where trimming,
 * repeated parameters and the fallback to 0 come in. Both tests are tables that print the failing
 * input.
 */
#include "internal/api/conversations/turn_limit.h"

#include <gtest/gtest.h>

#include "internal/api/query_int.h"

namespace velmar::api::conversations {
namespace {

TEST(ParseDecimalInt64, SignedDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  // Both ends of int64_t parse, while one above the maximum gives no value, so overflow neither
  // wraps nor clips. The " 1" row is refused because trimming is left to the caller.
  const Case cases[] = {{"0", 0},
                        {"42", 42},
                        {"-7", -7},
                        {"+7", 7},
                        {"9223372036854775807", INT64_MAX},
                        {"-9223372036854775808", INT64_MIN},
                        {"9223372036854775808", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"+-1", std::nullopt},
                        {" 1", std::nullopt},
                        {"1.5", std::nullopt},
                        {"abc", std::nullopt},
                        {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseDecimalInt64(c.text), c.want) << c.text;
}

TEST(ParseTurnLimit, PositiveNumbersPassAndEverythingElseIsTheDefault) {
  struct Case {
    const char* target;
    int64_t want;
  };
  // 500 comes back unchanged, since no upper cap is applied at this stage. "%2030%20" decodes to "
  // 30 " and is trimmed to 30.
  const Case cases[] = {{"/v1/conversations/c?turnLimit=20", 20},
                        {"/v1/conversations/c?turnLimit=500", 500},
                        {"/v1/conversations/c?turnLimit=%2030%20", 30},
                        {"/v1/conversations/c?turnLimit=5&turnLimit=9", 5},
                        {"/v1/conversations/c?turnLimit=0", 0},
                        {"/v1/conversations/c?turnLimit=-3", 0},
                        {"/v1/conversations/c?turnLimit=abc", 0},
                        {"/v1/conversations/c", 0}};
  for (const Case& c : cases) {
    auto r = httpserver::Request::New("GET", c.target);
    // Ends the test on a target that does not parse, before *r is read.
    ASSERT_TRUE(r.has_value()) << c.target;
    EXPECT_EQ(parseTurnLimit(*r), c.want) << c.target;
  }
}

}  // namespace
}  // namespace velmar::api::conversations
