// The sandbox of a command in "default" mode: bubblewrap (bwrap) runs it with the whole file system
// read-only except the conversation's folders and the paths the run was granted "write", a private
// /tmp, and no network unless the run was granted a network resource.
//
//   writable  the workspace folder and every further root (canonical), and each path of a
//             {filesystem, access "write"} grant that exists (a file or a whole folder, recursive
//             or not: the sandbox cannot tell a folder from its contents)
//   network   shared with the host as soon as any {network} grant is held (bubblewrap cannot
//             filter by domain); otherwise a private namespace with only loopback, so not even a
//             listener on the host's loopback can be reached
//   else      read-only, /dev minimal, /proc of a private process namespace (host processes are
//             neither seen nor signalled), every capability dropped so nothing can be remounted
//
// The sandboxed processes stay in the caller's process group, so a time-out still kills them all;
// when the shell ends, whatever it left running in the background ends with it.
//
// Errors: kBubblewrapMissing when no "bwrap" is on the search path; those of
// canonicalWorkspaceRoots (sandbox_paths.h) when a folder of the conversation is not usable.
// Thread-safety: pure functions of the file system and the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::shell {

inline constexpr std::string_view kBubblewrapMissing =
    "受限模式需要 bubblewrap（bwrap）来隔离命令，但在 PATH 中找不到 bwrap；请安装 bubblewrap，或改用完全访问模式";

// The bwrap program on the search path, or the error kBubblewrapMissing.
base::Result<std::string> bubblewrapPath();

// bwrap's options (before the "--" that precedes the command) for a command that starts in the
// canonical folder dir.
base::Result<std::vector<std::string>> bubblewrapArguments(const std::string& dir,
                                                           const toolapi::Execution& execution);

}  // namespace velmar::tools::shell
