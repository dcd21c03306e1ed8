// The eighteen board tools as one list, in the built-in table's order, over one set of
// collaborators: how the program binds them to the live board's hooks (the built-in table makes
// them without hooks).
//
// Thread-safety: a pure function.
#pragma once

#include "internal/toolapi/registry.h"
#include "internal/tools/teamtasks/board_tool.h"

namespace velmar::tools::teamtasks {

toolapi::ToolList BoardTools(const BoardToolDeps& deps);

}  // namespace velmar::tools::teamtasks
