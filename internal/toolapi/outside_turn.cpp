/*
 * Settles the mode and the turn's source first, and looks at the grants only for an outside turn
 * in default mode.
 */
#include "internal/toolapi/outside_turn.h"

#include <string>

#include "internal/domain/turn.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::toolapi {

std::optional<base::Error> OutsideTurnRequest(const Execution& execution, std::string_view action) {
  if (execution.FullAccessEnabled() || execution.TurnSource.Kind != domain::kTurnSourceExternal)
    return std::nullopt;
  std::vector<domain::PermissionResource> tool = {
      {.Kind = std::string(domain::kPermissionResourceTool), .Tool = execution.Call.Name}};
  // The list checked here is the list asked for below, so granting the request satisfies this
  // check when the call is repeated.
  if (missingPermissions(tool, execution).empty()) return std::nullopt;
  return NewPermissionRequiredError(std::move(tool),
                                    "这条消息来自公司外部，" + std::string(action) + "前需要你的确认。");
}

}  // namespace velmar::toolapi
