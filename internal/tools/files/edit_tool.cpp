/*
 * Runs the edit tool: Execute resolves the path and unpacks the arguments, and editBySearchReplace
 * does the work. Cheap checks on the file's size and type come first; then the edit lock is taken
 * and held until the function returns, across the read, the search and the write. Searching
 * happens on a copy with LF line ends, level by level from strict to loose, and the first level
 * that hits decides both what may be replaced and how the replacement is indented. What the model
 * can correct goes back as an error result, while system failures and an ended context are
 * returned as errors.
 */
#include "internal/tools/files/edit_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/platform/atomic_file.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/files/edit_match.h"
#include "internal/tools/files/workspace_file.h"

namespace velmar::tools::files {
namespace {

// Only this many leading bytes are searched for a zero byte, so a file whose first zero is at
// index 600 is still edited as text.
constexpr size_t kBinaryProbeBytes = 512;
// The refusal text in RefusalOfSeveral spells this limit out as a literal 3, so both must change
// together.
constexpr size_t kMaxReplaceAllAtLevel2 = 3;

// The order matters: FirstMatchingLevel stops at the first level that hits, so the strictest must
// come first. The length of the list is also the number of levels named in the not-found answer, 1
// for "exact" and 4 otherwise.
std::vector<matchLevel> LevelsFor(std::string_view match_mode) {
  if (match_mode == "exact") return {kMatchExact};
  return {kMatchExact, kMatchTrailingWhitespace, kMatchQuotes, kMatchIndent};
}

// More CRLF line ends than bare LF ones.
bool MostlyCRLF(std::string_view text) {
  size_t crlf = 0, lf = 0;
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    (i > 0 && text[i - 1] == '\r' ? crlf : lf)++;
  }
  // A tie counts as LF: "a\r\nb\nc" has one of each and gives false, as does a text without line
  // ends.
  return crlf > lf;
}

// At level 4 each replacement line takes the indentation of the file line it replaces.
std::string Reindented(std::string_view matched, std::string_view replacement) {
  const std::vector<std::string_view> old_lines = base::Split(matched, '\n');
  std::string out;
  const std::vector<std::string_view> new_lines = base::Split(replacement, '\n');
  for (size_t k = 0; k < new_lines.size(); ++k) {
    if (k > 0) out += '\n';
    // Replacement lines beyond the matched ones have no file line to copy from and keep their own
    // indentation.
    if (k >= old_lines.size()) {
      out.append(new_lines[k]);
      continue;
    }
    const std::string_view old_line = old_lines[k];
    // On a blank old line find_first_not_of returns npos; the min clamps it to the line's length,
    // so the whole line serves as the indentation. With the old line "    a = 1" and the new line
    // "  c = 3" the result is "    c = 3".
    out.append(old_line.substr(0, std::min(old_line.find_first_not_of(" \t"), old_line.size())));
    out.append(base::TrimSpace(new_lines[k]));
  }
  return out;
}

std::string Location(const matchPosition& match) {
  if (match.startLine == match.endLine) return "第" + std::to_string(match.startLine) + "行";
  return "第" + std::to_string(match.startLine) + "-" + std::to_string(match.endLine) + "行";
}

// The first level with any match, and its matches.
std::vector<matchPosition> FirstMatchingLevel(std::string_view text, const SearchReplace& edit) {
  for (matchLevel level : LevelsFor(edit.MatchMode)) {
    std::vector<matchPosition> matches = findMatches(text, edit.OldText, level);
    if (!matches.empty()) return matches;
  }
  return {};
}

// Why several matches cannot be replaced, or nullopt when they can.
std::optional<std::string> RefusalOfSeveral(const std::vector<matchPosition>& matches, const SearchReplace& edit) {
  // The list must not be empty, because front() is read below. All entries come from one level, so
  // the first one's level speaks for all of them.
  const std::string count = std::to_string(matches.size());
  const matchLevel level = matches.front().level;
  // Asked before the level checks, so without replace_all several matches get this answer at
  // whatever level they were found.
  if (!edit.ReplaceAll) {
    return "找到 " + count + " 处匹配，请扩大 old_string 的上下文确保唯一匹配，或确认需要全部替换后使用 replace_all=true";
  }
  if (level == kMatchQuotes || level == kMatchIndent) {
    return std::string(matchLevelString(level)) + " 时禁止使用 replace_all（匹配范围可能过大）";
  }
  if (level == kMatchTrailingWhitespace && matches.size() > kMaxReplaceAllAtLevel2) {
    return "L2 匹配到 " + count + " 处，超过上限(3)，请提供更精确的 old_string";
  }
  return std::nullopt;
}

}  // namespace

toolapi::Spec EditTool::Spec() const {
  const base::AnyJson properties = {
      {"file_path", {{"type", "string"}, {"description", "文件路径；受限模式仅允许授权项目目录。"}}},
      {"old_string",
       {{"type", "string"}, {"description", "要查找的旧文本（必填，不能为空）。必须包含足够上下文确保唯一匹配。"}}},
      {"new_string", {{"type", "string"}, {"default", ""}, {"description", "替换后的新文本（可为空表示删除）。"}}},
      {"replace_all", {{"type", "boolean"}, {"default", false}, {"description", "替换所有匹配。L3/L4降级匹配时禁用。"}}},
      {"match_mode",
       {{"type", "string"},
        {"enum", base::AnyJson::array({"auto", "exact"})},
        {"default", "auto"},
        {"description", "'auto'=先精确后自动降级（默认）；'exact'=只精确匹配。"}}},
  };
  return toolapi::Spec{
      .Name = "edit",
      .Description =
          "在文件中查找 old_string 并替换为 new_string。old_string "
          "必须包含足够上下文以唯一定位目标，或显式使用 "
          "replace_all 替换全部匹配。",
      .Parameters = toolapi::objectSchema(properties, {"file_path", "old_string"}),
      .PermissionMode = std::string(toolapi::kPermissionNone),
  };
}

