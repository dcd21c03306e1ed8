/*
 * Compares the permission mode, trimmed of outer white space, with the default mode.
 */
#include "internal/tools/execution.h"

#include "internal/base/text.h"

namespace velmar::tools {

bool Execution::FullAccessEnabled() const { return base::TrimSpace(ToolPermissionMode) != kToolPermissionDefault; }

}  // namespace velmar::tools
