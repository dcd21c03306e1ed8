/*
 * These tests drive limitedOutputCapture against real temporary folders. They check the text
 * Result() builds, the bytes left in the spill file and the point where memory gives way to it.
 * Several cases feed one text in different piece sizes, because the outcome must not depend on how
 * a pipe happens to split the output. Each capture is fed completely first, then read through
 * Result(), and closed before its file is compared.
 */
#include "internal/tools/shell/limited_output_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace velmar::tools::shell {
namespace {

using testsupport::FileMode;
using testsupport::ReadFile;
using testsupport::TempDir;

// The shell's bound, far above what these cases write.
constexpr uint64_t kSpillBound = uint64_t{64} << 20;

// The sizes 32768 are part of the literal text, so this fits only captures built with those head
// and tail limits. Path and total are read from the capture, so call it after the feeding is done.
std::string Spilled(const limitedOutputCapture& capture, std::string_view head, std::string_view tail) {
  return "命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；完整输出已保存到: " + capture.SpillPath() +
         "\n\n[输出开头]\n" + std::string(head) + "\n\n[中间输出已省略]\n\n[输出结尾]\n" + std::string(tail) +
         "\n\n[原始输出大小 " + std::to_string(capture.Total()) + " bytes]";
}

// Writes text in pieces of the given size, as a pipe delivers it.
void Feed(limitedOutputCapture& capture, std::string_view text, size_t piece) {
  // substr shortens the last piece: 65536 bytes in pieces of 4000 make 16 full writes and one of
  // 1536. A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
  for (size_t at = 0; at < text.size(); at += piece) ASSERT_TRUE(capture.Write(text.substr(at, piece)));
}

TEST(LimitedOutputCaptureTest, KeepsUpToTheLimitWholeInMemory) {
  TempDir spill;
  limitedOutputCapture capture(65536, 32768, 32768, spill.path().string(), kSpillBound);
  // Exactly the limit: the last byte that still fits must not cause a spill.
  const std::string text(65536, 'x');
  Feed(capture, text, 4000);
  EXPECT_EQ(capture.Result(), text);
  EXPECT_TRUE(capture.SpillPath().empty());
  EXPECT_TRUE(std::filesystem::is_empty(spill.path())) << "no spill file below the limit";
}

TEST(LimitedOutputCaptureTest, OneByteMoreSpillsEverythingToAPrivateFile) {
  TempDir spill;
  std::string text;
  // Running numbers make nearly every stretch of the text different, so a lost, repeated or
  // shifted piece shows up in the comparison. The loop may overshoot, hence the resize to one byte
  // past the limit.
  for (int i = 0; text.size() < 65537; ++i) text += std::to_string(i) + "\n";
  text.resize(65537);
  // One write passes the limit at once; pieces of 1000 pass it with the last 537 bytes; pieces of
  // 7 pass it with the last 3, after 9362 full writes.
  for (const size_t piece : {size_t{65537}, size_t{1000}, size_t{7}}) {
    limitedOutputCapture capture(65536, 32768, 32768, spill.path().string(), kSpillBound);
    Feed(capture, text, piece);
    const std::string path = capture.SpillPath();
    ASSERT_TRUE(path.starts_with(spill.path().string() + "/velmar-bash-")) << path;
    EXPECT_TRUE(path.ends_with(".log"));
    EXPECT_EQ(capture.Result(), Spilled(capture, text.substr(0, 32768), text.substr(65537 - 32768))) << piece;
    capture.Close();
    EXPECT_EQ(ReadFile(path), text) << "the file holds all of it";
    EXPECT_EQ(FileMode(path), 0600u);
  }
}

// A character cut by the head's or the tail's edge is left out, never shown in halves.
TEST(LimitedOutputCaptureTest, HeadAndTailEndOnCharacterBoundaries) {
  TempDir spill;
  limitedOutputCapture capture(12, 4, 4, spill.path().string(), kSpillBound);
  // "中" is three bytes: the head's fourth byte and the tail's first byte fall inside one.
  const std::string text = "ab中" + std::string(10, '-') + "中zz";
  // The text has 2 + 3 + 10 + 3 + 2 = 20 bytes, past the limit of 12. Its first four are "ab" and
  // two bytes of the character, its last four are two bytes of the character and "zz".
  ASSERT_TRUE(capture.Write(text));
  const std::string result = capture.Result();
  EXPECT_NE(result.find("[输出开头]\nab\n\n"), std::string::npos) << result;
  EXPECT_NE(result.find("[输出结尾]\nzz\n\n"), std::string::npos) << result;

  limitedOutputCapture split(12, 4, 4, spill.path().string(), kSpillBound);
  // Of these 17 bytes the last four are one dash and the complete character, so nothing may be
  // trimmed.
  ASSERT_TRUE(split.Write(std::string(14, '-') + "中"));
  EXPECT_NE(split.Result().find("[输出结尾]\n-中\n\n"), std::string::npos) << "a whole character at the edge stays";
}

TEST(LimitedOutputCaptureTest, WithoutASpillFileKeepsOnlyHeadAndTail) {
  TempDir spill;
  limitedOutputCapture capture(8, 3, 3, (spill.path() / "missing").string(), kSpillBound);
  // Ten bytes already pass the limit of 8, so the failed creation of the file happens here, yet
  // both writes must succeed.
  ASSERT_TRUE(capture.Write("0123456789"));
  ASSERT_TRUE(capture.Write("abcdefghij"));
  EXPECT_EQ(capture.Result(),
            "命令输出过大，仅显示前 3 bytes 和后 3 bytes；完整输出未能保存: open " + (spill.path() / "missing").string() +
                "/velmar-bash-*.log: no such file or directory\n\n[输出开头]\n012\n\n[中间输出已省略]\n\n[输出结尾]\nhij"
                "\n\n[原始输出大小 20 bytes]");
}

TEST(LimitedOutputCaptureTest, TheSpillFileStopsAtItsBoundWithTheCutLine) {
  TempDir spill;
  std::string text;
  for (int i = 0; text.size() < 400; ++i) text += std::to_string(i) + ",";
  // This leaves room for exactly 100 bytes of output before the cut line. In pieces of 33, three
  // writes give 99 bytes and the fourth may add just one.
  const uint64_t bound = kSpillCutLine.size() + 100;
  for (const size_t piece : {text.size(), size_t{33}, size_t{1}}) {
    limitedOutputCapture capture(8, 3, 3, spill.path().string(), bound);
    Feed(capture, text, piece);
    const std::string result = capture.Result();
    capture.Close();
    const std::string saved = ReadFile(capture.SpillPath());
    EXPECT_EQ(saved, text.substr(0, 100) + std::string(kSpillCutLine)) << piece;
    EXPECT_LE(saved.size(), bound);
    EXPECT_NE(result.find("[输出结尾]\n" + text.substr(text.size() - 3) + "\n"), std::string::npos)
        << "the tail goes on past the bound";
    EXPECT_NE(result.find("[原始输出大小 " + std::to_string(text.size()) + " bytes]"), std::string::npos);
  }

  // Output that fits is never cut.
  limitedOutputCapture fits(8, 3, 3, spill.path().string(), bound);
  // Exactly the 100 bytes that fit beside a cut line, so the file must end without one.
  Feed(fits, text.substr(0, 100), 10);
  fits.Close();
  EXPECT_EQ(ReadFile(fits.SpillPath()), text.substr(0, 100));
}

}  // namespace
}  // namespace velmar::tools::shell
