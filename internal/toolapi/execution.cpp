#include "internal/toolapi/execution.h"

#include "internal/base/text.h"

namespace velmar::toolapi {

bool Execution::FullAccessEnabled() const {
  return base::TrimSpace(ToolPermissionMode) != kToolPermissionDefault;
}

}  // namespace velmar::toolapi
