// The "usage" object of a chat-completions event as a map from usage key to count.
//
// Every top-level number is kept under its own name (a number in a text counts too; a fraction is
// cut toward zero; a value outside the signed 64-bit range is dropped; objects, lists, booleans and
// null are skipped). Two normalised keys are added when the provider did not send them:
// "cache_read_input_tokens" (from "prompt_cache_hit_tokens", else prompt_tokens_details.cached_tokens)
// and "reasoning_tokens" (from completion_tokens_details, else output_tokens_details).
// Thread-safety: pure function.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "internal/base/json_fwd.h"
#include "internal/base/result.h"

namespace velmar::llm::openai {

// null gives an empty map; a value that is not an object is an error.
base::Result<std::map<std::string, int64_t>> ParseUsage(const base::AnyJson& usage);

}  // namespace velmar::llm::openai
