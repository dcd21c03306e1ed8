// Reading a call's arguments and answering it: the small rules every tool shares.
//
// Arguments arrive as the model wrote them, decoded from JSON, so a number may be an integer or a
// floating-point value and any key may hold a value of the wrong kind; these readers never fail,
// they fall back to a default.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/domain/message.h"

namespace velmar::tools {

using ToolArguments = decltype(domain::ToolCall::Arguments);

// An integer as it stands; a floating-point number truncated toward zero (saturating at the int64
// range); text that is a base-10 integer with an optional sign and nothing else; anything else
// (absent, null, a boolean, other text, an object) gives fallback. No bounds are applied.
int64_t intArg(const ToolArguments& arguments, std::string_view key, int64_t fallback);

// The argument when it is text, otherwise empty.
std::string stringArg(const ToolArguments& arguments, std::string_view key);

// The argument when it is a boolean, otherwise false.
bool boolArg(const ToolArguments& arguments, std::string_view key);

// The result of call carrying content for the model; is_error marks a refusal the model can
// correct.
domain::ToolResult callResult(const domain::ToolCall& call, std::string content, bool is_error = false);

}  // namespace velmar::tools
