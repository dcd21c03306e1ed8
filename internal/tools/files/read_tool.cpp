/*
 * Decides whether a path may be read, then renders it as numbered lines for a file or as a list of
 * entries for a folder. Execute resolves the path first and passes only the resolved form on to
 * readResolvedFileRange. The sandbox has the first word; attachments are a second chance for
 * absolute paths it did not let through. The conversation's messages are therefore listed only
 * when that second step is reached.
 */
#include "internal/tools/files/read_tool.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/files/directory_listing.h"
#include "internal/tools/files/file_range.h"

namespace velmar::tools::files {
namespace {

// Answers both when there is no conversation to look in and when the file is not attached and the
// sandbox's error is not a permission request.
constexpr std::string_view kNotAttached = "该绝对路径不在授权项目目录内，也不是当前会话明确附带的本地文件";

// Whether a message of the conversation attaches the file at the canonical target.
base::Result<bool> IsAttached(const base::Context& ctx, const std::string& target,
                              store::ConversationStore& conversations, const toolapi::Execution& execution) {
  // The messages are listed anew for each check. A failed listing is returned as an error, so that
  // it is not mistaken for "not attached".
  auto messages = conversations.ListMessages(ctx, execution.Conversation.ID);
  if (!messages) return base::Fail(base::Error::Wrap("校验本地文件授权失败", messages.error()));
  for (const domain::Message& message : *messages) {
    for (const domain::ContentBlock& block : message.Content) {
      if (block.Type != domain::kContentLocalFilePath) continue;
      // A block whose path cannot be made canonical is passed over, so it does not keep a later
      // block from matching.
      auto attached = toolapi::canonicalWorkspaceTarget(block.FilePath);
      if (attached && sameReadPath(*attached, target)) return true;
    }
  }
  return false;
}

}  // namespace

toolapi::Spec ReadTool::Spec() const {
  const base::AnyJson properties = {
      {"file_path",
       {{"type", "string"}, {"description", "文件路径，支持相对路径和绝对路径；受限模式仅允许授权项目目录或用户明确附带的文件。"}}},
      {"offset", {{"type", "integer"}, {"description", "起始行号，从 1 开始，默认 1。"}}},
      {"limit", {{"type", "integer"}, {"description", "最多读取多少行，默认 2000。"}}},
  };
  return toolapi::Spec{
      .Name = "read",
      .Description = "读取允许访问的文本文件并返回带行号的文本片段；完全访问模式支持任意本地路径。",
      .Parameters = toolapi::objectSchema(properties, {"file_path"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> ReadTool::Execute(const base::Context& ctx,
                                                   const toolapi::Execution& execution) const {
  if (auto err = ctx.Err()) return base::Fail(*err);
  const std::string file_path = toolapi::stringArg(execution.Call.Arguments, "file_path");
  VELMAR_ASSIGN_OR_RETURN(std::string path,
                          resolveReadablePath(ctx, file_path, conversations_.get(), execution));
  const int64_t offset = toolapi::intArg(execution.Call.Arguments, "offset", 1);
  const int64_t limit = toolapi::intArg(execution.Call.Arguments, "limit", kDefaultReadLimit);
  VELMAR_ASSIGN_OR_RETURN(std::string text, readResolvedFileRange(ctx, path, offset, limit, execution));
  return toolapi::callResult(execution.Call, std::move(text));
}

base::Result<std::string> resolveReadablePath(const base::Context& ctx, std::string_view path,
                                              store::ConversationStore* conversations,
                                              const toolapi::Execution& execution) {
  // Must be known before the path is resolved, because it becomes part of the access asked for: a
  // listing descends into subfolders, so a folder needs a recursive read.
  const bool recursive = requestedReadPathIsDirectory(path, execution);
  auto resolved =
      toolapi::resolveExecutionPathForAccesses(path, recursive, {domain::kPermissionAccessRead}, execution);
  if (resolved) return resolved;
  const std::string_view trimmed = base::TrimSpace(path);
  if (!trimmed.starts_with('/')) return resolved;

  // The same function is applied to the attached paths in IsAttached, so both sides are compared
  // in one form.
  VELMAR_ASSIGN_OR_RETURN(std::string target, toolapi::canonicalWorkspaceTarget(trimmed));
  if (conversations == nullptr || execution.Conversation.ID.empty())
    return base::Fail(std::string(kNotAttached));
  VELMAR_ASSIGN_OR_RETURN(const bool attached, IsAttached(ctx, target, *conversations, execution));
  // An attached file is returned although the sandbox did not allow it, and no permission is
  // asked.
  if (attached) return target;
  // This comes after the attachment check on purpose: tested earlier, it would ask the user about
  // a file they had attached themselves.
  if (toolapi::RequiredPermissions(resolved.error())) return resolved;
  return base::Fail(std::string(kNotAttached));
}

bool requestedReadPathIsDirectory(std::string_view path, const toolapi::Execution& execution) {
  auto target = toolapi::workspaceFolderTarget(path, execution);
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder. The order of the conditions
  // matters, as st is filled in only when stat succeeds.
  return target && ::stat(target->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameReadPath(std::string_view a, std::string_view b) { return base::CleanPath(a) == base::CleanPath(b); }

base::Result<std::string> readResolvedFileRange(const base::Context& ctx, const std::string& path,
                                                int64_t offset, int64_t limit,
                                                const toolapi::Execution& execution) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::OSError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) {
    // An empty path resolves to the workspace folder, which the entries are shown against: reading
    // "src" lists "src/main.cpp", not "main.cpp". The offset and limit play no part in a listing.
    VELMAR_ASSIGN_OR_RETURN(std::string root, toolapi::resolveExecutionPath("", execution));
    return renderWorkspaceDirectoryListing(root, path);
  }
  return readFileLineRange(ctx, path, offset, limit);
}

}  // namespace velmar::tools::files
