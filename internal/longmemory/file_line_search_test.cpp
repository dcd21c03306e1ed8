// The line search of one memory file against the same search over the file's whole text: files
// past the old 2 MiB bound, matches on both sides of a read, Task Group blocks that go on past
// the limit, lines too long to keep, and the files that fail.
#include "internal/longmemory/file_line_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/text.h"
#include "internal/longmemory/memory_sources.h"
#include "internal/longmemory/search_text.h"
#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {

using Match = extensions::MemoryInspectionMatch;
// The most one read of the search asks for, so in a larger file full reads end at multiples of it.
constexpr size_t kMiB = 1 << 20;

// The search as a reader of the whole text does it: what searchMemoryFile must find.
std::vector<Match> WholeTextSearch(const std::string& path, const std::string& text, const std::string& query,
                                   size_t limit) {
  // No piece here ends with a line feed or holds one, so a query with a line feed inside finds
  // nothing.
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  const auto count = static_cast<int64_t>(lines.size());
  std::vector<Match> matches;
  for (int64_t i = 0; i < count && matches.size() < limit; ++i) {
    if (unicodeLower(lines[i]).find(query) == std::string::npos) continue;
    const int64_t first = std::max<int64_t>(i - 2, 0);
    const int64_t end = std::min(count, i + 3);
    Match match{.Path = path, .LineStart = first + 1, .LineEnd = end};
    for (int64_t j = first; j < end; ++j) match.Snippet.append(j > first ? "\n" : "").append(lines[j]);
    // The oracle passes the whole text for each hit, whereas the search collects a handbook's
    // sources block by block while reading. Comparing the two checks that collection.
    match.SourceRolloutIDs = sourceIDsForLine(path, text, i + 1).value_or(std::vector<std::string>{});
    matches.push_back(std::move(match));
  }
  return matches;
}

// For the numbers used here the ID has a fixed width, so none is the start of another: Rollout(7)
// ends in 1007.
std::string Rollout(int i) { return "rollout-" + std::string(28, '0') + std::to_string(1000 + i); }

// count Task Groups of about 250 bytes, each citing two rollouts, with extra in the one numbered at.
std::string Handbook(int count, int at, const std::string& extra) {
  std::string text;
  // Group 11990 cites Rollout(40) and Rollout(6). In groups 0 to 6 both remainders are equal, so
  // the same rollout is cited twice.
  for (int i = 0; i < count; ++i) {
    text += "# Task Group: 发布流程 " + std::to_string(i) +
            "\nscope: project\n\n- 发布前先跑完整测试 (step " + std::to_string(i) + ")\n" +
            (i == at ? extra : "") + "- rollout_summaries/" + Rollout(i % 50) +
            ".md\n\nMore notes, deploy only after the suite is green.\n- rollout_summaries/" +
            Rollout(i % 7) + ".md\n";
  }
  return text;
}

// Short lines with marker in those that start within 40 bytes of a multiple of 1 MiB.
std::string LinesAroundReads(size_t bytes, const std::string& marker) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    const size_t into = text.size() % kMiB;
    // The first half MiB is excluded because the lines at the very start also have a small
    // remainder. A 16-byte header put before the text moves the marked lines by less than the
    // 40-byte margin, so they still lie on both sides of a read's end.
    const bool near = text.size() > kMiB / 2 && (into < 40 || into > kMiB - 40);
    text += "line " + std::to_string(i) + (near ? " " + marker : "") + "\n";
  }
  return text;
}

class FileLineSearchTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // search opens it. Truncating lets cases reuse one path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }
  base::Result<FileLineSearch> Search(const std::string& relative, const std::string& query, size_t limit) {
    FileLineSearch search{.RelativePath = relative,
                          .FullPath = dir_.File(relative),
                          .LoweredQuery = unicodeLower(query),
                          .Limit = limit};
    // A failed search returns its error here, which the refusal test reads.
    VELMAR_TRY(searchMemoryFile(search));
    return search;
  }

  testsupport::TempDir dir_;
};

TEST_F(FileLineSearchTest, FindsWhatTheWholeTextHolds) {
  struct Case {
    std::string name;
    std::string path;
    std::string text;
    std::string query;
    size_t limit;
  };
  const std::string skill = "---\nname: deploy\ndescription: d\nmemory-source-rollout-ids:\n  - " +
                            Rollout(2) + "\n  - " + Rollout(1) + "\n---\nDeploy here\n";
  const std::vector<Case> cases = {
      {"a handbook past 2 MiB, one match in a late block", "MEMORY.md",
       Handbook(12000, 11990, "- 灰度 Canary-7777 先放 5% 流量\n"), "canary-7777", 20},
      {"a handbook past 2 MiB, twenty matches of many", "MEMORY.md", Handbook(12000, 0, ""), "STEP 11", 20},
      {"the block of the last match goes on after the limit", "MEMORY.md",
       "# Task Group: a\n- rollout_summaries/" + Rollout(1) + ".md\nneedle\n" +
           LinesAroundReads(3 * kMiB, "x") + "- rollout_summaries/" + Rollout(2) +
           ".md\n# Task Group: b\n- rollout_summaries/" + Rollout(3) + ".md\nneedle\n",
       "needle", 1},
      {"lines before the first header cite what they reference", "MEMORY.md",
       "intro needle\n- rollout_summaries/" + Rollout(4) + ".md\n# Task Group: a\n- rollout_summaries/" +
           Rollout(5) + ".md\n",
       "needle", 8},
      {"matches on both sides of each read", "rollout_summaries/" + Rollout(1) + ".md",
       LinesAroundReads(3 * kMiB + 100, "Needle"), "needle", 20},
      {"a handbook with matches on both sides of each read", "MEMORY.md",
       "# Task Group: a\n" + LinesAroundReads(3 * kMiB + 100, "Needle"), "needle", 20},
      {"a skill cites the rollouts of its front matter", "skills/deploy/SKILL.md", skill, "deploy", 8},
      {"a trailing line feed gives an empty last line", "skills/x/SKILL.md", "a\nb\nneedle\n", "needle", 8},
      {"a capital sigma is lowered by its neighbours", "rollout_summaries/s.md", "ΟΔΟΣ\nΣΑΣ ΣΟΦΟΣ\n",
       "σας σοφος", 8},
      {"an empty file", "rollout_summaries/e.md", "", "x", 8},
      {"a query across a line feed matches nothing", "rollout_summaries/f.md", "a\nb\n", "a\nb", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.path, c.text);
    auto found = Search(c.path, c.query, c.limit);
    ASSERT_TRUE(found) << found.error().Text();
    const std::vector<Match> expected = WholeTextSearch(c.path, c.text, unicodeLower(c.query), c.limit);
    EXPECT_EQ(found->Matches, expected);
    EXPECT_TRUE(found->CutLines.empty());
    // Two empty lists would compare equal, so the large handbooks must also prove that they are
    // large and that the query hits.
    if (c.name.starts_with("a handbook past 2 MiB")) {
      EXPECT_GT(c.text.size(), 2 * kMiB);
      EXPECT_FALSE(expected.empty());
    }
  }
}

