// A provider's refusal of a request's content (its moderation or safety filter): the one model
// failure that the same request meets again, whatever the time. Provider clients wrap
// ErrContentRefused when they recognise one; callers find it with base::Is, and need no provider's
// wording to tell it from a failure that a retry may get past.
//
// Thread-safety: an immutable value and a pure function.
#pragma once

#include <string_view>

#include "internal/base/error.h"

namespace velmar::llm {

// "model provider refused the content"; kind invalid argument.
extern const base::Error ErrContentRefused;

// The provider's answer (an error body, a message) tells of a refusal: the lower-cased text holds
// "content exists risk", "content existsrisk", "content_filter", "content filter", "moderation" or
// "safety".
bool IsContentRefusalText(std::string_view text);

}  // namespace velmar::llm
