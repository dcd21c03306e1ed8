/*
 * Turns a grep tool call into a request, refuses what cannot be searched, and hands the rest to
 * one of two searches. Execute reads the arguments through grepRequestFrom and wraps the text of
 * grepWorkspace as the call's result. A refusal written as text therefore arrives as ordinary
 * content, while an error takes the other way out and skips the wrapping.
 */
#include "internal/tools/files/grep_tool.h"

#include "internal/base/json.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/files/grep_fallback.h"
#include "internal/tools/files/grep_ripgrep.h"
#include "internal/tools/files/ripgrep_program.h"

namespace velmar::tools::files {

toolapi::Spec GrepTool::Spec() const {
  const base::AnyJson properties = {
      {"pattern", {{"type", "string"}, {"description", "正则表达式。"}}},
      {"path", {{"type", "string"}, {"description", "搜索起点目录，默认当前工作区；完全访问模式支持任意本地目录。"}}},
      {"file_glob", {{"type", "string"}, {"description", "文件过滤 glob，例如 *.go。"}}},
      {"output_mode", {{"type", "string"}, {"description", "content、files_with_matches 或 count。"}}},
      {"context_lines", {{"type", "integer"}, {"description", "content 模式下的上下文行数。"}}},
      {"max_matches", {{"type", "integer"}, {"description", "最多返回多少条结果，默认 200。"}}},
  };
  return toolapi::Spec{
      .Name = "grep",
      .Description = "在允许访问的目录内搜索文本，支持正则、文件 glob、计数和文件名输出模式。",
      .Parameters = toolapi::objectSchema(properties, {"pattern"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> GrepTool::Execute(const base::Context& ctx,
                                                   const toolapi::Execution& execution) const {
  if (auto err = ctx.Err()) return base::Fail(*err);
  VELMAR_ASSIGN_OR_RETURN(std::string text, grepWorkspace(ctx, execution, grepRequestFrom(execution.Call.Arguments)));
  return toolapi::callResult(execution.Call, std::move(text));
}

base::Result<std::string> grepWorkspace(const base::Context& ctx, const toolapi::Execution& execution,
                                        const GrepRequest& request) {
  if (request.Pattern.empty()) return base::Fail("pattern is required");
  // The comparison is exact, so "Content" with a capital is turned down. The refusal is returned
  // as a plain string, not through Fail.
  if (request.OutputMode != "content" && request.OutputMode != "files_with_matches" && request.OutputMode != "count") {
    return std::string("错误：output_mode 必须是 content、files_with_matches 或 count。");
  }
  // The search is chosen before it starts: when ripgrep is present, whatever it answers is final,
  // errors included, and the walk is not tried afterwards.
  if (const std::optional<std::string>& rg = ripgrepPath()) return grepWorkspaceRipgrep(ctx, execution, request, *rg);
  return grepWorkspaceFallback(ctx, execution, request);
}

}  // namespace velmar::tools::files
