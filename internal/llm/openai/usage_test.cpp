/*
 * Runs ParseUsage over a table of JSON texts and compares the complete maps, so a key that should
 * have been dropped makes a case fail too.
 */
#include "internal/llm/openai/usage.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::llm::openai {
namespace {

TEST(ParseUsage, Table) {
  using M = std::map<std::string, int64_t>;
  struct Case {
    const char* in;
    M want;
  };
  // In the third case the first detail object holds null, so reasoning_tokens comes from the
  // second, 6. In the fourth, the provider's own value 1 is kept over the hit count 9. In the
  // last, the largest signed value survives exactly because integers never pass through a double.
  const Case cases[] = {
      {"null", {}},
      {R"({"prompt_tokens":10,"completion_tokens":5,"prompt_cache_hit_tokens":3})",
       {{"prompt_tokens", 10},
        {"completion_tokens", 5},
        {"prompt_cache_hit_tokens", 3},
        {"cache_read_input_tokens", 3}}},
      {R"({"prompt_tokens_details":{"cached_tokens":4},"completion_tokens_details":{"reasoning_tokens":2}})",
       {{"cache_read_input_tokens", 4}, {"reasoning_tokens", 2}}},
      {R"({"output_tokens_details":{"reasoning_tokens":6},"completion_tokens_details":{"reasoning_tokens":null}})",
       {{"reasoning_tokens", 6}}},
      {R"({"cache_read_input_tokens":1,"prompt_cache_hit_tokens":9})",
       {{"cache_read_input_tokens", 1}, {"prompt_cache_hit_tokens", 9}}},
      {R"({"total_tokens":12.9,"neg":-3.7,"text":"42","badtext":"4x","flag":true,"nothing":null,"list":[1]})",
       {{"total_tokens", 12}, {"neg", -3}, {"text", 42}}},
      {R"({"huge":18446744073709551615,"big":1e30,"max":9223372036854775807})",
       {{"max", 9223372036854775807}}},
  };
  for (const auto& c : cases) {
    auto got = ParseUsage(base::AnyJson::parse(c.in));
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // A list and a text fail as a whole, unlike null, which gives an empty map.
  EXPECT_FALSE(ParseUsage(base::AnyJson::parse("[1]")));
  EXPECT_FALSE(ParseUsage(base::AnyJson::parse("\"x\"")));
}

}  // namespace
}  // namespace velmar::llm::openai
