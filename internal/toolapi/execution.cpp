/*
 * Leaves the reading of ToolPermissionMode to IsFullAccess, without its own rule.
 */
#include "internal/toolapi/execution.h"

namespace velmar::toolapi {

bool Execution::FullAccessEnabled() const { return IsFullAccess(ToolPermissionMode); }

}  // namespace velmar::toolapi
