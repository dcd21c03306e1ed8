// When a resource the run already holds covers one a tool call asks for.
//
// A grant covers a request of the same kind only: a "tool" grant the same tool name; a "network"
// grant a domain its pattern matches (permission_domain.h); a "filesystem" grant the same access
// ("write" never covers "read", nor the reverse) at the same path, or, when the grant is recursive,
// at any path below it. A recursive request is covered only by a recursive grant of that path or
// of a folder above it. Paths are compared in canonical form (sandbox_paths.h), so a symbolic link,
// "." or ".." components, or a path that no longer exists still meets the grant it belongs under.
//
// Thread-safety: pure functions of the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/permission_record.h"

namespace velmar::toolapi {

struct Execution;

bool permissionResourceCovers(const domain::PermissionResource& grant,
                              const domain::PermissionResource& requested);

// The requested resources that no grant of the execution covers, in their order.
std::vector<domain::PermissionResource> missingPermissions(
    const std::vector<domain::PermissionResource>& requested, const Execution& execution);

// Whether the execution's grants cover {filesystem, path, access, recursive}.
bool hasFilesystemPermission(std::string_view path, std::string_view access, bool recursive,
                             const Execution& execution);

// The canonical form of path (canonicalWorkspaceTarget), or the path cleaned lexically when that
// fails.
std::string canonicalPermissionPath(std::string_view path);

}  // namespace velmar::toolapi
