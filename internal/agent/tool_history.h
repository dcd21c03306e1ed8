// Tool-history repair: giving an agent's stored history the shape a model accepts, in which every
// assistant message that calls tools is followed directly by one result for each of its calls.
//
// An interrupted run leaves calls without results, and a result can end up stored away from its
// call. When an agent is loaded, RepairIncompleteToolResults moves stray results back behind their
// call and makes a cancellation result for each call that never got one (the caller stores those),
// then NormalizeToolMessageSequence rebuilds the order so that each call is answered once. The
// model's own view gets a further, unstored clean-up before each model call (the run engine's).
//
// Terms: a call message is an "assistant" message with at least one tool call; a tool message has
// role "tool"; a message answers a call when it is a tool message whose result names the call's ID.
//
// Thread-safety: pure functions. They take their list by value and hand it back without a copy when
// it is already in shape, which a history is but for a failure.
#pragma once

#include <string_view>
#include <vector>

#include "internal/domain/message.h"

namespace velmar::base {
class Clock;
}

namespace velmar::agent {

// The result text of a call that an interrupted run left unanswered.
inline constexpr std::string_view kInterruptedToolResultText =
    "工具调用因上次运行中断没有结果，已自动补齐为取消结果。";

bool IsToolCallMessage(const domain::Message& message);
bool IsToolMessage(const domain::Message& message);
// Whether message is a tool message with a result for the call ID.
bool AnswersCall(const domain::Message& message, std::string_view call_id);

// A failed result standing in for a missing one: a new "msg" ID, the given conversation, the call
// message's agent and run, role "tool", one text block and a result (the call's ID and name, the
// text, IsError) with the text, created at clock's now in UTC.
domain::Message NewSyntheticToolResult(std::string_view conversation_id, const domain::Message& call_message,
                                       const domain::ToolCall& call, std::string_view text,
                                       const base::Clock& clock);

struct ToolResultRepair {
  std::vector<domain::Message> Messages;
  std::vector<domain::Message> Added;  // the synthetic results to store, in order
  bool Changed = false;
};

// Behind each call message keeps the tool messages that follow it directly; for each call still
// unanswered moves back the first tool message of the same agent and run that answers it, wherever
// it stands, or else adds a cancellation result (kInterruptedToolResultText) for the conversation,
// created at clock's now.
// A moved message is left out where it stood. Unchanged (the input, nothing added, false) when
// nothing was moved or added.
ToolResultRepair RepairIncompleteToolResults(std::string_view conversation_id,
                                             std::vector<domain::Message> messages, const base::Clock& clock);

// Every message but tool messages in order; behind each call message, for each call in call order,
// the first tool message of the same agent and run that answers it, a real result preferred to a
// cancellation result. Tool messages that answer no call of their agent and run, and repeated
// results, are dropped.
std::vector<domain::Message> NormalizeToolMessageSequence(std::vector<domain::Message> messages);

}  // namespace velmar::agent
