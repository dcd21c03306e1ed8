#include "internal/runtime/token_ledger.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace velmar::runtime {
namespace {

std::optional<int64_t> firstPresent(const UsageMap& usage, std::initializer_list<std::string_view> keys) {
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
  counts.CacheReadKnown = cache.has_value();
  return counts;
}

void updateTokenLedgerFromUsage(tokenLedger& ledger, const UsageMap& usage, int64_t context_window) {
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

base::AnyJson tokenUsagePayload(const UsageMap& usage, int64_t context_window) {
  const UsageCounts counts = readUsage(usage);
  const int64_t window = context_window > 0 ? context_window : kAssumedContextWindow;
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
