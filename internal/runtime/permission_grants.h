// What a run's user allowed for the rest of the run ("run" scope approvals), and how resources are
// merged so that one grant stands for each resource.
//
// Thread-safety: the merge and key functions are pure; a runPermissionGrantSet may be read and
// extended from the tool tasks of a batch at once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "internal/domain/permission_record.h"

namespace velmar::runtime {

// "tool:" + tool, "network:" + the domain trimmed and lower-cased, "filesystem:" + access + ":" +
// the cleaned path, and the kind itself for any other kind.
std::string permissionResourceKey(const domain::PermissionResource& resource);

// existing, then each added resource whose key is new, in order of first appearance; an added
// resource whose key is there already makes that one recursive when it is recursive itself.
std::vector<domain::PermissionResource> mergePermissionResources(std::vector<domain::PermissionResource> existing,
                                                                 const std::vector<domain::PermissionResource>& added);

class runPermissionGrantSet {
 public:
  void Add(const std::vector<domain::PermissionResource>& resources);
  std::vector<domain::PermissionResource> Resources() const;

 private:
  mutable std::mutex mu_;  // guards resources_
  std::vector<domain::PermissionResource> resources_;
};

}  // namespace velmar::runtime
