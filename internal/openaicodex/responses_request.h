// The request body of the Codex Responses backend, built from a model request.
//
// The backend keeps no conversation state for us ("store": false): every request carries the
// whole conversation as "input" items, and what must survive between turns travels through the
// assistant messages' provider metadata:
//   kReasoningItemsKey  a JSON array of the encrypted reasoning items of an answer, replayed in
//                       front of that answer's message;
//   kMessagePhaseKey    the "phase" of the answer's message item, replayed on it.
// Tool call IDs of this provider join the backend's call ID and the output item ID that carried
// the call: "CALL|ITEM" (or "CALL" alone); SplitToolCallID takes them apart again for the
// function-call items and their outputs.
//
// Body keys, in order: model, store (false), stream (true), instructions (system texts joined by a
// blank line, or "You are a helpful assistant."), input, text ({"verbosity":"low"}), include
// (["reasoning.encrypted_content"]), prompt_cache_key (when there is one), tool_choice ("auto"),
// parallel_tool_calls (true), tools (when there are any), reasoning (for an effort that is not
// blank and not exactly "off"). Objects inside input and tools have their keys in byte order.
//
// Differences from a literal reading of the stored records: a tool call with no arguments sends
// "{}" (the arguments object it stands for), and a tool without a parameter schema sends
// {"type":"object","properties":{}}, since an empty schema and a missing one are the same value
// here.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/domain/message.h"
#include "internal/llm/model.h"

namespace velmar::openaicodex {

inline constexpr std::string_view kReasoningItemsKey = "openai_codex_reasoning_items";
inline constexpr std::string_view kMessagePhaseKey = "openai_codex_message_phase";
inline constexpr std::string_view kDefaultInstructions = "You are a helpful assistant.";
// The call part of an ID that has none.
inline constexpr std::string_view kFallbackCallID = "call_velmar";

struct ToolCallIDParts {
  std::string CallID;  // trimmed; kFallbackCallID when empty
  std::string ItemID;  // trimmed; "" without "|"
};
// Cuts at the first "|".
ToolCallIDParts SplitToolCallID(std::string_view id);
// "CALL|ITEM", or CALL alone when the item ID is empty.
std::string JoinToolCallID(std::string_view call_id, std::string_view item_id);

// "velmar_" + conversation ID + "_" + agent ID of the first message with a conversation ID, each
// run of characters outside [A-Za-z0-9_-] made one "_", cut to 64 bytes, trailing "_" removed; ""
// when no message has a conversation ID. Also sent as the "session-id" header.
std::string PromptCacheKey(const std::vector<domain::Message>& messages);

// The "content" parts of a user message: input_text for non-empty text, input_image for a
// non-empty image URL, and the local-file context as one more input_text when there is any.
base::AnyJson ConvertUserContent(const std::vector<domain::ContentBlock>& blocks);

base::Json BuildResponsesRequest(const llm::Request& request);

}  // namespace velmar::openaicodex
