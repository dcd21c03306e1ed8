// Whose word a call acts on: in "default" mode a run whose turn came from outside the company (an
// online group, the outside inbox) may not, unasked, reach beyond the company's own bounds for an
// outsider: run a command, fetch an address, post or react in the company's name, write into
// another outside chat, capture the chairman's screen or camera. Each such tool asks first, with
// its own sentence, through the permission request the run engine already answers
// (permission_required.h).
//
// The resource asked for is {kind "tool", tool = the call's name}: an approval for the run covers
// every later call of that tool in the run, as an approval of a tool of mode "ask" does, and one
// of either kind answers both questions.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/error.h"

namespace velmar::toolapi {

struct Execution;

// The permission request (NewPermissionRequiredError) for the call's tool, justified with
// "这条消息来自公司外部，<action>前需要你的确认。", when the execution is in "default" mode, its
// turn's source is "external" and no grant covers the tool; nullopt when the call may go on.
std::optional<base::Error> OutsideTurnRequest(const Execution& execution, std::string_view action);

}  // namespace velmar::toolapi
