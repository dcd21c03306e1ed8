/*
 * Checks the file reference reader and its line trimming against real files in a temporary
 * workspace. The fixture writes a file and reads it back through the public function, so line
 * splitting, the text test, the window and the budget run together. Only the line cutting test
 * calls the trimming function directly, without touching the disk.
 */
#include "internal/projectview/file_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::projectview {
namespace {

using testsupport::TempDir;

class FileReferenceTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    // Lets a name carry folders, since the stream below does not create them.
    std::filesystem::create_directories((dir_.path() / name).parent_path());
    // Binary mode keeps "\r\n" as given, and the temporary stream closes at the end of the
    // statement, so a following Read sees all the content.
    std::ofstream(dir_.File(name), std::ios::binary) << content;
  }
  base::Result<ProjectFileReferencePayload> Read(std::string_view path, int64_t line) {
    return readProjectFileReference(dir_.path().string(), path, line);
  }
  std::vector<std::string> Texts(const ProjectFileReferencePayload& p) {
    std::vector<std::string> texts;
    for (const auto& l : p.Lines) texts.push_back(l.Text);
    return texts;
  }
  TempDir dir_;
};

TEST_F(FileReferenceTest, LinesAreCountedAsTheEditorShowsThem) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\n", {"a", ""}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"keeps\r\r\n", {"keeps\r"}},  // only one "\r" before the line break goes
  };
  for (const Case& c : cases) {
    Write("f.txt", c.content);
    auto got = Read("f.txt", 1);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(Texts(*got), c.lines) << c.content;
    EXPECT_EQ(got->TotalLines, static_cast<int64_t>(c.lines.size()));
    EXPECT_FALSE(got->Truncated);
  }
}

TEST_F(FileReferenceTest, TheBudgetGrowsTheRunAlternatelyAroundTheLine) {
  std::string content;
  for (int i = 1; i <= 241; ++i) content += std::string(2000, static_cast<char>('a' + i % 26)) + "\n";
  Write("wide.txt", content);
  auto got = Read("wide.txt", 121);
  ASSERT_TRUE(got);
  // 2,000 letters cost 2,066 each: 122 lines fit into 253,952 bytes, 123 do not.
  EXPECT_EQ(got->Lines.size(), 122u);
  // The 121 neighbours that fit split into 61 above (60 to 120) and 60 below (122 to 181), so the
  // odd one goes above.
  EXPECT_EQ(got->StartLine, 60);
  EXPECT_EQ(got->EndLine, 181);
  EXPECT_TRUE(got->Truncated);
}

TEST_F(FileReferenceTest, LongLinesAreCutOnAWholeCharacter) {
  auto [ascii, ascii_cut] = trimProjectFileReferenceText(std::string(50'000, 'x'), kFileReferenceLineLimit);
  EXPECT_TRUE(ascii_cut);
  EXPECT_EQ(ascii, std::string(42'325, 'x') + "…");

  // 文 is three bytes: 14,109 of them are 42,327 bytes, and a cut at 42,325 would split the last.
  std::string wide;
  for (int i = 0; i < 14'109; ++i) wide += "文";
  auto [cut, was_cut] = trimProjectFileReferenceText(wide, kFileReferenceLineLimit);
  EXPECT_TRUE(was_cut);
  // 42,324 bytes are 14,108 whole characters.
  EXPECT_EQ(cut, wide.substr(0, 42'324) + "…");

  auto [kept, kept_cut] = trimProjectFileReferenceText("short", kFileReferenceLineLimit);
  EXPECT_EQ(kept, "short");
  EXPECT_FALSE(kept_cut);
}

TEST_F(FileReferenceTest, TextIsTestedAcrossReadBoundariesAndTheWholeFile) {
  // A three-byte character astride the 64 KiB read boundary is text.
  std::string straddling(65'535, 'a');
  // The character takes bytes 65,535 to 65,537, so only its first byte falls before the boundary.
  straddling += "文\n";
  Write("straddle.txt", straddling);
  auto got = Read("straddle.txt", 1);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(got->Truncated) << "the line is longer than the limit";

  Write("cut.txt", "ok\n\xE6\x96");  // ends inside a character
  EXPECT_TRUE(base::Is(Read("cut.txt", 1).error(), kErrFileReferenceNotText));
  Write("latin1.txt", "caf\xE9\n");
  EXPECT_TRUE(base::Is(Read("latin1.txt", 1).error(), kErrFileReferenceNotText));
}

}  // namespace
}  // namespace velmar::projectview
