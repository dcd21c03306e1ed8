/*
 * Follows token counts from a usage report to the payload shown for it, and into the ledger that
 * the compaction trigger reads. The payload table compares dumped JSON text. The ledger tests
 * mostly compare whole tokenLedger values, so a change to a field that should have been left alone
 * fails them too. Text lengths are picked so that each estimate is a small known number: 17 bytes
 * give 5 tokens and 39 give 10, which fits four bytes a token, rounded up.
 */
#include "internal/runtime/token_ledger.h"

#include <gtest/gtest.h>

#include <vector>

#include "internal/base/json.h"

namespace velmar::runtime {
namespace {

TEST(TokenUsagePayloadTest, CountsAgainstTheWindow) {
  struct Case {
    const char* name;
    UsageMap usage;
    int64_t window;
    const char* want;
  };
  // In the first case 128000 - 100 - 20 leaves 127880, which is 99.9% of the window and shown as
  // 99: the percentage is cut, not rounded up. In the second, 1000 - 1100 would be -100 and is
  // shown as 0.
  const Case cases[] = {
      {"prompt and completion keys, window unknown",
       {{"prompt_tokens", 100}, {"completion_tokens", 20}},
       0,
       R"({"context_window":128000,"input_tokens":100,"output_tokens":20,"tokens_left":127880,)"
       R"("tokens_left_percent":99,"type":"token_usage"})"},
      {"more than the window leaves nothing",
       {{"input_tokens", 900}, {"output_tokens", 200}},
       1000,
       R"({"context_window":1000,"input_tokens":900,"output_tokens":200,"tokens_left":0,)"
       R"("tokens_left_percent":0,"type":"token_usage"})"},
      {"input_tokens wins over prompt_tokens",
       {{"input_tokens", 10}, {"prompt_tokens", 99}, {"output_tokens", 0}},
       100,
       R"({"context_window":100,"input_tokens":10,"output_tokens":0,"tokens_left":90,)"
       R"("tokens_left_percent":90,"type":"token_usage"})"},
      {"a cache-read count of 0 is still named",
       {{"prompt_tokens", 1}, {"cached_tokens", 0}},
       100,
       R"({"cache_read_input_tokens":0,"context_window":100,"input_tokens":1,"output_tokens":0,)"
       R"("tokens_left":99,"tokens_left_percent":99,"type":"token_usage"})"},
  };
  for (const Case& c : cases) {
    // The wanted texts list their keys alphabetically because dump() is compared byte for byte.
    EXPECT_EQ(tokenUsagePayload(c.usage, c.window).dump(), c.want) << c.name;
  }
}

TEST(TokenLedgerTest, AReportReplacesTheLedgerAndAnEmptyOneChangesNothing) {
  tokenLedger ledger{.InputTokens = 5, .Estimated = true, .Known = true};
  updateTokenLedgerFromUsage(ledger, {}, 4000);
  // The window stays 0 although 4000 was passed: an empty report does not even touch
  // ContextWindow.
  EXPECT_EQ(ledger, (tokenLedger{.InputTokens = 5, .Estimated = true, .Known = true}));

  updateTokenLedgerFromUsage(ledger, {{"prompt_tokens", 100}, {"completion_tokens", 20}, {"prompt_cache_hit_tokens", 7}},
                             4000);
  // The 5 tokens held before are replaced, not added to, and Estimated goes back to false.
  EXPECT_EQ(ledger, (tokenLedger{.InputTokens = 100,
                                 .OutputTokens = 20,
                                 .CacheReadTokens = 7,
                                 .CacheReadKnown = true,
                                 .ContextWindow = 4000,
                                 .Estimated = false,
                                 .Known = true}));
}

domain::Message withText(std::string role, std::string text) {
  domain::Message m;
  m.Role = std::move(role);
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

TEST(TokenLedgerTest, AppendedToolAndUserMessagesAddTheirEstimate) {
  const base::Context ctx;
  tokenLedger ledger;
  updateTokenLedgerFromUsage(ledger, {{"prompt_tokens", 100}, {"completion_tokens", 20}}, 0);
  addMessageToTokenLedger(ctx, ledger, withText("tool", std::string(17, 'x')));  // 17 bytes: 5 tokens
  // Had the assistant's 400 bytes been counted too, the input would be about 205 instead of 105.
  addMessageToTokenLedger(ctx, ledger, withText("assistant", std::string(400, 'x')));  // not counted
  EXPECT_EQ(ledger.InputTokens, 105);
  EXPECT_EQ(ledger.OutputTokens, 20);
  EXPECT_TRUE(ledger.Estimated);

  // The 4000-byte message would be estimated at about 1000 tokens, so 105 + 20 = 125 shows that
  // the ledger's count was used.
  auto count = compactionTokenCount(ctx, &ledger, std::vector{withText("user", std::string(4000, 'x'))}, 0);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 125);  // the ledger's, nothing estimated

  tokenLedger unknown;
  // Without a count, one message's estimate would pass for the size of the whole context.
  addMessageToTokenLedger(ctx, unknown, withText("user", "abcd"));
  EXPECT_EQ(unknown, tokenLedger{});
}

TEST(TokenLedgerTest, WithoutACountTheEstimateIsKept) {
  const base::Context ctx;
  const std::vector messages = {withText("user", std::string(39, 'x'))};  // 10 tokens
  // The ledger holds no count, but its cache-read value must survive the estimate.
  tokenLedger ledger{.CacheReadTokens = 3};
  auto count = compactionTokenCount(ctx, &ledger, messages, 4000);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 10);
  EXPECT_EQ(ledger, (tokenLedger{.InputTokens = 10, .CacheReadTokens = 3, .ContextWindow = 4000, .Estimated = true,
                                 .Known = true}));

  auto without_ledger = compactionTokenCount(ctx, nullptr, messages, 4000);
  ASSERT_TRUE(without_ledger);
  EXPECT_EQ(*without_ledger, 10);

  auto [cancelled, cancel] = base::WithCancel(ctx);
  // Cancelled before the estimate starts, so the error must come back with the ledger unwritten.
  cancel();
  tokenLedger untouched;
  EXPECT_FALSE(compactionTokenCount(cancelled, &untouched, messages, 4000));
  EXPECT_EQ(untouched, tokenLedger{});
}

}  // namespace
}  // namespace velmar::runtime
