// The context compressor: shortens the message list of a model call once it has grown past a share
// of the model's context window. The list is split into a stable head, an older part and the most
// recent model calls (context_window.h), and strategies run in order until one says it is done; by
// default: shorten old tool results, have the model summarise the older part, and as a last resort
// drop it behind a notice (compression_strategies.h).
//
// The compressor only computes: it stores and publishes nothing; its callers install, persist and
// report the result. Each call works on a copy of the list it was given.
//
// Errors: the context's error when it ends (tested before starting, in every split and estimate,
// and between summary attempts), and a strategy's error; either ends the compaction with no result.
// A summary the model could not write is not an error but the result's StrategyFailureReason.
//
// Thread-safety: compressors and strategies keep no state between calls; one value may serve any
// number of calls at once. A call runs on its caller's task.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/agent_state.h"
#include "internal/domain/message.h"
#include "internal/runtime/context_window.h"

namespace velmar::runtime {

class Runtime;

struct ContextCompressionConfig {
  int64_t ContextWindow = 0;          // tokens
  double TriggerTokenPercent = 0;     // the share of the window at which compaction starts
  int KeepRecentModelCalls = 0;       // the latest model calls left untouched
  int64_t MicroPruneMinSavingsTokens = 0;  // the least saving for which pruning alone is enough
  int LLMSummaryMaxRetries = 0;       // summary attempts after the first
  bool Force = false;                 // compress even below the trigger point
};

// Fills what is 0 or less: the window from the state, else the runtime, else 128000; trigger 0.5;
// keep 10; pruning saving 3000; 2 summary retries. runtime and state may be null.
ContextCompressionConfig normalizeContextCompressionConfig(ContextCompressionConfig config, const Runtime* runtime,
                                                           const domain::AgentState* state);

// What a strategy is given: the current list with its window (a view of that list) and estimate.
struct CompressionStrategyInput {
  runtime::Runtime* Runtime = nullptr;  // may be null
  const domain::AgentState* State = nullptr;  // may be null
  std::span<const domain::Message> Messages;
  ContextCompressionConfig Config;  // normalised
  ModelCallWindow Window;
  int64_t PreTokens = 0;
  int64_t TriggerTokens = 0;
};

struct CompressionStrategyResult {
  std::vector<domain::Message> Messages;  // the new list; empty leaves the current one in place
  std::string Summary;
  domain::Message SummaryMessage;
  std::string FailureReason;
  bool Done = false;     // stop here
  bool Changed = false;  // the list was changed
  int64_t PostTokens = 0;  // the new list's estimate; 0 or less: the compressor estimates it
};

struct ContextCompressionResult {
  std::vector<domain::Message> Messages;
  std::string Summary;  // the model's summary, trimmed
  domain::Message SummaryMessage;
  std::string Strategy;  // the strategy whose outcome is reported; empty when none
  int64_t PreTokens = 0;
  int64_t PostTokens = 0;
  int64_t ContextWindow = 0;  // normalised
  int64_t SummarizedMessageCount = 0;  // older messages the summary covers
  std::string ThroughMessageID;         // the last of them
  bool Changed = false;
  bool Persisted = false;  // set by callers that stored the compaction
  std::string StrategyFailureReason;
};

class ContextCompressor {
 public:
  virtual ~ContextCompressor() = default;
  // runtime and state may be null; config is normalised first.
  virtual base::Result<ContextCompressionResult> Compress(const base::Context& ctx, Runtime* runtime,
                                                          const domain::AgentState* state,
                                                          std::span<const domain::Message> messages,
                                                          const ContextCompressionConfig& config) = 0;

 protected:
  ContextCompressor() = default;
  ContextCompressor(const ContextCompressor&) = default;
  ContextCompressor& operator=(const ContextCompressor&) = default;
};

class ContextCompressionStrategy {
 public:
  virtual ~ContextCompressionStrategy() = default;
  virtual base::Result<CompressionStrategyResult> Compress(const base::Context& ctx,
                                                           const CompressionStrategyInput& input) = 0;
  virtual std::string Name() const = 0;

 protected:
  ContextCompressionStrategy() = default;
  ContextCompressionStrategy(const ContextCompressionStrategy&) = default;
  ContextCompressionStrategy& operator=(const ContextCompressionStrategy&) = default;
};

// Below the trigger point (window × trigger percent) the list comes back unchanged, and so it does
// when forced with an empty older part. Otherwise each strategy in turn gets the current list; one
// that reports a change or a failure reason makes the reported outcome (a later one replaces an
// earlier one's), and one that reports done ends the run. PreTokens stays the first estimate.
// Observed as a "context.compaction" span of purpose "compaction".
class DefaultContextCompressor final : public ContextCompressor {
 public:
  // Empty: ToolResultPruneStrategy, LLMSummaryStrategy, DropOldMessagesStrategy.
  std::vector<std::shared_ptr<ContextCompressionStrategy>> Strategies;

  base::Result<ContextCompressionResult> Compress(const base::Context& ctx, Runtime* runtime,
                                                  const domain::AgentState* state,
                                                  std::span<const domain::Message> messages,
                                                  const ContextCompressionConfig& config) override;
};

}  // namespace velmar::runtime
