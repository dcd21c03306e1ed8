// The chat-completions request body of a model request.
//
// Keys in this order: "model", "reasoning_effort" (left out when empty), "stream" (true),
// "stream_options" ({"include_usage": true}), "messages", "tools" (left out when there are none).
// No temperature, token limit or other sampling setting is sent. A message of role "tool" with a
// tool result sends the result's text and "tool_call_id"; other messages send their text blocks
// joined with nothing between them (plus the local-file context), or, when they hold images, a
// list of a text part and image parts. Tool-call arguments are compact JSON with sorted keys.
//
// `full` writes every key, empty ones included: the form the observation hooks receive.
// Thread-safety: pure function.
#pragma once

#include "internal/base/json_fwd.h"
#include "internal/llm/model.h"

namespace velmar::llm::openai {

base::Json BuildChatRequest(const Request& request, bool full = false);

}  // namespace velmar::llm::openai
