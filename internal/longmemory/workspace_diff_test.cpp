/*
 * Checks the diff text on snapshots built in memory, so no test here touches the file system.
 * Small cases compare the whole text byte for byte; large ones search it for the places where the
 * line limit and the size limit take effect.
 */
#include "internal/longmemory/workspace_diff.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/text.h"

namespace velmar::longmemory {
namespace {

std::string Lines(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// Counts matches that do not overlap. The piece must not be empty, because the search moves on by
// its length.
size_t Count(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(WorkspaceDiffTest, IdenticalSnapshotsHaveNoChanges) {
  const TextSnapshot same = {{"MEMORY.md", "# Velmar Long-term Memory\n"}};
  EXPECT_EQ(renderWorkspaceDiff(same, same), "# Phase 2 Workspace Diff\n\n## Change Manifest\n\n工作区输入没有变化。\n");
  EXPECT_EQ(renderWorkspaceDiff({}, {}), "# Phase 2 Workspace Diff\n\n## Change Manifest\n\n工作区输入没有变化。\n");
}

TEST(WorkspaceDiffTest, ListsAddedChangedAndDeletedFilesWithTheirLines) {
  // The line feed after "old" yields a second, bare "-" line, and the empty rollout-b.md still
  // yields one "+". The carriage return counts as content and is kept. same.md is equal on both
  // sides and must appear nowhere.
  const TextSnapshot base = {{"MEMORY.md", "old\n"}, {"rollout_summaries/rollout-a.md", "a"}, {"same.md", "="}};
  const TextSnapshot next = {{"MEMORY.md", "new\r\n"}, {"rollout_summaries/rollout-b.md", ""}, {"same.md", "="}};
  EXPECT_EQ(renderWorkspaceDiff(base, next),
            "# Phase 2 Workspace Diff\n\n## Change Manifest\n\n"
            "- M MEMORY.md\n- D rollout_summaries/rollout-a.md\n- A rollout_summaries/rollout-b.md\n"
            "\n## Detailed Changes\n\n"
            "### M MEMORY.md\n\n```diff\n--- a/MEMORY.md\n-old\n-\n+++ b/MEMORY.md\n+new\r\n+\n```\n\n"
            "### D rollout_summaries/rollout-a.md\n\n```diff\n--- a/rollout_summaries/rollout-a.md\n-a\n```\n\n"
            "### A rollout_summaries/rollout-b.md\n\n```diff\n+++ b/rollout_summaries/rollout-b.md\n+\n```\n\n");
}

TEST(WorkspaceDiffTest, ALongFileShows240LinesAndATruncationMark) {
  const std::string diff = renderWorkspaceDiff({}, {{"raw_memories.md", Lines(300)}});
  // The leading line feed ties the match to the start of a line.
  EXPECT_EQ(Count(diff, "\n+line "), 240u);
  EXPECT_NE(diff.find("+line 240\n+... [truncated]\n```"), std::string::npos);
  EXPECT_EQ(diff.find("+line 241"), std::string::npos);

  std::string exact;
  appendDiffLines(exact, "-", Lines(2), 240);
  EXPECT_EQ(exact, "-line 1\n-line 2\n-\n") << "content ending in a line feed ends with an empty line";
}

TEST(WorkspaceDiffTest, DetailsStopAfterTheBlockThatPassesTheSizeLimitButTheManifestIsWhole) {
  // Each block holds 240 lines of 1200 bytes: the first passes 262144 bytes.
  const std::string wide_lines = [] {
    std::string out;
    for (int i = 0; i < 300; ++i) out += std::string(1200, 'w') + "\n";
    return out;
  }();
  // With its "+" and line feed each line takes 1202 bytes, so 240 of them make 288480 and a.md
  // alone ends the details. The small c.md would fit but comes after the stop.
  const TextSnapshot next = {{"a.md", wide_lines}, {"b.md", wide_lines}, {"c.md", "small"}};
  const std::string diff = renderWorkspaceDiff({}, next);
  EXPECT_NE(diff.find("- A a.md\n- A b.md\n- A c.md\n"), std::string::npos);
  EXPECT_NE(diff.find("### A a.md"), std::string::npos);
  EXPECT_EQ(diff.find("### A b.md"), std::string::npos);
  EXPECT_TRUE(diff.ends_with(
      "+... [truncated]\n```\n\n后续详细片段因大小限制已省略；完整路径仍在 Change Manifest 中，请按需读取对应文件。\n"));
}

}  // namespace
}  // namespace velmar::longmemory
