// What changed in the memory workspace: text snapshots of folder trees and the Markdown diff of two
// snapshots that the phase-two agent reads first ("phase2_workspace_diff.md").
// Thread-safety: pure functions (snapshotTextTree reads the file system).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::longmemory {

// The file names that describe a staging folder rather than belong to the memory: skipped by
// snapshots at any depth, removed at publication.
inline constexpr std::string_view kWorkspaceDiffFile = "phase2_workspace_diff.md";
inline constexpr std::string_view kBaseGenerationFile = ".phase2_base_generation";

// The relative path ("/" separators) of every file below a folder, mapped to its whole content;
// folders are not entries.
using TextSnapshot = std::map<std::string, std::string>;

// The snapshot of the tree below folder, walked in lexical order. A symbolic link anywhere fails
// with "长期记忆工作区不允许符号链接: <its path>".
base::Result<TextSnapshot> snapshotTextTree(const std::string& folder);

// The diff of the new snapshot against the base: a complete change manifest ("- A path", "- M …",
// "- D …"), then per change its lines (at most 240 a side) until the text passes 262144 bytes.
std::string renderWorkspaceDiff(const TextSnapshot& base, const TextSnapshot& next);

// Appends the first line_limit lines of content, each as prefix + line + line feed, and
// prefix + "... [truncated]" when there were more. Content is split at every line feed, so content
// ending in one gives a last empty line, and empty content one empty line.
void appendDiffLines(std::string& out, std::string_view prefix, std::string_view content, size_t line_limit);

}  // namespace velmar::longmemory
