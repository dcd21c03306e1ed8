// The executive assistant's character profile: the request that asks the default model for a new
// one, the reading and checking of its answer, and the fixed profile used whenever the model
// cannot deliver a usable one.
//
// Errors: generateAssistantProfile returns the model client's errors (starting or reading the
// stream), those of parseAssistantProfileJSON ("assistant profile json not found", the decoder's)
// and the checks' texts ("assistant name is required", "assistant age out of range", "assistant
// personality summary is required"); the caller replaces every one of them by the fallback.
// Thread-safety: pure functions apart from the model call, which uses only its arguments.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/llm/model.h"

namespace velmar::api::settings {

// The model's profile is accepted only for an age within these bounds.
inline constexpr int64_t kAssistantMinAge = 18;
inline constexpr int64_t kAssistantMaxAge = 65;

// The system message of the profile request: the task, the JSON-only answer, the assistant's
// duties and limits, and the fields with their types.
std::string assistantProfileSystemPrompt();

// The user message: the owner's trimmed name and title ("董事长" for either when blank) and the
// executive-assistant appearance options.
std::string assistantProfileUserPrompt(std::string_view owner_name, std::string_view owner_title);

// The profile in the text: a "```json" or "```" fence dropped, then the JSON object from the first
// "{" to the last "}", its keys matched ignoring case.
base::Result<domain::AssistantProfile> parseAssistantProfileJSON(std::string_view text);

// The built-in profile "顾清禾", 27, enabled and generated, without "raw".
domain::AssistantProfile fallbackAssistantProfile();

// One streaming request to the settings' default model (and default effort) with the two messages
// above, its text read to the "done" chunk or the end of the stream, then parsed and checked: a
// non-blank name, an age within the bounds, a non-blank personality summary. The appearance is
// validated and Raw holds the whole answer as "generatedText". The messages are dated at the
// clock's time. Stores nothing; there is no time-out of its own beyond ctx.
base::Result<domain::AssistantProfile> generateAssistantProfile(const base::Context& ctx, llm::Client& client,
                                                                const domain::Settings& settings,
                                                                const base::Clock& clock);

}  // namespace velmar::api::settings
