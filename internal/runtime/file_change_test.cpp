/*
 * Pins down the three helpers that describe a file change: a summary cut by bytes, a diff preview
 * cut by lines, and the payload that joins both from a tool call's arguments and result. The
 * helpers are called directly with literal input, so the tests share no state and can run in any
 * order.
 */
#include "internal/runtime/file_change.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"

namespace velmar::runtime {
namespace {

TEST(SummaryTextTest, CutsAtTheLimitWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    std::string text;
    size_t limit;
    std::string want;
  };
  // In the 600-byte row the first 500 bytes are 499 letters and one space; the space is trimmed
  // before "..." is added.
  const Case cases[] = {
      {"short text trimmed", "  done \n", 500, "done"},
      {"600 bytes: the first 500, right-trimmed, then ...", std::string(499, 'a') + "  " + std::string(99, 'b'), 500,
       std::string(499, 'a') + "..."},
      // "中" is three bytes: a cut at 4 falls inside the second one and goes back to its start.
      {"a cut inside a character goes back to its start", "a中中中", 4, "a中..."},
      {"a cut at a boundary keeps the character", "a中中中", 7, "a中中..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryText(c.text, c.limit), c.want) << c.name;
  }
}

TEST(UnifiedDiffTest, ShowsOldAsRemovedAndNewAsAdded) {
  // The text splits at each "\n", so the final newline leaves an empty fourth piece and the diff
  // ends in a bare "+". An empty old text adds no "-" line.
  EXPECT_EQ(unifiedDiff("a.txt", "", "one\ntwo\nthree\n", 240),
            "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n+one\n+two\n+three\n+");
  EXPECT_EQ(unifiedDiff("a.txt", "x\ny", "z", 240), "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n-x\n-y\n+z");
  // An empty new text gives no diff at all, even with an old text to remove; so does a blank path.
  EXPECT_EQ(unifiedDiff("a.txt", "old", "", 240), "");
  EXPECT_EQ(unifiedDiff("  ", "", "new", 240), "");
}

TEST(UnifiedDiffTest, LongDiffsAreCutAtTheLineLimit) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line\n";
  const std::string diff = unifiedDiff("big.txt", "", text, 240);
  // Counting starts at 1 because the last line has no newline: 240 kept lines and the notice make
  // 241.
  size_t lines = 1;
  for (char c : diff) lines += c == '\n';
  EXPECT_EQ(lines, 241u);
  EXPECT_TRUE(diff.ends_with("\n+line\n... (diff preview truncated)"));
}

TEST(FileChangePayloadTest, WriteAndEditCalls) {
  const domain::ToolResult result{.ToolCallID = "c1", .Name = "write", .Content = "已写入"};
  EXPECT_EQ(fileChangePayload("run-1", "c1", "write", {{"file_path", " src/a.txt "}, {"content", "a\nb\nc\n"}}, result),
            (base::AnyJson{{"runId", "run-1"},
                           {"toolCallId", "c1"},
                           {"path", "src/a.txt"},
                           {"changeType", "created_or_modified"},
                           {"summary", "已写入"},
                           {"diff", "diff --git a/src/a.txt b/src/a.txt\n--- a/src/a.txt\n+++ b/src/a.txt\n+a\n+b\n+c\n+"}}));

  // A number under "path" is passed over for "filePath", and the old and new text may use
  // different spellings. The result passed in is named "write", so "edited" must come from the
  // name argument.
  const auto edit = fileChangePayload(
      "run-1", "c2", "edit", {{"path", 7}, {"filePath", "b.txt"}, {"old_str", "x"}, {"new_string", "y"}}, result);
  EXPECT_EQ(edit["path"], "b.txt");
  EXPECT_EQ(edit["changeType"], "edited");
  EXPECT_EQ(edit["diff"], "diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n-x\n+y");

  const auto emptied = fileChangePayload("run-1", "c3", "edit", {{"path", "b.txt"}, {"old_string", "x"}, {"new_string", ""}},
                                         result);
  EXPECT_EQ(emptied["diff"], "");
}

}  // namespace
}  // namespace velmar::runtime
