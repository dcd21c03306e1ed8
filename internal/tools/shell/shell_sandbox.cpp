/*
 * Turns an ordinary process description into one that bwrap starts. bubblewrapArguments collects
 * mounts from the hidden places, toolchains, workspace roots, git folders and grants, then sorts
 * them by depth, so both the order of collection and the depth decide what the command finally
 * sees. SandboxedProcess joins those options with the prlimit prefix and the original command, and
 * replaces the environment with the filtered one. Any step that fails returns its error in place
 * of a process description.
 */
#include "internal/tools/shell/shell_sandbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include "internal/base/os_error.h"
#include "internal/domain/permission_record.h"
#include "internal/platform/process.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/git_control_paths.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/sandbox_paths.h"

namespace velmar::tools::shell {
namespace {

// One bwrap mount option: "--tmpfs" (no source), "--bind" or "--ro-bind".
struct Mount {
  std::string Option;
  // Empty for "--tmpfs", which takes only a target; the argument list then leaves it out.
  std::string Source;
  std::string Target;
};

// The number of components of a canonical path ("/" has none).
size_t Depth(const std::string& path) {
  // Counts slashes, so "/home/u" gives 2. A trailing slash would add one and put the mount in the
  // wrong place in the order.
  return path == "/" ? 0 : static_cast<size_t>(std::ranges::count(path, '/'));
}

// realpath fails for a path that does not exist, so callers also use an empty result as the
// existence check. It allocates the string with malloc, hence the free deleter.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Bind(std::vector<Mount>& mounts, const std::string& path, bool writable) {
  mounts.push_back({writable ? "--bind" : "--ro-bind", path, path});
}

// The existing hidden places, resolved.
std::vector<std::string> HiddenPlaces(const ProgramPrivatePaths& program) {
  std::vector<std::string> places;
  for (const std::string& path : sandboxHiddenPaths(program)) {
    // Missing places are skipped, since there is nothing to cover.
    std::optional<std::string> real = RealPath(path);
    // A settings file or a home at the top of the disk must not take the whole disk with it.
    if (!real || *real == "/") continue;
    // Compared after resolving, so two names that lead to one folder yield a single mount.
    if (std::ranges::find(places, *real) == places.end()) places.push_back(std::move(*real));
  }
  return places;
}

// The toolchain folders of each home, read-only under their names in the hidden home, from where
// they resolve to (a link to a folder elsewhere keeps working).
void ShowToolchainFolders(std::vector<Mount>& mounts) {
  for (const std::string& named_home : sandboxHomeFolders()) {
    std::optional<std::string> home = RealPath(named_home);
    if (!home || *home == "/") continue;
    for (std::string_view folder : kHomeToolchainFolders) {
      const std::string target = *home + "/" + std::string(folder);
      std::optional<std::string> source = RealPath(target);
      // With "/home/u/.nvm" linking to "/opt/nvm", the source is "/opt/nvm" and the target stays
      // "/home/u/.nvm". The tmpfs over the home hides the link itself, so the folder has to be
      // mounted under the link's name.
      if (source && IsDirectory(*source)) mounts.push_back({"--ro-bind", std::move(*source), target});
    }
  }
}

// Whether a variable of this name passes into the sandbox (SandboxEnvironment).
bool PassesIntoSandbox(std::string_view name) {
  static constexpr std::string_view kNames[] = {"PATH", "HOME",     "USER", "LOGNAME",   "SHELL",
                                                "LANG", "LANGUAGE", "TERM", "COLORTERM", "TZ"};
  // Names must match exactly, apart from the "LC_" prefix: "LC_ALL" passes, "PATH_EXTRA" does not.
  return name.starts_with("LC_") || std::ranges::find(kNames, name) != std::end(kNames);
}

// A root's .git folder kept in place, with its configuration and hooks read-only.
base::Status ProtectGitFolder(std::vector<Mount>& mounts, const std::string& root) {
  const std::string git = root == "/" ? "/.git" : root + "/.git";
  // A ".git" that is a file, or none at all, gets no mounts here.
  if (!IsDirectory(git)) return base::Ok();
  const std::string hooks = toolapi::gitHooksPath(root);
  // A bind needs an existing source, so the folder is made first; EEXIST is the usual case and no
  // error.
  if (::mkdir(hooks.c_str(), 0755) != 0 && errno != EEXIST) return base::Fail(base::OSError("mkdir", hooks, errno));
  // The writable mount of the whole folder is the shallower one, so the read-only mounts of config
  // and hooks lie on top of it. A missing config is left out, because bwrap refuses to bind a
  // source that does not exist.
  Bind(mounts, git, true);
  if (RealPath(toolapi::gitConfigPath(root))) Bind(mounts, toolapi::gitConfigPath(root), false);
  Bind(mounts, hooks, false);
  return base::Ok();
}

// The places the run was granted, each that exists, with whether it was granted "write".
std::vector<std::pair<std::string, bool>> GrantedPlaces(const toolapi::Execution& execution) {
  std::vector<std::pair<std::string, bool>> places;
  for (const domain::PermissionResource& grant : execution.PermissionGrants) {
    if (grant.Kind != domain::kPermissionResourceFilesystem) continue;
    std::string path = toolapi::canonicalPermissionPath(grant.Path);
    // A grant for a path that does not exist yet is dropped, as bwrap could not bind it.
    if (!RealPath(path)) continue;
    places.emplace_back(std::move(path), grant.Access == domain::kPermissionAccessWrite);
  }
  return places;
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
                                                           const toolapi::Execution& execution,
                                                           const ProgramPrivatePaths& program) {
  VELMAR_ASSIGN_OR_RETURN(
      const std::vector<std::string> roots,
      toolapi::canonicalWorkspaceRoots(execution.WorkspacePath, execution.WorkspaceRoots));

  // In the order that decides between mounts of the same place: the later wins.
  std::vector<Mount> mounts = {{"--tmpfs", "", "/tmp"}};
  // The hidden places are collected before roots and grants, so that at equal depth a root or
  // grant naming the same place is mounted later and wins.
  const std::vector<std::string> hidden = HiddenPlaces(program);
  for (const std::string& place : hidden) {
    if (IsDirectory(place)) {
      mounts.push_back({"--tmpfs", "", place});
    } else {
      mounts.push_back({"--ro-bind", "/dev/null", place});
    }
  }
  ShowToolchainFolders(mounts);
  for (const std::string& root : roots) Bind(mounts, root, true);
  for (const std::string& root : roots) VELMAR_TRY(ProtectGitFolder(mounts, root));
  for (const auto& [place, write] : GrantedPlaces(execution)) {
    // Tests whether the granted place lies in a hidden one; a read grant there needs its own bind
    // to become visible again.
    const bool within_hidden = std::ranges::any_of(
        hidden, [&place](const std::string& h) { return toolapi::pathWithinRoot(h, place); });
    // A read grant elsewhere adds nothing: the rest of the disk is readable already.
    if (write || within_hidden) Bind(mounts, place, write);
  }
  // For a hidden home "/home/u" and a root "/home/u/p", the depths 2, 3, 4 and 5 put the tmpfs
  // first, then the root, its .git and .git/config. The sort must be stable: mounts of equal depth
  // keep the order in which they were collected.
  std::ranges::stable_sort(mounts, {}, [](const Mount& m) { return Depth(m.Target); });

  // The read-only view of the whole disk comes first, as every later mount is laid over it.
  std::vector<std::string> args = {"--ro-bind",     "/",           "/",          "--dev", "/dev", "--proc", "/proc",
                                   "--unshare-pid", "--die-with-parent", "--cap-drop", "ALL"};
  if (!NetworkGranted(execution)) args.push_back("--unshare-net");
  for (Mount& mount : mounts) {
    args.push_back(std::move(mount.Option));
    if (!mount.Source.empty()) args.push_back(std::move(mount.Source));
    args.push_back(std::move(mount.Target));
  }
  // The folder is entered inside the sandbox, so it must be visible under this path after all the
  // mounts.
  for (const char* arg : {"--chdir", dir.c_str()}) args.emplace_back(arg);
  return args;
}

base::Result<std::vector<std::string>> SandboxLimitArguments() {
  auto prlimit = platform::LookPath("prlimit");
  if (!prlimit) return base::Fail(std::string(kPrlimitMissing));
  // The closing "--" keeps prlimit from reading the shell's own options, such as "-c", as its own.
  return std::vector<std::string>{*prlimit, "--nproc=" + std::to_string(kSandboxProcessLimit),
                                  "--fsize=" + std::to_string(kSandboxFileSizeLimit), "--"};
}

std::vector<std::string> SandboxEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> kept;
  for (const std::string& entry : env) {
    // Splits at the first "=", so a value may contain more of them. An entry without one is
    // dropped.
    const size_t equals = entry.find('=');
    if (equals != std::string::npos && PassesIntoSandbox(std::string_view(entry).substr(0, equals)))
      kept.push_back(entry);
  }
  // The caller's TMPDIR is not among the passing names, so this is the one entry for it.
  kept.push_back("TMPDIR=" + std::string(kSandboxTempFolder));
  return kept;
}

