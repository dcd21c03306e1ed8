// The shell tool's own request for resources: the call's "justification" and
// "requested_permissions" arguments, checked and reduced to what the run does not hold yet.
//
//   "requested_permissions": {"filesystem": [{"path": "...", "access": "read"|"write",
//                                              "recursive": bool}],
//                             "network": ["example.com", "*.example.com", "*"]}
//
// Only "default" mode reads them; in full access both arguments are ignored, however malformed. A
// filesystem entry inside the conversation's folders asks for nothing. Argument errors read
// "Bash 参数错误：<field> <problem>。命令尚未执行，请按工具 schema 修正后重新调用" and mean the command is
// not run; sandbox errors (no usable workspace folder, a path that cannot be examined) come back
// unchanged.
//
// Thread-safety: pure functions of the call and the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/domain/permission_record.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::shell {

struct BashPermissionRequest {
  std::vector<domain::PermissionResource> Missing;  // requested and not covered by the run's grants
  // The call's justification, trimmed; "运行命令需要访问当前沙箱边界之外的资源" when it was blank and
  // something outside the folders was requested.
  std::string Justification;
};

// The resources the command needs beyond the run's grants; when Missing is not empty the shell
// answers with a permission request for them instead of running the command.
base::Result<BashPermissionRequest> requestedBashPermissions(const toolapi::Execution& execution);

base::Error bashPermissionArgumentError(std::string_view field, std::string_view problem);

}  // namespace velmar::tools::shell
