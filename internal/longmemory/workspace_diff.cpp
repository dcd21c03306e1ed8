/*
 * Reads a folder tree into a map from relative path to content, and renders two such maps as one
 * Markdown text. The renderer first settles the list of changes, then goes over it twice: once for
 * the manifest, which is never cut, and once for the line blocks, which are cut by line count and
 * by total size. Content alone decides, so a renamed file shows as one deletion and one addition.
 */
#include "internal/longmemory/workspace_diff.h"

#include <filesystem>
#include <set>
#include <vector>

#include "internal/base/text.h"
#include "internal/longmemory/memory_files.h"

namespace velmar::longmemory {
namespace {

constexpr size_t kDiffLinesPerSide = 240;
constexpr size_t kDetailedDiffBytes = 262144;
constexpr std::string_view kOmittedNote =
    "后续详细片段因大小限制已省略；完整路径仍在 Change Manifest 中，请按需读取对应文件。\n";

struct Change {
  std::string Path;
  char Status;  // 'A' only new, 'D' only base, 'M' both with other content
};

}  // namespace

base::Result<TextSnapshot> snapshotTextTree(const std::string& folder) {
  TextSnapshot snapshot;
  VELMAR_TRY(walkTree(folder, [&](const TreeEntry& entry) -> base::Status {
    // Links are tested first: the next check passes over whatever is not a plain file, so a link
    // would otherwise be left out in silence.
    if (entry.EntryType == TreeEntry::Type::kSymlink) return base::Fail(symlinkRefused(entry.FullPath));
    if (entry.EntryType != TreeEntry::Type::kFile) return base::Ok();
    const std::string name = std::filesystem::path(entry.FullPath).filename().string();
    if (name == kWorkspaceDiffFile || name == kBaseGenerationFile) return base::Ok();
    VELMAR_ASSIGN_OR_RETURN(snapshot[entry.RelativePath], readWholeFile(entry.FullPath));
    return base::Ok();
  }));
  return snapshot;
}

void appendDiffLines(std::string& out, std::string_view prefix, std::string_view content, size_t line_limit) {
  const std::vector<std::string_view> lines = base::Split(content, '\n');
  for (size_t i = 0; i < lines.size() && i < line_limit; ++i) {
    out.append(prefix).append(lines[i]).push_back('\n');
  }
  if (lines.size() > line_limit) out.append(prefix).append("... [truncated]\n");
}

std::string renderWorkspaceDiff(const TextSnapshot& base, const TextSnapshot& next) {
  // The union of both key sets, sorted and without duplicates, so the same snapshots give the same
  // text.
  std::set<std::string> paths;
  for (const auto& [path, content] : base) paths.insert(path);
  for (const auto& [path, content] : next) paths.insert(path);
  std::vector<Change> changes;
  for (const std::string& path : paths) {
    const auto old_file = base.find(path);
    const auto new_file = next.find(path);
    if (old_file == base.end()) {
      changes.push_back({path, 'A'});
    } else if (new_file == next.end()) {
      changes.push_back({path, 'D'});
    } else if (old_file->second != new_file->second) {
      changes.push_back({path, 'M'});
    }
  }

  std::string out = "# Phase 2 Workspace Diff\n\n## Change Manifest\n\n";
  if (changes.empty()) {
    out += "工作区输入没有变化。\n";
    return out;
  }
  for (const Change& change : changes) out += std::string("- ") + change.Status + " " + change.Path + "\n";
  out += "\n## Detailed Changes\n\n";
  for (const Change& change : changes) {
    out += std::string("### ") + change.Status + " " + change.Path + "\n\n```diff\n";
    // Status decides nothing here: 'A' has no old side, 'D' no new one, and 'M' prints both, the
    // old first.
    if (const auto old_file = base.find(change.Path); old_file != base.end()) {
      out += "--- a/" + change.Path + "\n";
      appendDiffLines(out, "-", old_file->second, kDiffLinesPerSide);
    }
    if (const auto new_file = next.find(change.Path); new_file != next.end()) {
      out += "+++ b/" + change.Path + "\n";
      appendDiffLines(out, "+", new_file->second, kDiffLinesPerSide);
    }
    out += "```\n\n";
    // Tested only after the closing fence, so a block is never cut in the middle and the text may
    // exceed the limit by the rest of that block.
    if (out.size() > kDetailedDiffBytes) {
      out += kOmittedNote;
      break;
    }
  }
  return out;
}

}  // namespace velmar::longmemory
