/*
 * Turns a tool call into a file replacement in a fixed order: resolve the path through the
 * sandbox, create the parent folders, replace the file, report. Each step returns its error at
 * once, so a refused path leaves no folders behind.
 */
#include "internal/tools/files/write_tool.h"

#include <filesystem>

#include "internal/base/json.h"
#include "internal/platform/atomic_file.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/files/workspace_file.h"

namespace velmar::tools::files {

toolapi::Spec WriteTool::Spec() const {
  const base::AnyJson properties = {
      {"file_path", {{"type", "string"}, {"description", "文件路径，支持相对路径和绝对路径；受限模式仅允许授权项目目录。"}}},
      {"content", {{"type", "string"}, {"description", "完整文件内容。"}}},
  };
  return toolapi::Spec{
      .Name = "write",
      .Description = "覆盖写入允许访问的文本文件。该工具会创建缺失的父目录。",
      .Parameters = toolapi::objectSchema(properties, {"file_path", "content"}),
      .PermissionMode = std::string(toolapi::kPermissionNone),
  };
}

base::Result<domain::ToolResult> WriteTool::Execute(const base::Context& ctx,
                                                    const toolapi::Execution& execution) const {
  // Cancellation is looked at once, before any work; writeWorkspaceFile does not check it, so a
  // direct caller has to.
  if (auto err = ctx.Err()) return base::Fail(*err);
  return writeWorkspaceFile(toolapi::stringArg(execution.Call.Arguments, "file_path"),
                            toolapi::stringArg(execution.Call.Arguments, "content"), execution);
}

base::Result<domain::ToolResult> writeWorkspaceFile(const std::string& path, const std::string& content,
                                                    const toolapi::Execution& execution) {
  // The steps below use target and not path, so writing through a link replaces the file it leads
  // to and the answer names that file.
  VELMAR_ASSIGN_OR_RETURN(std::string target, toolapi::resolveExecutionPathForAccesses(
                                                  path, false, {domain::kPermissionAccessWrite}, execution));
  // Must come before the replacement, whose temporary file is created in this same folder. Folders
  // made here stay if the write then fails.
  VELMAR_TRY(platform::MakeDirectories(std::filesystem::path(target).parent_path().string(), 0755));
  VELMAR_TRY(replaceWorkspaceFile(target, content));
  return toolapi::callResult(execution.Call,
                             "已写入 " + target + " (" + std::to_string(content.size()) + " bytes)");
}

}  // namespace velmar::tools::files
