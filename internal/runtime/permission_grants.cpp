/*
 * Reduces permission resources to text keys and merges them by key; the grant set applies that
 * merge to a run's approvals under its lock.
 */
#include "internal/runtime/permission_grants.h"

#include <algorithm>

#include "internal/base/path.h"
#include "internal/base/text.h"

namespace velmar::runtime {

// The recursive flag is not part of the key, so a grant for a path and a recursive one with the
// same access meet in one entry. " Example.COM " and "example.com" share "network:example.com".
std::string permissionResourceKey(const domain::PermissionResource& resource) {
  if (resource.Kind == domain::kPermissionResourceTool) return "tool:" + resource.Tool;
  if (resource.Kind == domain::kPermissionResourceNetwork) {
    return "network:" + base::LowerTrimmed(resource.Domain);
  }
  if (resource.Kind == domain::kPermissionResourceFilesystem) {
    return "filesystem:" + resource.Access + ":" + base::CleanPath(resource.Path);
  }
  return resource.Kind;
}

std::vector<domain::PermissionResource> mergePermissionResources(std::vector<domain::PermissionResource> existing,
                                                                 const std::vector<domain::PermissionResource>& added) {
  for (const domain::PermissionResource& resource : added) {
    const std::string key = permissionResourceKey(resource);
    auto same = std::find_if(existing.begin(), existing.end(),
                             [&](const domain::PermissionResource& r) { return permissionResourceKey(r) == key; });
    if (same == existing.end()) {
      // Later items are compared with this one too, so duplicates within added also merge.
      existing.push_back(resource);
    } else if (resource.Recursive) {
      // The flag is only ever switched on; a later non-recursive grant doesn't narrow it.
      same->Recursive = true;
    }
  }
  return existing;
}

void runPermissionGrantSet::Add(const std::vector<domain::PermissionResource>& resources) {
  std::lock_guard lock(mu_);
  // The list is moved out and put back under the lock, so no reader sees it empty in between.
  resources_ = mergePermissionResources(std::move(resources_), resources);
}

std::vector<domain::PermissionResource> runPermissionGrantSet::Resources() const {
  std::lock_guard lock(mu_);
  // A copy, which the caller can walk without the lock.
  return resources_;
}

}  // namespace velmar::runtime
