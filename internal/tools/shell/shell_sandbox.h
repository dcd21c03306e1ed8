// The sandbox of a command in "default" mode: bubblewrap (bwrap) runs it with the disk read-only
// and the home folder empty except what a task needs, writable only where the conversation's
// folders and the run's "write" grants are, with an allow-listed environment, bounded processes
// and file sizes, a private /tmp, and no network unless the run was granted a network resource.
//
//   writable  the workspace folder and every further root (canonical), and each path of a
//             {filesystem, access "write"} grant that exists (a file or a whole folder, recursive
//             or not: the sandbox cannot tell a folder from its contents)
//   hidden    each place of sandboxHiddenPaths (sandbox_hidden_paths.h) that exists, the home
//             folders among them: a folder is covered by an empty tmpfs, a file by /dev/null
//             (which cannot be opened there); a path of a {filesystem} grant that lies within one
//             is shown again (read-only for "read", writable for "write")
//   toolchain each kHomeToolchainFolders entry of a home folder that exists, read-only (from where
//             it resolves to, under its own name)
//   git       in each root whose ".git" is a folder: .git/config and .git/hooks read-only (an empty
//             hooks folder is made first when there is none, so no hook can be planted in its
//             place), and .git itself a mount point, so it cannot be renamed or removed to put
//             another repository in its place (git_control_paths.h says why)
//   network   shared with the host as soon as any {network} grant is held (bubblewrap cannot
//             filter by domain); otherwise a private namespace with only loopback, so not even a
//             listener on the host's loopback can be reached
//   else      read-only, /dev minimal, /proc of a private process namespace (host processes are
//             neither seen nor signalled), every capability dropped so nothing can be remounted
//
// Mounts are made ancestors first, so a deeper place always wins over the one that holds it: a
// workspace inside a hidden folder stays usable, a hidden folder inside a workspace stays hidden,
// and a grant wins over both.
//
// Environment: only the variables of SandboxEnvironment pass; every other one (model and service
// keys, exporter headers, tokens of any program) stays outside.
//
// Bounds (SandboxLimitArguments: prlimit inside the sandbox, hard and soft): kSandboxProcessLimit
// tasks, threads included, and kSandboxFileSizeLimit bytes per file written; a fork past the first
// fails with EAGAIN, a write past the second ends the writer with SIGXFSZ. The process bound is
// the kernel's per-user bound, which counts per user namespace, so inside bubblewrap's own
// namespace it counts the sandbox's processes only, not the user's others; set before bubblewrap it
// would count them all. The kernel never applies it to root: a program run as root has no process
// bound.
//
// The sandboxed processes stay in the caller's process group, so a time-out still kills them all;
// when the shell ends, whatever it left running in the background ends with it.
//
// Errors: kBubblewrapMissing when no "bwrap" is on the search path, kPrlimitMissing when no
// "prlimit"; those of canonicalWorkspaceRoots (sandbox_paths.h) when a folder of the conversation
// is not usable; the operating system's when a missing hooks folder cannot be made.
// Thread-safety: functions of the file system and the environment; bubblewrapArguments and
// SandboxedProcess may make a root's empty .git/hooks folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/platform/process.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::shell {

inline constexpr std::string_view kBubblewrapMissing =
    "受限模式需要 bubblewrap（bwrap）来隔离命令，但在 PATH 中找不到 bwrap；请安装 bubblewrap，或改用完全访问模式";
inline constexpr std::string_view kPrlimitMissing =
    "受限模式需要 prlimit（util-linux）来限制命令的进程数和文件大小，但在 PATH 中找不到 prlimit；请安装 "
    "util-linux，或改用完全访问模式";

// Room for a parallel build or a browser with its threads; a fork bomb stops here.
inline constexpr uint64_t kSandboxProcessLimit = 1024;
// Larger than any build output or data file a task writes, far from filling a disk.
inline constexpr uint64_t kSandboxFileSizeLimit = uint64_t{4} << 30;
// The sandbox's temporary folder: its private /tmp, whatever the caller's TMPDIR names.
inline constexpr std::string_view kSandboxTempFolder = "/tmp";

// The bwrap program on the search path, or the error kBubblewrapMissing.
base::Result<std::string> bubblewrapPath();

// bwrap's options (before the "--" that precedes the command) for a command that starts in the
// canonical folder dir, hiding the places of sandboxHiddenPaths(program).
base::Result<std::vector<std::string>> bubblewrapArguments(const std::string& dir,
                                                           const toolapi::Execution& execution,
                                                           const ProgramPrivatePaths& program);

// The command prefix that applies the bounds inside the sandbox: prlimit, its options and "--",
// or the error kPrlimitMissing.
base::Result<std::vector<std::string>> SandboxLimitArguments();

// The entries of env ("NAME=value") that a sandboxed command may see: PATH, HOME, USER, LOGNAME,
// SHELL, LANG, LANGUAGE, LC_*, TERM, COLORTERM and TZ; then TMPDIR naming kSandboxTempFolder.
std::vector<std::string> SandboxEnvironment(const std::vector<std::string>& env);

// spec run inside the sandbox as described above, in the canonical folder dir: bwrap with
// bubblewrapArguments, the bounds, then spec's program and arguments, with spec's environment (this
// process's when absent) reduced by SandboxEnvironment. A caller appends what else it must pass.
base::Result<platform::ProcessSpec> SandboxedProcess(platform::ProcessSpec spec, const std::string& dir,
                                                     const toolapi::Execution& execution,
                                                     const ProgramPrivatePaths& program);

}  // namespace velmar::tools::shell
