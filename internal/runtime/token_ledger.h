// The token bookkeeping of a run: the counts a provider reports with each model call, read under
// the key spellings providers use, the estimates of the messages added after it, the count the
// compaction trigger reads, and the "runtime.token_usage" payload that shows the counts against
// the run's context window.
//
// Thread-safety: plain values and pure functions. A run's ledger is written by the run's own task.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::runtime {

// The window counted with when none is known for the model.
inline constexpr int64_t kAssumedContextWindow = 128000;

using UsageMap = std::map<std::string, int64_t>;

// The counts of one usage report; each from the first of its keys present, 0 when none is:
// input "input_tokens", "prompt_tokens"; output "output_tokens", "completion_tokens"; cache read
// "cache_read_input_tokens", "prompt_cache_hit_tokens", "cached_tokens".
struct UsageCounts {
  int64_t Input = 0;
  int64_t Output = 0;
  int64_t CacheRead = 0;
  bool CacheReadKnown = false;  // one of the cache-read keys was present

  bool operator==(const UsageCounts&) const = default;
};

UsageCounts readUsage(const UsageMap& usage);

struct tokenLedger {
  int64_t InputTokens = 0;  // the last report's input, plus estimates of messages added since
  int64_t OutputTokens = 0;
  int64_t CacheReadTokens = 0;
  bool CacheReadKnown = false;
  int64_t ContextWindow = 0;  // the run's window when the ledger was last set
  bool Estimated = false;     // the counts hold an estimate
  bool Known = false;         // the ledger holds a count

  bool operator==(const tokenLedger&) const = default;
};

// The ledger of a usage report made while the run's window is context_window; an empty report
// leaves ledger unchanged.
void updateTokenLedgerFromUsage(tokenLedger& ledger, const UsageMap& usage, int64_t context_window);

// A "tool" or "user" message the run appended since the last report: its estimate is added to the
// input count of a ledger that holds a count (which then counts as estimated). Other messages, a
// ledger without a count, and a failed estimate (a cancelled ctx) leave it unchanged.
void addMessageToTokenLedger(const base::Context& ctx, tokenLedger& ledger, const domain::Message& message);

// The count the compaction trigger compares: the ledger's input plus output when it holds a
// positive count; else the estimate of messages, which a ledger (null for a run without one) then
// keeps as its estimated input count with context_window as its window. The estimate's error
// (a cancelled ctx) is returned.
base::Result<int64_t> compactionTokenCount(const base::Context& ctx, tokenLedger* ledger,
                                           std::span<const domain::Message> messages, int64_t context_window);

// {"type": "token_usage", "input_tokens", "output_tokens", "context_window", "tokens_left",
// "tokens_left_percent"} and "cache_read_input_tokens" only when the report named a cache-read
// count. The window is context_window when positive, else kAssumedContextWindow; what is left is
// never below 0.
base::AnyJson tokenUsagePayload(const UsageMap& usage, int64_t context_window);

}  // namespace velmar::runtime
