// A tool's structured answer: the JSON text of a value as the content of its result, for tools
// whose result the model reads as data (teams, templates, employees).
//
// Thread-safety: a pure function.
#pragma once

#include "internal/base/json_fwd.h"
#include "internal/domain/message.h"

namespace velmar::toolapi {

// A result for the call (its ID and name) whose content is the compact JSON text of value: the keys
// of a top-level object in byte order, nested values as they are (records keep their field order),
// "<", ">" and "&" escaped as \u003c, \u003e and \u0026. Encoding cannot fail: invalid UTF-8 in a
// text becomes U+FFFD.
domain::ToolResult jsonToolResult(const domain::ToolCall& call, const base::Json& value);

}  // namespace velmar::toolapi
