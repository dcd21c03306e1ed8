/*
 * Turns reported token usage into counts and keeps a running ledger of them.
 * updateTokenLedgerFromUsage replaces the ledger with reported numbers, addMessageToTokenLedger
 * adds estimates for later messages, and compactionTokenCount returns the total or fills the
 * ledger from an estimate. tokenUsagePayload works from the usage map alone and leaves the ledger
 * untouched.
 */
#include "internal/runtime/token_ledger.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "internal/base/json.h"
#include "internal/runtime/microcompact.h"

namespace velmar::runtime {
namespace {

std::optional<int64_t> firstPresent(const UsageMap& usage, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their priority, and a zero counts as present: "input_tokens" = 0 wins
  // over "prompt_tokens" = 900.
  for (std::string_view key : keys) {
    if (auto it = usage.find(std::string(key)); it != usage.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

UsageCounts readUsage(const UsageMap& usage) {
  UsageCounts counts;
  counts.Input = firstPresent(usage, {"input_tokens", "prompt_tokens"}).value_or(0);
  counts.Output = firstPresent(usage, {"output_tokens", "completion_tokens"}).value_or(0);
  const auto cache = firstPresent(usage, {"cache_read_input_tokens", "prompt_cache_hit_tokens", "cached_tokens"});
  counts.CacheRead = cache.value_or(0);
  // Tells a reported zero from no report at all.
  counts.CacheReadKnown = cache.has_value();
  return counts;
}

void updateTokenLedgerFromUsage(tokenLedger& ledger, const UsageMap& usage, int64_t context_window) {
  // An empty map leaves the ledger as it is instead of setting it to zero.
  if (usage.empty()) return;
  const UsageCounts counts = readUsage(usage);
  ledger = {.InputTokens = counts.Input,
            .OutputTokens = counts.Output,
            .CacheReadTokens = counts.CacheRead,
            .CacheReadKnown = counts.CacheReadKnown,
            .ContextWindow = context_window,
            .Estimated = false,
            .Known = true};
}

void addMessageToTokenLedger(const base::Context& ctx, tokenLedger& ledger, const domain::Message& message) {
  if (message.Role != domain::kRoleTool && message.Role != domain::kRoleUser) return;
  // compactionTokenCount overwrites InputTokens of an unknown ledger, so an amount added here
  // would be lost.
  if (!ledger.Known) return;
  auto estimate = estimateMessageTokens(ctx, std::span(&message, 1));
  if (!estimate) return;
  ledger.InputTokens += *estimate;
  ledger.Estimated = true;
}

base::Result<int64_t> compactionTokenCount(const base::Context& ctx, tokenLedger* ledger,
                                           std::span<const domain::Message> messages, int64_t context_window) {
  // A known ledger whose sum is zero is estimated afresh as well.
  if (ledger != nullptr && ledger->Known && ledger->InputTokens + ledger->OutputTokens > 0) {
    return ledger->InputTokens + ledger->OutputTokens;
  }
  VELMAR_ASSIGN_OR_RETURN(const int64_t estimate, estimateMessageTokens(ctx, messages));
  if (ledger != nullptr) {
    ledger->InputTokens = estimate;
    ledger->ContextWindow = context_window;
    ledger->Estimated = true;
    ledger->Known = true;
  }
  return estimate;
}

base::AnyJson tokenUsagePayload(const UsageMap& usage, int64_t context_window) {
  const UsageCounts counts = readUsage(usage);
  // Replacing a window of zero or less also keeps it out of the division below.
  const int64_t window = context_window > 0 ? context_window : kAssumedContextWindow;
  // Usage can exceed the window: 900 in and 200 out of 1000 gives 0, not -100. The percentage is
  // cut to a whole number, so 149000 left of 200000 gives 74.
  const int64_t left = std::max<int64_t>(0, window - counts.Input - counts.Output);
  base::AnyJson payload = {{"type", "token_usage"},
                           {"input_tokens", counts.Input},
                           {"output_tokens", counts.Output},
                           {"context_window", window},
                           {"tokens_left", left},
                           {"tokens_left_percent", left * 100 / window}};
  if (counts.CacheReadKnown) payload["cache_read_input_tokens"] = counts.CacheRead;
  return payload;
}

}  // namespace velmar::runtime
