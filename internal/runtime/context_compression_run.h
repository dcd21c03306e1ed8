// What the manual compression run (Runtime::CompressAgentContext) and the automatic compaction
// report: the compression payload of "context_compression.completed", "run.completed" of a
// compression run and "runtime.auto_compact_done", and the fixed texts of a run that did not
// complete.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/json_fwd.h"
#include "internal/runtime/context_compressor.h"

namespace velmar::runtime {

// The keep count of a manual compression run.
inline constexpr int kManualCompressionKeepRecentModelCalls = 10;

// The error texts a compression run's record and events carry.
inline constexpr std::string_view kCompressionFailedText = "上下文压缩失败，请稍后重试";
inline constexpr std::string_view kCompressionCancelledText = "上下文压缩已取消";

// {"agentId", "changed", "summary", "strategy", "preTokens", "postTokens", "summarizedMessageCount",
// "throughMessageId", "keepRecentModelCalls", "persisted", "context_window", "tokens_left" (the
// window less the post-compaction tokens, at least 0), "tokens_left_percent" (100 less the share
// used, as a float, at least 0; 100 without a window)}.
base::AnyJson contextCompressionEventPayload(std::string_view agent_id, int keep,
                                             const ContextCompressionResult& result);

}  // namespace velmar::runtime
