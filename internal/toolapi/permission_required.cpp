/*
 * Packs resources into an error and finds them again by payload type, so the message plays no part
 * in recognising a request.
 */
#include "internal/toolapi/permission_required.h"

#include <utility>

namespace velmar::toolapi {

std::string PermissionRequiredError::Text() const {
  return Resources.empty() ? "当前操作需要额外权限" : "当前操作需要访问工作区边界外的资源";
}

base::Error NewPermissionRequiredError(std::vector<domain::PermissionResource> resources,
                                       std::string justification) {
  PermissionRequiredError request{std::move(resources), std::move(justification)};
  // Taken before the move below: Text() depends on Resources, which are no longer there to look at
  // afterwards.
  std::string text = request.Text();
  return base::Error::WithPayload(std::move(text), std::move(request));
}

std::optional<PermissionRequiredError> RequiredPermissions(const base::Error& err) {
  const PermissionRequiredError* request = err.As<PermissionRequiredError>();
  if (request == nullptr || request->Resources.empty()) return std::nullopt;
  return *request;
}

}  // namespace velmar::toolapi
