/*
 * Shortens a message list by passing it through a row of strategies, each working on what the one
 * before it left. Compress fills in the config, estimates the list and returns a plain copy when
 * there is nothing to do, before any span is opened. Otherwise it splits the list afresh for every
 * strategy, takes over a new list if one came back, and folds the reported outcomes into one
 * result.
 */
#include "internal/runtime/context_compressor.h"

#include <optional>
#include <utility>

#include "internal/observability/service.h"
#include "internal/runtime/compression_strategies.h"
#include "internal/runtime/microcompact.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"
#include "internal/runtime/token_ledger.h"

namespace velmar::runtime {
namespace {

constexpr double kDefaultTriggerPercent = 0.5;
constexpr int kDefaultKeepRecentModelCalls = 10;
constexpr int64_t kDefaultMicroPruneMinSavings = 3000;
constexpr int kDefaultSummaryRetries = 2;

// Built once, on first use, and shared by every compressor without strategies of its own, so these
// objects must not keep anything from one call to the next.
const std::vector<std::shared_ptr<ContextCompressionStrategy>>& defaultStrategies() {
  static const std::vector<std::shared_ptr<ContextCompressionStrategy>> strategies = {
      std::make_shared<ToolResultPruneStrategy>(), std::make_shared<LLMSummaryStrategy>(),
      std::make_shared<DropOldMessagesStrategy>()};
  return strategies;
}

// Records the compaction's outcome on its span and ends it.
void endCompactionSpan(observability::Span& span, const base::Result<ContextCompressionResult>& result) {
  // A failed compaction records 0 tokens and an empty strategy; the 0 then means no result, not an
  // emptied list.
  span.SetAttributes({{"velmar.context_tokens_after", result ? result->PostTokens : 0},
                      {"velmar.compaction_strategy", result ? result->Strategy : std::string()}});
  endSpan(span, result ? std::nullopt : std::optional<base::Error>(result.error()));
}

}  // namespace

ContextCompressionConfig normalizeContextCompressionConfig(ContextCompressionConfig config, const Runtime* runtime,
                                                           const domain::AgentState* state) {
  // Each line tests the window again, so the first positive source wins: with 0 in the config and
  // 0 in the state, a runtime window of 200000 is used.
  if (config.ContextWindow <= 0 && state != nullptr) config.ContextWindow = state->ContextWindow;
  if (config.ContextWindow <= 0 && runtime != nullptr) config.ContextWindow = runtime->ContextWindow();
  if (config.ContextWindow <= 0) config.ContextWindow = kAssumedContextWindow;
  if (config.TriggerTokenPercent <= 0) config.TriggerTokenPercent = kDefaultTriggerPercent;
  if (config.KeepRecentModelCalls <= 0) config.KeepRecentModelCalls = kDefaultKeepRecentModelCalls;
  if (config.MicroPruneMinSavingsTokens <= 0) config.MicroPruneMinSavingsTokens = kDefaultMicroPruneMinSavings;
  // 0 counts as unset here as in the other fields, so asking for 0 retries gives 2; the fewest a
  // caller can get is 1.
  if (config.LLMSummaryMaxRetries <= 0) config.LLMSummaryMaxRetries = kDefaultSummaryRetries;
  return config;
}

base::Result<ContextCompressionResult> DefaultContextCompressor::Compress(const base::Context& ctx, Runtime* runtime,
                                                                          const domain::AgentState* state,
                                                                          std::span<const domain::Message> messages,
                                                                          const ContextCompressionConfig& requested) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  const ContextCompressionConfig config = normalizeContextCompressionConfig(requested, runtime, state);
  // The strategies read the caller's list until one of them makes a new one.
  std::vector<domain::Message> replaced;
  std::span<const domain::Message> current = messages;
  VELMAR_ASSIGN_OR_RETURN(const int64_t pre_tokens, estimateMessageTokens(ctx, current));
  // The fraction is cut off: 128000 × 0.5 gives 64000, while a window of 1 gives 0.
  const auto trigger = static_cast<int64_t>(static_cast<double>(config.ContextWindow) * config.TriggerTokenPercent);

