#include "internal/tools/shell/bash_tool.h"

#include <limits>
#include <optional>
#include <utility>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"
#include "internal/toolapi/permission_required.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/shell/bash_permissions.h"
#include "internal/tools/shell/limited_output_capture.h"
#include "internal/tools/shell/shell_command.h"
#include "internal/tools/shell/shell_sandbox.h"
#include "internal/tools/shell/shell_spill_files.h"

namespace velmar::tools::shell {
namespace {

// A time-out this long is no time-out: it keeps the deadline arithmetic far from overflowing.
constexpr base::Duration kUnboundedTimeout = std::chrono::hours(24 * 365 * 100);

// The time-out as a duration, saturated at what a duration can hold.
base::Duration TimeoutDuration(std::chrono::seconds timeout) {
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1'000'000'000;
  if (timeout.count() > kMaxSeconds) return base::Duration::max();
  if (timeout.count() < -kMaxSeconds) return base::Duration::min();
  return timeout;
}

std::optional<base::Duration> ProcessTimeout(base::Duration timeout) {
  if (timeout >= kUnboundedTimeout) return std::nullopt;
  return std::max(timeout, base::Duration::zero());
}

base::AnyJson RequestedPermissionsSchema() {
  const base::AnyJson filesystem_item = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", {"path", "access"}},
      {"properties",
       {{"path", {{"type", "string"}, {"description", "需要访问的绝对路径或相对主工作区的路径。"}}},
        {"access", {{"type", "string"}, {"enum", {"read", "write"}}}},
        {"recursive", {{"type", "boolean"}, {"description", "是否需要访问整个目录子树。"}}}}},
  };
  return {
      {"type", "object"},
      {"additionalProperties", false},
      {"description",
       "仅当命令确实需要越过当前沙箱边界时，才声明所需的最小权限；这只是申请，是否授权由用户决定。"
       "值必须是形如 {\"filesystem\": [...], \"network\": [...]} 的对象，不要用数组包装。"},
      {"properties",
       {{"filesystem", {{"type", "array"}, {"items", filesystem_item}}},
        {"network",
         {{"type", "array"},
          {"items", {{"type", "string"}}},
          {"description", "需要访问的精确域名；用 \"*.\" 加域名表示其全部子域名，或用 \"*\" 表示任意域名。"}}}}},
  };
}

}  // namespace

toolapi::Spec BashTool::Spec() const {
  const base::AnyJson properties = {
      {"command", {{"type", "string"}, {"description", "要执行的 shell 命令。"}}},
      {"timeout", {{"type", "integer"}, {"description", "超时时间，单位秒，默认 30。"}}},
      {"requested_permissions", RequestedPermissionsSchema()},
      {"justification",
       {{"type", "string"}, {"description", "向用户解释为什么需要上述越界权限；说明本身不产生授权。"}}},
  };
  return toolapi::Spec{
      .Name = "bash",
      .Description = "在当前工作区执行 shell 命令并返回输出。",
      .Parameters = toolapi::objectSchema(properties, {"command"}),
      .PermissionMode = std::string(toolapi::kPermissionNone),
  };
}

base::Result<domain::ToolResult> BashTool::Execute(const base::Context& ctx,
                                                   const toolapi::Execution& execution) const {
  // Before the permission check: a user who approves must not then be told the command cannot run.
  if (!execution.FullAccessEnabled()) VELMAR_TRY(bubblewrapPath());
  VELMAR_ASSIGN_OR_RETURN(BashPermissionRequest request, requestedBashPermissions(execution));
  // One question for both: the run engine repeats a call once after an approval.
  if (auto outside = toolapi::OutsideTurnRequest(execution, "运行命令")) {
    toolapi::PermissionRequiredError asked = *toolapi::RequiredPermissions(*outside);
    request.Missing.insert(request.Missing.begin(), asked.Resources.begin(), asked.Resources.end());
    request.Justification = asked.Justification + request.Justification;
  }
  if (!request.Missing.empty()) {
    return base::Fail(
        toolapi::NewPermissionRequiredError(std::move(request.Missing), std::move(request.Justification)));
  }
  const std::string command = toolapi::stringArg(execution.Call.Arguments, "command");
  const int64_t timeout = toolapi::intArg(execution.Call.Arguments, "timeout", kDefaultShellTimeoutSeconds);
  return runShellCommand(ctx, command, std::chrono::seconds(timeout), execution, program_);
}

base::Result<domain::ToolResult> runShellCommand(const base::Context& ctx, std::string_view command,
                                                 std::chrono::seconds timeout, const toolapi::Execution& execution,
                                                 const ProgramPrivatePaths& program) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  VELMAR_ASSIGN_OR_RETURN(const std::string dir, toolapi::resolveWorkspacePath(execution.WorkspacePath,
                                                                               execution.WorkspaceRoots, ""));
  VELMAR_ASSIGN_OR_RETURN(platform::ProcessSpec spec, newExecutionShellCommand(command, dir, execution, program));

  limitedOutputCapture capture(kShellOutputLimit, kShellOutputHeadTail, kShellOutputHeadTail, shellSpillFolder(),
                               kShellSpillLimit);
  const base::Duration limit = TimeoutDuration(timeout);
  spec.stdout_sink = &capture;
  spec.stderr_to_stdout = true;
  spec.timeout = ProcessTimeout(limit);
  auto exit = platform::RunProcess(ctx, spec);
  if (!exit) return base::Fail(base::Error::Wrap("启动命令失败", exit.error()));

  std::string out = capture.Result();
  if (exit->timed_out) {
    return toolapi::callResult(execution.Call,
                               out + "\n\n[命令执行超时: " + base::FormatDuration(limit) + "]", true);
  }
  if (exit->Success()) return toolapi::callResult(execution.Call, std::move(out));
  if (base::TrimSpace(out).empty()) out = exit->Describe();
  return toolapi::callResult(execution.Call, std::move(out), true);
}

}  // namespace velmar::tools::shell
