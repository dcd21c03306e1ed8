#include "internal/tools/shell/shell_sandbox.h"

#include <sys/stat.h>

#include <algorithm>

#include "internal/domain/permission_record.h"
#include "internal/platform/process.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/sandbox_paths.h"

namespace velmar::tools::shell {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

base::Result<std::vector<std::string>> WritablePaths(const toolapi::Execution& execution) {
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<std::string> paths,
      toolapi::canonicalWorkspaceRoots(execution.WorkspacePath, execution.WorkspaceRoots));
  for (const domain::PermissionResource& grant : execution.PermissionGrants) {
    if (grant.Kind != domain::kPermissionResourceFilesystem || grant.Access != domain::kPermissionAccessWrite) continue;
    std::string path = toolapi::canonicalPermissionPath(grant.Path);
    if (Exists(path) && std::ranges::find(paths, path) == paths.end()) paths.push_back(std::move(path));
  }
  return paths;
}

bool NetworkGranted(const toolapi::Execution& execution) {
  return std::ranges::any_of(execution.PermissionGrants, [](const domain::PermissionResource& grant) {
    return grant.Kind == domain::kPermissionResourceNetwork;
  });
}

}  // namespace

base::Result<std::string> bubblewrapPath() {
  auto found = platform::LookPath("bwrap");
  if (!found) return base::Fail(std::string(kBubblewrapMissing));
  return found;
}

base::Result<std::vector<std::string>> bubblewrapArguments(const std::string& dir,
                                                           const toolapi::Execution& execution) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<std::string> writable, WritablePaths(execution));
  std::vector<std::string> args = {"--ro-bind", "/",  "/",           "--dev",           "/dev",       "--proc",
                                   "/proc",     "--tmpfs", "/tmp",   "--unshare-pid",   "--die-with-parent",
                                   "--cap-drop", "ALL"};
  if (!NetworkGranted(execution)) args.push_back("--unshare-net");
  // After the private /tmp, so that folders below /tmp are bound over it.
  for (const std::string& path : writable) {
    for (const char* arg : {"--bind", path.c_str(), path.c_str()}) args.emplace_back(arg);
  }
  for (const char* arg : {"--chdir", dir.c_str()}) args.emplace_back(arg);
  return args;
}

}  // namespace velmar::tools::shell
