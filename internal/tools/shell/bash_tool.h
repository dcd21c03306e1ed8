// The "bash" tool: runs one shell command line in the conversation's workspace folder and answers
// with its combined output (standard output and error interleaved as written).
//
// The command runs under the call's time-out ("timeout" seconds, default 30; no bound applied) in
// a process group of its own, and the whole group is killed when the time-out passes or the call is
// cancelled. A command left running in the background when the shell ends does not hold the call.
// Output is bounded by a limitedOutputCapture of 65,536 bytes (head and tail 32,768), the rest
// spilled to a file of at most 64 MiB (all of them together at most 256 MiB, shell_spill_files.h).
// In "default" mode the command runs in the bubblewrap sandbox of shell_sandbox.h, hiding the
// program's private places it was made with, after its requested_permissions (bash_permissions.h)
// are covered by the run's grants.
//
// Answers:
//   success                    the output
//   time-out                   the output + "\n\n[命令执行超时: 30s]", IsError
//   non-zero exit, or killed   the output, or when that is blank "exit status 3" ("signal: killed"),
//   after a cancellation       IsError
// Errors: kBubblewrapMissing in "default" mode without bwrap (before any permission is asked for);
// the argument errors and the permission request of bash_permissions.h, which in a turn from
// outside the company also asks for the tool itself (toolapi/outside_turn.h); a context that has
// ended before the start; the workspace folder's errors (sandbox_paths.h); "启动命令失败: <why>"
// when the shell cannot be started.
//
// Thread-safety: the tool keeps no state; calls run side by side.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "internal/toolapi/tool.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::tools::shell {

inline constexpr int64_t kDefaultShellTimeoutSeconds = 30;
inline constexpr size_t kShellOutputLimit = 65536;
inline constexpr size_t kShellOutputHeadTail = 32768;

class BashTool final : public toolapi::Tool {
 public:
  BashTool() = default;
  explicit BashTool(ProgramPrivatePaths program) : program_(std::move(program)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  ProgramPrivatePaths program_;
};

// Runs command for the call as described above, without the permission checks.
base::Result<domain::ToolResult> runShellCommand(const base::Context& ctx, std::string_view command,
                                                 std::chrono::seconds timeout, const toolapi::Execution& execution,
                                                 const ProgramPrivatePaths& program = {});

}  // namespace velmar::tools::shell
