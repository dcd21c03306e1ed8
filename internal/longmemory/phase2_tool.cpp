/*
 * Puts a check in front of each file tool: Execute works on a copy of the call and hands it to the
 * inner tool once the checks pass. A writing tool's target is first judged by its cleaned text,
 * then the path arguments are resolved on disk against the staging folder, and last glob's pattern
 * is judged by its text. The first check that fails ends the call with its own error, so the order
 * decides which message the model sees.
 */
#include "internal/longmemory/phase2_tool.h"

#include <algorithm>
#include <filesystem>

#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/files/edit_tool.h"
#include "internal/tools/files/glob_tool.h"
#include "internal/tools/files/grep_tool.h"
#include "internal/tools/files/read_tool.h"
#include "internal/tools/files/write_tool.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kOutsideStaging = "Phase 2 只能访问整理工作区内的相对路径: ";

std::string cleanRelative(std::string_view path) {
  std::string slashed(base::TrimSpace(path));
  std::ranges::replace(slashed, '\\', '/');
  return base::CleanPath(slashed);
}

// Needs a cleaned path, in which a ".." that is left can only stand at the front: "a/../../x" has
// already become "../x".
bool leavesFolder(const std::string& cleaned) {
  return cleaned.starts_with('/') || cleaned == ".." || cleaned.starts_with("../");
}

// Compares whole path components, so /a/stage does not contain /a/stage-2, which a plain string
// prefix would accept. The root itself counts as within.
bool within(const fs::path& root, const fs::path& path) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// The clean path inside staging that argument names, or the refusal.
base::Result<std::string> confinedPath(const std::string& staging, std::string_view argument) {
  const std::string cleaned = cleanRelative(argument);
  if (leavesFolder(cleaned)) return base::Fail(std::string(kOutsideStaging) + std::string(argument));
  const fs::path inside = fs::path(staging) / cleaned;
  std::error_code ec;
  // Both sides are compared in resolved form. If the staging folder is itself reached through a
  // link, an unresolved root would not match the resolved paths below it.
  const fs::path real_root = fs::canonical(staging, ec);
  if (ec) return base::Fail(std::string(kOutsideStaging) + std::string(argument));
  // Links are followed: a link in the staging folder that points outside leads outside.
  const fs::path real = fs::weakly_canonical(inside, ec);
  // weakly_canonical accepts a tail that does not exist yet, so a file that is about to be created
  // passes.
  if (ec || !within(real_root, real)) return base::Fail(std::string(kOutsideStaging) + std::string(argument));
  return base::CleanPath(inside.string());
}

}  // namespace

bool phase2WritablePath(std::string_view path) {
  const std::string cleaned = cleanRelative(path);
  if (cleaned == "." || leavesFolder(cleaned)) return false;
  if (cleaned == "MEMORY.md" || cleaned == "memory_summary.md") return true;
  // "skills/" is refused because cleaning drops its last slash, and the "skills" that is left
  // lacks the prefix.
  return cleaned.size() > 6 && cleaned.starts_with("skills/");
}

base::Result<domain::ToolResult> phase2Tool::Execute(const base::Context& ctx,
                                                     const toolapi::Execution& execution) const {
  toolapi::Execution confined = execution;
  auto& arguments = confined.Call.Arguments;
  // This judges the name alone: "skills/link/config.yaml" passes here, and confinedPath below
  // refuses it when link leads outside.
  if (write_ && !phase2WritablePath(toolapi::stringArg(arguments, "file_path"))) {
    return base::Fail(std::string(kPhase2ForbiddenWrite));
  }
  for (std::string_view key : {"file_path", "path"}) {
    auto found = arguments.find(std::string(key));
    if (found == arguments.end()) continue;
    const std::string given = toolapi::stringArg(arguments, key);
    if (given.empty()) continue;  // the tool's own default: the staging folder
    VELMAR_ASSIGN_OR_RETURN(std::string inside, confinedPath(staging_, given));
    found->second = base::JsonValue(inside);
  }
  if (inner_->Spec().Name == "glob") {
    const std::string pattern = toolapi::stringArg(arguments, "pattern");
    if (leavesFolder(cleanRelative(pattern))) return base::Fail(std::string(kOutsideStaging) + pattern);
  }
  confined.WorkspacePath = staging_;
  return inner_->Execute(ctx, confined);
}

std::vector<std::shared_ptr<const toolapi::Tool>> phase2Tools(const std::string& staging,
                                                              const base::Clock& clock) {
  return {std::make_shared<phase2Tool>(std::make_shared<tools::files::ReadTool>(), false, staging),
          std::make_shared<phase2Tool>(std::make_shared<tools::files::GlobTool>(), false, staging),
          std::make_shared<phase2Tool>(std::make_shared<tools::files::GrepTool>(), false, staging),
          std::make_shared<phase2Tool>(std::make_shared<tools::files::WriteTool>(), true, staging),
          std::make_shared<phase2Tool>(
              std::make_shared<tools::files::EditTool>(tools::files::kEditLockWait, clock), true, staging)};
}

}  // namespace velmar::longmemory
