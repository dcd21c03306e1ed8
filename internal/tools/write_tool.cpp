/*
 * Writes a whole file on behalf of a tool call. Execute only checks the context and extracts the
 * arguments; writeWorkspaceFile resolves the path, creates the parent directories and replaces the
 * content, and each failing step ends the call with its error.
 */
#include "internal/tools/write_tool.h"

#include <filesystem>

#include "internal/base/json.h"
#include "internal/platform/atomic_file.h"
#include "internal/tools/execution.h"
#include "internal/tools/sandbox_paths.h"
#include "internal/tools/tool_call.h"
#include "internal/tools/workspace_file.h"

namespace velmar::tools {

tools::Spec WriteTool::Spec() const {
  const base::AnyJson properties = {
      {"file_path", {{"type", "string"}, {"description", "文件路径，支持相对路径和绝对路径；受限模式仅允许授权项目目录。"}}},
      {"content", {{"type", "string"}, {"description", "完整文件内容。"}}},
  };
  return tools::Spec{
      .Name = "write",
      .Description = "覆盖写入允许访问的文本文件。该工具会创建缺失的父目录。",
      .Parameters = objectSchema(properties, {"file_path", "content"}),
      .PermissionMode = std::string(kPermissionNone),
  };
}

base::Result<domain::ToolResult> WriteTool::Execute(const base::Context& ctx, const Execution& execution) const {
  // The only look at the context: writeWorkspaceFile does not receive it, so a write that has
  // begun is not cancelled.
  if (auto err = ctx.Err()) return base::Fail(*err);
  return writeWorkspaceFile(stringArg(execution.Call.Arguments, "file_path"),
                            stringArg(execution.Call.Arguments, "content"), execution);
}

base::Result<domain::ToolResult> writeWorkspaceFile(const std::string& path, const std::string& content,
                                                    const Execution& execution) {
  // Resolving comes first, so a refused path leaves no directories behind.
  VELMAR_ASSIGN_OR_RETURN(std::string target,
                          resolveExecutionPathForAccesses(path, false, {domain::kPermissionAccessWrite}, execution));
  VELMAR_TRY(platform::MakeDirectories(std::filesystem::path(target).parent_path().string(), 0755));
  VELMAR_TRY(replaceWorkspaceFile(target, content));
  // The size counts bytes, not characters: "你好" in UTF-8 is reported as 6.
  return callResult(execution.Call, "已写入 " + target + " (" + std::to_string(content.size()) + " bytes)");
}

}  // namespace velmar::tools
