/*
 * Decides whether the resources a run holds reach the ones a call needs. Both missingPermissions
 * and hasFilesystemPermission scan the execution's grants for a single one that covers the
 * request; grants are not added together to cover it. Filesystem requests go through
 * canonicalPermissionPath on both sides, which looks at the disk on each call, so the answer can
 * change when links or folders change.
 */
#include "internal/toolapi/permission_coverage.h"

#include <algorithm>

#include "internal/base/path.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_domain.h"
#include "internal/toolapi/sandbox_paths.h"

namespace velmar::toolapi {
namespace {

bool FilesystemGrantCovers(const domain::PermissionResource& grant, std::string_view path,
                           std::string_view access, bool recursive) {
  if (grant.Kind != domain::kPermissionResourceFilesystem || grant.Access != access) return false;
  const std::string granted = canonicalPermissionPath(grant.Path);
  const std::string requested = canonicalPermissionPath(path);
  // Equal paths are settled first because pathWithinRoot accepts the root itself too: here a plain
  // grant is still good for a plain request.
  if (granted == requested) return !recursive || grant.Recursive;
  return grant.Recursive && pathWithinRoot(granted, requested);
}

}  // namespace

bool permissionResourceCovers(const domain::PermissionResource& grant,
                              const domain::PermissionResource& requested) {
  if (grant.Kind != requested.Kind) return false;
  if (grant.Kind == domain::kPermissionResourceTool) return grant.Tool == requested.Tool;
  if (grant.Kind == domain::kPermissionResourceNetwork)
    return domainPermissionMatches(grant.Domain, requested.Domain);
  if (grant.Kind == domain::kPermissionResourceFilesystem) {
    return FilesystemGrantCovers(grant, requested.Path, requested.Access, requested.Recursive);
  }
  // A kind other than these three is refused even when grant and request are identical.
  return false;
}

std::vector<domain::PermissionResource> missingPermissions(
    const std::vector<domain::PermissionResource>& requested, const Execution& execution) {
  std::vector<domain::PermissionResource> missing;
  for (const domain::PermissionResource& resource : requested) {
    const bool covered = std::ranges::any_of(
        execution.PermissionGrants,
        [&](const domain::PermissionResource& grant) { return permissionResourceCovers(grant, resource); });
    // A resource requested twice and not covered is reported twice.
    if (!covered) missing.push_back(resource);
  }
  return missing;
}

bool hasFilesystemPermission(std::string_view path, std::string_view access, bool recursive,
                             const Execution& execution) {
  return std::ranges::any_of(execution.PermissionGrants, [&](const domain::PermissionResource& grant) {
    return FilesystemGrantCovers(grant, path, access, recursive);
  });
}

std::string canonicalPermissionPath(std::string_view path) {
  // Resolution can fail on a loop of links, for example; links then stay unresolved in the text
  // that is compared.
  if (auto canonical = canonicalWorkspaceTarget(path)) return *canonical;
  return base::CleanPath(path);
}

}  // namespace velmar::toolapi