base::Result<platform::ProcessSpec> SandboxedProcess(platform::ProcessSpec spec, const std::string& dir,
                                                     const toolapi::Execution& execution,
                                                     const ProgramPrivatePaths& program) {
  VELMAR_ASSIGN_OR_RETURN(std::string bwrap, bubblewrapPath());
  VELMAR_ASSIGN_OR_RETURN(std::vector<std::string> args, bubblewrapArguments(dir, execution, program));
  VELMAR_ASSIGN_OR_RETURN(std::vector<std::string> limits, SandboxLimitArguments());
  // The finished line reads: bwrap, its options, "--", prlimit, its bounds, "--", the shell, "-c",
  // the command. prlimit stands after the first "--" so that it runs inside the sandbox's user
  // namespace.
  args.push_back("--");
  args.insert(args.end(), std::make_move_iterator(limits.begin()), std::make_move_iterator(limits.end()));
  args.push_back(std::move(spec.program));
  args.insert(args.end(), std::make_move_iterator(spec.args.begin()),
              std::make_move_iterator(spec.args.end()));
  // Only now may the program be replaced: its old value was moved into the arguments above.
  spec.program = std::move(bwrap);
  spec.args = std::move(args);
  spec.dir = dir;
  spec.env = SandboxEnvironment(spec.env ? *spec.env : platform::EnvironmentWith({}));
  return spec;
}

}  // namespace velmar::tools::shell
