// The last clean-up of the messages of each model call: a provider refuses a request in which a
// tool call is not followed directly by its results, or a result stands anywhere else. The stored
// history was already repaired when the agent was loaded (agent/tool_history.h); this covers what a
// run itself gets out of shape (a steering message between a call and its results, an automatic
// compaction cutting between them). Nothing of it is stored.
//
// Thread-safety: a pure function. It takes the list by value and hands it back without a copy when
// it is already in shape, as a model call's list mostly is.
#pragma once

#include <string_view>
#include <vector>

#include "internal/domain/message.h"

namespace velmar::base {
class Clock;
}

namespace velmar::runtime {

// The result text of a call whose results are missing from the model's view.
inline constexpr std::string_view kMissingToolResultText = "工具调用缺少返回结果，已补齐为失败结果。";

// Each call message followed by the tool messages standing directly behind it that answer one of
// its open calls (the first per call, in the order they stood), then a failure result
// (kMissingToolResultText, for the call message's conversation, created at clock's now) for each call
// left unanswered.
// Tool messages anywhere else are dropped; other messages stay as they are.
std::vector<domain::Message> sanitizeToolMessageSequence(std::vector<domain::Message> messages,
                                                         const base::Clock& clock);

}  // namespace velmar::runtime
