// The error by which a tool asks the user for resources it may not use yet: paths outside the
// conversation's folders, or the shell's own requested permissions.
//
// A tool returns it in "default" mode instead of doing the work; the run engine finds it with
// RequiredPermissions, asks the user with the resources and the justification it carries, and, once
// approved, calls the tool again with those resources among the execution's grants. The error may be
// wrapped: RequiredPermissions walks the cause chain.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/domain/permission_record.h"

namespace velmar::toolapi {

struct PermissionRequiredError {
  std::vector<domain::PermissionResource> Resources;
  std::string Justification;  // why the tool needs them, shown to the user

  // "当前操作需要访问工作区边界外的资源" with at least one resource, else "当前操作需要额外权限".
  std::string Text() const;
};

// An error whose text is the request's Text() and whose payload is the request.
base::Error NewPermissionRequiredError(std::vector<domain::PermissionResource> resources,
                                       std::string justification);

// A copy of the first permission request in err's chain, when it names at least one resource;
// nullopt otherwise (no request, or one without resources).
std::optional<PermissionRequiredError> RequiredPermissions(const base::Error& err);

}  // namespace velmar::toolapi