  const auto unchanged = [&] {
    return ContextCompressionResult{.Messages = std::vector<domain::Message>(messages.begin(), messages.end()),
                                    .PreTokens = pre_tokens,
                                    .PostTokens = pre_tokens,
                                    .ContextWindow = config.ContextWindow};
  };
  // A trigger of 0 stops even a forced call. Without Force, a list exactly at the trigger is
  // compressed.
  if (trigger < 1 || (!config.Force && pre_tokens < trigger)) return unchanged();
  // Only a forced call stops on an empty older part; one that passed the trigger goes on to the
  // strategies regardless.
  if (config.Force) {
    VELMAR_ASSIGN_OR_RETURN(const ModelCallWindow window,
                            splitMessagesBeforeRecentModelCalls(ctx, current, config.KeepRecentModelCalls));
    if (window.Older.empty()) return unchanged();
  }

  observability::Meta meta{.Kind = "compaction",
                           .Purpose = "compaction",
                           .Attributes = {{"velmar.context_tokens_before", pre_tokens}, {"velmar.forced", config.Force}}};
  auto [span_ctx, span] = observability::Start(runtime != nullptr ? runtime->Observer() : nullptr, ctx,
                                               "context.compaction", std::move(meta));

  // A lambda, so that the early returns hidden in the macros leave only this block and every
  // outcome, errors included, reaches endCompactionSpan.
  const auto run = [&]() -> base::Result<ContextCompressionResult> {
    ContextCompressionResult result{.PreTokens = pre_tokens, .PostTokens = pre_tokens, .ContextWindow = config.ContextWindow};
    int64_t current_tokens = pre_tokens;
    for (const auto& strategy : Strategies.empty() ? defaultStrategies() : Strategies) {
      // Split again in each round, because the previous strategy may have replaced the list that
      // the old window pointed into.
      VELMAR_ASSIGN_OR_RETURN(const ModelCallWindow window,
                              splitMessagesBeforeRecentModelCalls(span_ctx, current, config.KeepRecentModelCalls));
      const std::string name = strategy->Name();
      VELMAR_ASSIGN_OR_RETURN(CompressionStrategyResult outcome,
                              strategy->Compress(span_ctx, {.Runtime = runtime,
                                                            .State = state,
                                                            .Messages = current,
                                                            .Config = config,
                                                            .Window = window,
                                                            .PreTokens = current_tokens,
                                                            .TriggerTokens = trigger}));
      // The window's views end with the list they were made from.
      const int64_t older_count = static_cast<int64_t>(window.Older.size());
      // Copied out before the move below, which can free the messages window.Older refers to.
      const std::string through_id = window.Older.empty() ? std::string() : window.Older.back().ID;
      if (!outcome.Messages.empty()) {
        replaced = std::move(outcome.Messages);
        // Must follow every assignment to replaced; otherwise current would still view the freed
        // list.
        current = replaced;
      }
      current_tokens = outcome.PostTokens;
      if (current_tokens <= 0) {
        VELMAR_ASSIGN_OR_RETURN(current_tokens, estimateMessageTokens(span_ctx, current));
      }

      if (outcome.Changed || !outcome.FailureReason.empty()) {
        // Assigns a whole new result, so fields not named here, such as the cut-off id and the
        // count, return to their defaults and nothing of an earlier strategy's summary survives in
        // a later one's outcome.
        result = {.Summary = std::move(outcome.Summary),
                  .SummaryMessage = std::move(outcome.SummaryMessage),
                  .Strategy = name,
                  .PreTokens = pre_tokens,
                  .ContextWindow = config.ContextWindow,
                  .Changed = outcome.Changed,
                  .StrategyFailureReason = std::move(outcome.FailureReason)};
        // Counts entries of the list given to the strategy, where an earlier summary is one entry:
        // summary, a15 and u16 make 3, however many stored messages that summary covers.
        if (!result.Summary.empty() && older_count > 0) {
          result.SummarizedMessageCount = older_count;
          result.ThroughMessageID = through_id;
        }
      }
      // Updated in every round, even when the strategy reported nothing, so the figure matches the
      // list that is returned.
      result.PostTokens = current_tokens;
      if (outcome.Done) break;
    }
    // An empty replaced means that no strategy produced a list, so the result gets its own copy of
    // the caller's messages.
    result.Messages = replaced.empty() ? std::vector<domain::Message>(messages.begin(), messages.end())
                                       : std::move(replaced);
    return result;
  };
  base::Result<ContextCompressionResult> result = run();
  endCompactionSpan(*span, result);
  return result;
}

}  // namespace velmar::runtime
