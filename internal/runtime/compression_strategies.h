// The three strategies of the context compressor (context_compressor.h), and the model summary of
// an older part that the second one asks for.
//
//   ToolResultPruneStrategy "tool_result_prune": shortens the results of "read", "grep", "glob",
//     "bash" and "web_fetch" in the older part (microcompact.h); done only when that brings the
//     estimate below the trigger point and saves at least MicroPruneMinSavingsTokens.
//   LLMSummaryStrategy "llm_summary": replaces the older part by one "user" message carrying the
//     model's summary of it; up to 1 + LLMSummaryMaxRetries attempts, back to back. Without a model
//     client, a state or an older part, or when every attempt failed, it reports a failure reason
//     and changes nothing.
//   DropOldMessagesStrategy "drop_old_messages": replaces the older part by a fixed notice that
//     earlier context was left out. With no older part it changes nothing: a notice standing for
//     nothing would only make every later compaction's list longer.
//
// Messages made here (the summary, the notice, the summary request) carry new "msg" IDs and exist
// only in the returned list, until a caller stores a compaction.
//
// Thread-safety: the strategies have no fields; any number of calls may run at once.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/context_compressor.h"

namespace velmar::runtime {

inline constexpr std::string_view kToolResultPruneStrategyName = "tool_result_prune";
inline constexpr std::string_view kLLMSummaryStrategyName = "llm_summary";
inline constexpr std::string_view kDropOldMessagesStrategyName = "drop_old_messages";

// The failure reasons of the summary strategy.
inline constexpr std::string_view kNoSummarySource = "缺少可用的摘要模型或旧上下文";
inline constexpr std::string_view kEmptySummaryAnswer = "大模型返回了空摘要";
// The summariser's error when the model answered nothing but white space.
inline constexpr std::string_view kEmptySummaryError = "LLM 兜底总结为空";

class ToolResultPruneStrategy final : public ContextCompressionStrategy {
 public:
  base::Result<CompressionStrategyResult> Compress(const base::Context& ctx,
                                                   const CompressionStrategyInput& input) override;
  std::string Name() const override { return std::string(kToolResultPruneStrategyName); }
};

class LLMSummaryStrategy final : public ContextCompressionStrategy {
 public:
  base::Result<CompressionStrategyResult> Compress(const base::Context& ctx,
                                                   const CompressionStrategyInput& input) override;
  std::string Name() const override { return std::string(kLLMSummaryStrategyName); }
};

class DropOldMessagesStrategy final : public ContextCompressionStrategy {
 public:
  base::Result<CompressionStrategyResult> Compress(const base::Context& ctx,
                                                   const CompressionStrategyInput& input) override;
  std::string Name() const override { return std::string(kDropOldMessagesStrategyName); }
};

// One model call (no tools, purpose "compaction") over the older messages followed by a request to
// summarise them; the answer's text, trimmed. Errors: the model client's and the stream's, and
// kEmptySummaryError for an answer of white space only. The stream is offered the outcome and
// closed on every way out.
base::Result<std::string> summarizeOlderContextWithLLM(const base::Context& ctx, Runtime& runtime,
                                                       const domain::AgentState& state,
                                                       std::span<const domain::Message> older);

// Stable, one summary message ("user", new "msg" ID, the state's conversation and agent, created
// at now), Recent.
std::vector<domain::Message> summaryContextMessages(const domain::AgentState& state, std::string_view summary,
                                                    const ModelCallWindow& window, base::Time now);

}  // namespace velmar::runtime
