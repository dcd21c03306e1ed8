// The model calls of long-term memory: which model a phase uses, one request streamed to its end
// under the caller's time limit, the JSON object dug out of the answer, and how a memory job's
// outcome reads on its span.
//
// A stalled provider must not hold a scan past its limit: chunks are read by one receive task per
// stream that hands each to the caller through a one-place queue, so the caller can stop waiting
// when its context ends, close the stream (which ends the task's blocked read) and drop whatever
// the task still brings.
//
// Errors: "长期记忆缺少模型客户端" without a client; the client's error opening the stream,
// unchanged; a receive error after it was reported to the stream; the context's error ("context
// deadline exceeded", "context canceled") when it ends first, also when the read failed because of
// it; "模型没有返回 JSON 对象" and "解析模型 JSON 失败: <decoder's text>" from decoding.
//
// Thread-safety: pure functions, apart from complete's use of the client and its stream.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/llm/model.h"

namespace velmar::longmemory {

struct Phase1Output;

inline constexpr std::string_view kPurposeMemoryExtraction = "memory_extraction";

// The first non-blank of the default model, the model of the settings and fallback, trimmed; ""
// when all are blank.
std::string modelName(const domain::Settings& settings, std::string_view fallback);
// Phase one's model: the company's extraction model (trimmed), else modelName.
std::string extractionModelName(const domain::Settings& settings, std::string_view fallback);
// Phase two's model: the company's consolidation model (trimmed), else modelName.
std::string consolidationModelName(const domain::Settings& settings, std::string_view fallback);

// One request of a system and a user message ("longmemory-system", "longmemory-input"), streamed
// to its end; the answer text trimmed. The call is filed under the purpose "memory_extraction".
base::Result<std::string> complete(const base::Context& ctx, llm::Client* client, std::string_view model,
                                   std::string_view reasoning_effort, std::string_view system_prompt,
                                   std::string_view user_prompt);

// The text from the first "{" to the last "}" of the answer (a fenced answer unwrapped first),
// decoded into out with keys matched regardless of case and what follows the first value ignored.
base::Status decodeJSONObject(std::string_view text, Phase1Output& out);

// The span status and error type of a memory job: ("succeeded", ""), ("cancelled", "cancelled")
// for a cancellation or deadline anywhere in the chain, else ("failed", "internal").
std::pair<std::string_view, std::string_view> memoryObservedOutcome(const base::Status& result);

}  // namespace velmar::longmemory
