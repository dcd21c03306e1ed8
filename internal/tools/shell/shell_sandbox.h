// The sandbox of a command in "default" mode: bubblewrap (bwrap) runs it with the whole file system
// read-only except the conversation's folders and the paths the run was granted "write", without
// the places that hold secrets, a private /tmp, and no network unless the run was granted a network
// resource.
//
//   writable  the workspace folder and every further root (canonical), and each path of a
//             {filesystem, access "write"} grant that exists (a file or a whole folder, recursive
//             or not: the sandbox cannot tell a folder from its contents)
//   hidden    each place of sandboxHiddenPaths (sandbox_hidden_paths.h) that exists: a folder is
//             covered by an empty tmpfs, a file by /dev/null (which cannot be opened there); a path of a {filesystem}
//             grant that lies within one is shown again (read-only for "read", writable for "write")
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
// The sandboxed processes stay in the caller's process group, so a time-out still kills them all;
// when the shell ends, whatever it left running in the background ends with it.
//
// Errors: kBubblewrapMissing when no "bwrap" is on the search path; those of
// canonicalWorkspaceRoots (sandbox_paths.h) when a folder of the conversation is not usable; the
// operating system's when a missing hooks folder cannot be made.
// Thread-safety: functions of the file system and the environment; bubblewrapArguments may make a
// root's empty .git/hooks folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::shell {

inline constexpr std::string_view kBubblewrapMissing =
    "受限模式需要 bubblewrap（bwrap）来隔离命令，但在 PATH 中找不到 bwrap；请安装 bubblewrap，或改用完全访问模式";

// The bwrap program on the search path, or the error kBubblewrapMissing.
base::Result<std::string> bubblewrapPath();

// bwrap's options (before the "--" that precedes the command) for a command that starts in the
// canonical folder dir, hiding the places of sandboxHiddenPaths(program).
base::Result<std::vector<std::string>> bubblewrapArguments(const std::string& dir,
                                                           const toolapi::Execution& execution,
                                                           const ProgramPrivatePaths& program);

}  // namespace velmar::tools::shell
