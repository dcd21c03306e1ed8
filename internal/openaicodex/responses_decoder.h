// ResponsesDecoder: turns the events of one Codex Responses answer into model chunks.
//
// Each "data:" payload is one JSON event named by its "type":
//   response.output_text.delta, response.refusal.delta         -> "text" (non-empty delta)
//   response.reasoning_text.delta,
//   response.reasoning_summary_text.delta                      -> "thinking" (non-empty delta)
//   response.reasoning_summary_part.done                       -> "thinking" "\n\n"
//   response.output_item.added                                 opens a slot for its output_index
//   response.function_call_arguments.delta / .done             gather the call's arguments
//   response.output_item.done                                  closes the slot; a function call
//                                                              becomes one whole "tool_call"
//   response.completed, response.incomplete                    -> "done" (usage, metadata)
//   response.failed                                            -> error "response_failed"
//   error                                                      -> error "stream_error"
// Other types are ignored. The "done" chunk's metadata carries the answer's reasoning items (from
// the completion event's output, else those gathered from finished items) under
// kReasoningItemsKey and the message phase under kMessagePhaseKey; its usage maps input, output,
// total, cached and reasoning token counts to "prompt_tokens", "completion_tokens",
// "total_tokens", "cache_read_input_tokens" and "reasoning_tokens", each only when reported.
//
// A tool call's ID is JoinToolCallID(call ID, item ID); a call without any call ID gets
// "call_velmar_" + its output index. Blank arguments are an empty object; arguments that are not
// a JSON object fail with "tool_arguments_invalid". An event or item that is not JSON of the
// expected shape fails with "stream_format_changed".
//
// The observation hooks of the context hear each model name an event's response reports, and
// "tool_call" output when a function call is announced or its arguments grow.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/llm/model.h"

namespace velmar::openaicodex {

class ResponsesDecoder {
 public:
  // The chunk one payload yields, nullopt when it yields none, or the error that ends the answer.
  base::Result<std::optional<llm::Chunk>> Decode(const base::Context& ctx, std::string_view payload);
  // True once the "done" chunk was produced.
  bool Terminal() const { return terminal_; }

 private:
  struct Slot {
    std::string Type, ID, Phase, CallID, Name, Arguments;
  };
  base::Result<std::optional<llm::Chunk>> FinishItem(const base::Json* item, int64_t index);
  llm::Chunk Complete(const base::Json* response);

  std::map<int64_t, Slot> slots_;      // announced output items not yet finished
  std::vector<base::Json> reasoning_;  // reasoning items of finished output items, in order
  std::string message_phase_;
  bool terminal_ = false;
};

// The error of an unsuccessful HTTP answer: 401 "login_expired"; 429, or an error code or type
// naming a usage or rate limit, "usage_limit_reached" (its message says whether a reset time is
// known); 400 "request_rejected"; anything else "backend_error". It carries the status.
base::Error ResponseError(int status, std::string_view body);

}  // namespace velmar::openaicodex
