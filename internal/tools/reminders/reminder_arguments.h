// Whole numbers in the reminder tools' arguments, as a model writes them: 600, 600.0, "600" and
// " 600 " are all 600; 1.5, "abc", null, a flag or an object are refused.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/base/result.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::reminders {

// nullopt when the key is absent. A present value must be an integer within the signed 64-bit
// range (an unsigned one above it: "<key> 超出整数范围"), a finite integral floating-point number in
// [-2^63, 2^63), or text that, trimmed, is a decimal integer; anything else: "<key> 必须是整数".
base::Result<std::optional<int64_t>> reminderIntegerArgument(const toolapi::ToolArguments& arguments,
                                                             std::string_view key);

}  // namespace velmar::tools::reminders