base::Result<domain::ToolResult> EditTool::Execute(const base::Context& ctx,
                                                   const toolapi::Execution& execution) const {
  if (auto err = ctx.Err()) return base::Fail(*err);
  const toolapi::ToolArguments& arguments = execution.Call.Arguments;
  VELMAR_ASSIGN_OR_RETURN(std::string path,
                          toolapi::resolveExecutionPathForAccesses(
                              toolapi::stringArg(arguments, "file_path"), false,
                              {domain::kPermissionAccessRead, domain::kPermissionAccessWrite}, execution));
  SearchReplace edit{.OldText = toolapi::stringArg(arguments, "old_string"),
                     .NewText = toolapi::stringArg(arguments, "new_string"),
                     .ReplaceAll = toolapi::boolArg(arguments, "replace_all"),
                     .MatchMode = toolapi::stringArg(arguments, "match_mode")};
  // An old_string that is not text also arrives here as empty, and is refused before the file is
  // looked at.
  if (edit.OldText.empty()) return toolapi::callResult(execution.Call, "old_string 不能为空", true);
  if (edit.MatchMode.empty()) edit.MatchMode = "auto";
  return editBySearchReplace(ctx, clock_, execution.Call, path, edit, lock_wait_);
}

base::Result<domain::ToolResult> editBySearchReplace(const base::Context& ctx, const base::Clock& clock,
                                                     const domain::ToolCall& call, const std::string& path,
                                                     const SearchReplace& edit,
                                                     std::chrono::milliseconds lock_wait) {
  const auto refuse = [&](std::string text) -> base::Result<domain::ToolResult> {
    return toolapi::callResult(call, std::move(text), true);
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return refuse("文件 " + base::Quote(path) + " 不存在");
    return base::Fail(base::OSError("stat", path, errno));
  }
  // Checked on the size alone, before the content is loaded into memory. A file of exactly the
  // limit passes.
  if (st.st_size > kMaxEditableFileBytes) return refuse("文件超过 10MB，请使用 write 全量覆盖");
  if (S_ISDIR(st.st_mode)) return refuse("路径 " + base::Quote(path) + " 是目录");

  // Must come before the read. If two edits read the same old content, the later write would drop
  // the earlier change.
  auto lock = acquireEditLock(ctx, clock, path, lock_wait);
  if (!lock) {
    // An ended context fails the call itself; otherwise, as on a time-out, the model gets a
    // refusal it can react to.
    if (ctx.Err()) return base::Fail(lock.error());
    return refuse(lock.error().Text());
  }

  VELMAR_ASSIGN_OR_RETURN(std::optional<std::string> content, platform::ReadFileIfExists(path));
  // The file existed at the stat above but can vanish while this edit waits for the lock.
  if (!content) return base::Fail(base::OSError("open", path, ENOENT));
  if (std::memchr(content->data(), '\0', std::min(content->size(), kBinaryProbeBytes)) != nullptr) {
    return refuse("文件包含空字节，可能为二进制文件，禁止编辑");
  }
  // Has to be decided on the raw content, since the next step removes the CRLF pairs being
  // counted.
  const bool crlf = MostlyCRLF(*content);
  // Lets an old_string with plain "\n" match across lines of a CRLF file. Match positions refer to
  // this copy, not to content.
  const std::string text = base::ReplaceAll(*content, "\r\n", "\n");

  const std::vector<matchPosition> matches = FirstMatchingLevel(text, edit);
  if (matches.empty()) {
    return refuse("未找到匹配，已尝试全部 " + std::to_string(LevelsFor(edit.MatchMode).size()) +
                  " 层。建议先 read 确认文件内容。");
  }
  if (matches.size() > 1) {
    if (std::optional<std::string> refusal = RefusalOfSeveral(matches, edit)) return refuse(std::move(*refusal));
  }

  const matchPosition& first = matches.front();
  const std::string replacement =
      first.level == kMatchIndent ? Reindented(first.matchedText, edit.NewText) : edit.NewText;
  // The single replacement is spliced in by position, which is valid only in text, where the match
  // was found.
  std::string updated = edit.ReplaceAll ? base::ReplaceAll(text, first.matchedText, replacement)
                                        : std::string(text).replace(first.startPos, first.matchedText.size(), replacement);
  // Done after the replacement, so line ends that came from new_string are converted too.
  if (crlf) updated = base::ReplaceAll(updated, "\n", "\r\n");
  VELMAR_TRY(replaceWorkspaceFile(path, updated));
  // Names the first match only, even after replace_all, with its line numbers from before the
  // edit.
  return toolapi::callResult(
      call, "已替换（" + Location(first) + "，" + std::string(matchLevelString(first.level)) + "）");
}

}  // namespace velmar::tools::files
