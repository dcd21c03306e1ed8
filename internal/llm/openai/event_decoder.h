// EventDecoder: turns the payloads of a chat-completions event stream into chunks.
//
// Each payload is one JSON chunk; only the first choice is read. From its delta, in this order:
// reasoning content becomes a "thinking" chunk, content a "text" chunk, and tool-call fragments are
// gathered per "index" (a non-empty "id" or name sets it, "arguments" text is appended). Every
// delta is read whole, so fragments that share a delta with text are never lost. At any finish
// reason, the gathered calls come out whole in ascending index order, followed by a "done" chunk
// with the event's usage, if any. A chunk without choices that carries usage gives a "done" chunk
// with it. End (the "[DONE]" payload or the body's end) emits whatever calls are still gathered,
// then a "done" chunk without usage.
//
// A payload that is not JSON (nested deeper than base::kMaxJsonDepth included), a "usage" that is
// not an object, a field of the wrong kind, a call's arguments growing past
// kMaxToolCallArgumentsBytes, and tool-call arguments that are not a JSON object are decoding
// errors. Members are read as base::FromJson reads records. Empty arguments give an empty object. The observation hooks of the context hear about every model name and every output.
//
// Thread-safety: one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/llm/model.h"

namespace velmar::llm::openai {

class EventDecoder {
 public:
  // Appends the chunks of one payload to out.
  base::Status Decode(const base::Context& ctx, std::string_view payload, std::deque<Chunk>& out);
  // The end of the answer: gathered calls, then "done".
  base::Status End(std::deque<Chunk>& out);

 private:
  struct ToolAccumulator {
    std::string id, name, arguments;
  };
  base::Status FlushToolCalls(std::deque<Chunk>& out);

  std::map<int64_t, ToolAccumulator> tools_;
};

}  // namespace velmar::llm::openai
