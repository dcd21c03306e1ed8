/*
 * Finds files and folders by a glob pattern and lists them newest first. Execute fills in a
 * default start folder and joins the result into one answer trimmed to the output limit;
 * globWorkspace resolves the folder, compiles the pattern, walks the tree and sorts. Bad input and
 * an unreadable start folder come back as errors, whereas a search without hits is a normal
 * answer.
 */
#include "internal/tools/files/glob_tool.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/platform/atomic_file.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"
#include "internal/toolapi/tool_output.h"
#include "internal/tools/files/file_tool_path.h"
#include "internal/tools/files/workspace_glob.h"
#include "internal/tools/files/workspace_walk.h"

namespace velmar::tools::files {
namespace {

struct match {
  std::string path;  // display path
  base::Time modTime;
};

}  // namespace

toolapi::Spec GlobTool::Spec() const {
  const base::AnyJson properties = {
      {"pattern", {{"type", "string"}, {"description", "glob 模式，例如 **/*.go。"}}},
      {"path", {{"type", "string"}, {"description", "搜索起点目录，默认当前工作区；完全访问模式支持任意本地目录。"}}},
  };
  return toolapi::Spec{
      .Name = "glob",
      .Description = "在允许访问的目录内执行 glob 搜索，返回按修改时间降序排列的路径。",
      .Parameters = toolapi::objectSchema(properties, {"pattern"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> GlobTool::Execute(const base::Context& ctx,
                                                   const toolapi::Execution& execution) const {
  if (auto err = ctx.Err()) return base::Fail(*err);
  std::string path = toolapi::stringArg(execution.Call.Arguments, "path");
  // A missing or blank path searches from the workspace folder.
  if (base::TrimSpace(path).empty()) path = ".";
  const std::string pattern = toolapi::stringArg(execution.Call.Arguments, "pattern");
  VELMAR_ASSIGN_OR_RETURN(const std::vector<std::string> paths, globWorkspace(path, pattern, execution));
  if (paths.empty()) return toolapi::callResult(execution.Call, "未找到匹配。");
  std::string text;
  for (const std::string& p : paths) text += (text.empty() ? "" : "\n") + p;
  return toolapi::callResult(execution.Call, toolapi::trimToolOutput(text, toolapi::kMaxToolOutputBytes));
}

base::Result<std::vector<std::string>> globWorkspace(std::string_view path, std::string_view pattern,
                                                     const toolapi::Execution& execution) {
  // The workspace folder is resolved separately from the start folder, because results are shown
  // relative to the workspace wherever the search begins.
  VELMAR_ASSIGN_OR_RETURN(const std::string root, toolapi::resolveExecutionPath("", execution));
  VELMAR_ASSIGN_OR_RETURN(
      const std::string base,
      toolapi::resolveExecutionPathForAccesses(path, true, {domain::kPermissionAccessRead}, execution));
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0) return base::Fail(base::OSError("stat", base, errno));
  if (!S_ISDIR(st.st_mode)) return base::Fail("搜索路径不是目录: " + std::string(path));
  const std::string glob = base::ReplaceAll(base::TrimSpace(pattern), "\\", "/");
  if (glob.empty()) return base::Fail("pattern is required");
  VELMAR_ASSIGN_OR_RETURN(const auto expression, compileWorkspaceGlob(glob));

  std::vector<match> matches;
  (void)walkWorkspaceTree(base, [&](const WalkEntry& entry) {
    // The whole relative path has to match, not just a part of it.
    if (!re2::RE2::FullMatch(re2::StringPiece(entry.relative.data(), entry.relative.size()), *expression)) {
      return WalkNext::kContinue;
    }
    struct stat info {};
    // lstat looks at a symbolic link itself, so a link to a folder is listed with its own time and
    // without a trailing "/". An entry that can no longer be examined is left out instead of
    // failing the search.
    if (::lstat(entry.path.c_str(), &info) != 0) return WalkNext::kContinue;
    matches.push_back({renderFileToolPath(root, entry.path) + (S_ISDIR(info.st_mode) ? "/" : ""),
                       platform::FileModificationTime(info)});
    return WalkNext::kContinue;
  });
  // Equal times fall back to the path, which keeps the order the same from one run to the next.
  std::ranges::sort(matches, [](const match& a, const match& b) {
    if (!a.modTime.Equal(b.modTime)) return a.modTime.After(b.modTime);
    return a.path < b.path;
  });
  std::vector<std::string> paths;
  paths.reserve(matches.size());
  // The paths are moved out only after sorting, since the sort still compares them.
  for (match& m : matches) paths.push_back(std::move(m.path));
  return paths;
}

}  // namespace velmar::tools::files