TEST_F(FileLineSearchTest, ALineTooLongToKeepIsCutInItsSnippetAndSearchedWhole) {
  // 5 MiB in one line: an ASCII needle past what is kept, and a Chinese one whose characters
  // straddle the reads (the line starts one byte off the three-byte characters).
  const std::string header = "# Task Group: long\n";
  std::string line = "a";
  while (line.size() < 5 * kMiB) line += "中";
  // One past a multiple of three, so the six ASCII bytes replace exactly two characters and the
  // line stays valid UTF-8.
  const size_t ascii_at = 2 * kMiB + 1001;
  // Beyond kMaxSearchedLineBytes, so the match can't come from the part kept for the snippet.
  line.replace(ascii_at, 6, "NEEDLE");
  // The first read of the line that outgrows the bound ends at 3 MiB into the file.
  const size_t read_end = 3 * kMiB - header.size();
  // With the 19-byte header, read_end is 3145709 and the loop steps back from 3145707 to 3145705,
  // where a character starts. The second character of the needle then has one byte before the cut
  // and two after it, which tests both the held-back partial character and the overlap between
  // pieces.
  size_t chinese_at = read_end - 2;
  while ((chinese_at - 1) % 3 != 0) --chinese_at;
  line.replace(chinese_at, 6, "文字");
  ASSERT_EQ((ascii_at - 1) % 3, 0u);
  ASSERT_TRUE(chinese_at < read_end && chinese_at + 6 > read_end);
  Write("MEMORY.md", header + line + "\nafter\n- rollout_summaries/" + Rollout(9) + ".md\n");

  for (const std::string query : {"needle", "文字"}) {
    SCOPED_TRACE(query);
    auto found = Search("MEMORY.md", query, 8);
    ASSERT_TRUE(found) << found.error().Text();
    ASSERT_EQ(found->Matches.size(), 1u);
    const Match& match = found->Matches[0];
    EXPECT_EQ(match.LineStart, 1);
    EXPECT_EQ(match.LineEnd, 4);
    // A whole number of characters after the leading "a": 1 + 699050 * 3 = 2097151 bytes, one
    // below the bound, because the next character would cross it.
    const std::string kept = line.substr(0, 1 + (kMaxSearchedLineBytes - 1) / 3 * 3);
    EXPECT_EQ(match.Snippet, "# Task Group: long\n" + kept + std::string(kCutLineMarker) +
                                 "\nafter\n- rollout_summaries/" + Rollout(9) + ".md");
    // The reference comes two lines after the match, so the sources are known only when the block
    // closes at the end of the file.
    EXPECT_EQ(match.SourceRolloutIDs, std::vector<std::string>{Rollout(9)});
    EXPECT_EQ(found->CutLines, std::vector<int64_t>{2});
  }
  auto none = Search("MEMORY.md", "nowhere", 8);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Matches.empty());
  // A line is counted as cut only when a snippet shows it, so the long line leaves no entry
  // without a match.
  EXPECT_TRUE(none->CutLines.empty());
}

TEST_F(FileLineSearchTest, RefusesWhatIsNotAPlainTextFile) {
  const std::string zero = Write("rollout_summaries/zero.md", std::string("a\n") + '\0' + "b\n");
  EXPECT_EQ(Search("rollout_summaries/zero.md", "a", 8).error().Text(), "长期记忆文件不是文本: " + zero);

  const std::string pipe = dir_.File("rollout_summaries/pipe.md");
  // Needs the folder that the Write above created. The pipe has no writer, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Search("rollout_summaries/pipe.md", "a", 8).error().Text(), "长期记忆文件无效或过大: " + pipe);

  // The target exists but holds a zero byte, so following the link would give the not-text error
  // instead of a failed open. Only the start is compared, since the system words the rest.
  std::filesystem::create_symlink(zero, dir_.File("rollout_summaries/link.md"));
  auto linked = Search("rollout_summaries/link.md", "a", 8);
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().Text().starts_with("open " + dir_.File("rollout_summaries/link.md") + ": "))
      << linked.error().Text();
}

}  // namespace
}  // namespace velmar::longmemory
