// The tool call that sends a message: send_message puts its call's ID into the context it hands the
// messaging gateway, and the gateway's delivered event names it ("toolCallId").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"

namespace velmar::tools::messaging {

// ctx carrying the sending tool call's ID.
base::Context WithSourceToolCallID(const base::Context& ctx, std::string_view tool_call_id);

// The ID ctx carries; empty when none.
std::string sourceToolCallIDFromContext(const base::Context& ctx);

}  // namespace velmar::tools::messaging
