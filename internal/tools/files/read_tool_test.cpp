/*
 * Runs the read tool on real files and compares its answers: numbered ranges with their footers,
 * size limits, folder listings, permission requests and ended contexts. The tool is built without
 * a conversation store throughout, so no attachment can be found here. Lines writes the input and
 * Numbered renders the matching answer, so a test has to give both the same prefix. Files written
 * under "w/" are in the workspace, and a relative argument leaves that part out.
 */
#include "internal/tools/files/read_tool.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/toolapi/tool_output.h"
#include "internal/toolapi/toolapi_test_util.h"
#include "internal/tools/files/file_range.h"
#include "internal/tools/files/write_tool.h"

namespace velmar::tools::files {
namespace {

namespace fs = std::filesystem;
using base::AnyJson;
using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::Sandbox;

// Heads the listing of a folder, including an empty one.
constexpr std::string_view kFolderNote = "这是目录，不是文件。请继续 read 下面的具体文件路径；目录本身不会返回文件内容。";

std::string Lines(int from, int to, std::string_view prefix = "line ") {
  std::string text;
  for (int i = from; i <= to; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
  return text;
}

// Relies on the tool's own renderNumberedLine, so the layout of the number itself is pinned only
// by cases with literal text, such as "     1\ta". There is no newline at the end, which is why
// the expected footers begin with one.
std::string Numbered(int from, int to, std::string_view prefix = "line ") {
  std::string text;
  for (int i = from; i <= to; ++i) {
    if (i > from) text += '\n';
    text += renderNumberedLine(i, std::string(prefix) + std::to_string(i));
  }
  return text;
}

class ReadToolTest : public ::testing::Test {
 protected:
  base::Result<domain::ToolResult> Read(AnyJson arguments,
                                        std::string_view mode = toolapi::kToolPermissionDefault) {
    return ReadTool().Execute(ctx_, box_.Call("read", std::move(arguments), mode));
  }

  base::Context ctx_;
  Sandbox box_;
};

TEST_F(ReadToolTest, ReadsNumberedRanges) {
  box_.Write("w/twenty.txt", Lines(1, 20));
  box_.Write("w/crlf.txt", "a\r\nb\r\r\nc");
  box_.Write("w/seven.txt", "1\n2\n3\n4\n5\n6\nabc\r\n");
  // A footer is expected as soon as part of the file is left out, at either end: offset 10 reads
  // to the last line and has one, while a read of all 20 lines has none.
  const struct {
    const char* name;
    AnyJson arguments;
    std::string want;
  } cases[] = {
      {"defaults: every line, no footer", {{"file_path", "twenty.txt"}}, Numbered(1, 20)},
      {"offset 10", {{"file_path", "twenty.txt"}, {"offset", 10}}, Numbered(10, 20) + "\n[显示第 10-20 行，共 20 行]"},
      {"offset as text", {{"file_path", "twenty.txt"}, {"offset", "12"}}, Numbered(12, 20) + "\n[显示第 12-20 行，共 20 行]"},
      {"offset 3.9 is 3", {{"file_path", "twenty.txt"}, {"offset", 3.9}}, Numbered(3, 20) + "\n[显示第 3-20 行，共 20 行]"},
      {"offset 0 is 1", {{"file_path", "twenty.txt"}, {"offset", 0}}, Numbered(1, 20)},
      {"negative offset is 1", {{"file_path", "twenty.txt"}, {"offset", -5}}, Numbered(1, 20)},
      {"limit", {{"file_path", "twenty.txt"}, {"offset", 5}, {"limit", 3}}, Numbered(5, 7) + "\n[显示第 5-7 行，共 20 行]"},
      {"limit from line 1", {{"file_path", "twenty.txt"}, {"limit", 2}}, Numbered(1, 2) + "\n[显示第 1-2 行，共 20 行]"},
      {"limit 0 is the default", {{"file_path", "twenty.txt"}, {"limit", 0}}, Numbered(1, 20)},
      {"carriage returns are not shown", {{"file_path", "crlf.txt"}}, "     1\ta\n     2\tb\n     3\tc"},
      {"line 7 abc\\r", {{"file_path", "seven.txt"}, {"offset", 7}}, "     7\tabc\n[显示第 7-7 行，共 7 行]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectContent(Read(c.arguments)), c.want) << c.name;
}

TEST_F(ReadToolTest, AStartPastTheEndFails) {
  box_.Write("w/empty.txt", "");
  box_.Write("w/two.txt", "a\nb\n");
  EXPECT_EQ(ExpectError(Read({{"file_path", "empty.txt"}})), "起始行号 1 超出总行数 0");
  EXPECT_EQ(ExpectError(Read({{"file_path", "two.txt"}, {"offset", 3}})), "起始行号 3 超出总行数 2");
  EXPECT_EQ(ExpectError(Read({{"file_path", "missing.txt"}})),
            "stat " + box_.InWorkspace("missing.txt") + ": no such file or directory");
}

TEST_F(ReadToolTest, LongFilesStopAtTheLimitOrTheBudget) {
  box_.Write("w/short-lines.txt", Lines(1, 5000));
  // Here the line limit ends the read, not the budget: a rendered line takes at most 17 bytes with
  // its newline, so 2,000 of them stay under 34,000 bytes.
  EXPECT_EQ(ExpectContent(Read({{"file_path", "short-lines.txt"}})),
            Numbered(1, 2000) + "\n[显示第 1-2000 行，共 5000 行]");

  // Lines of 210 bytes: 7 bytes of number and TAB make 217 per line, so the 64 KiB budget ends at
  // line 301 or so, well before the 2000 asked for.
  const std::string filler(200, 'x');
  box_.Write("w/wide.txt", Lines(1, 5000, filler));
  const std::string got = ExpectContent(Read({{"file_path", "wide.txt"}}));
  EXPECT_LE(got.size(), toolapi::kMaxToolOutputBytes);
  const size_t footer = got.rfind("\n[");
  ASSERT_NE(footer, std::string::npos);
  // Reads the last line number back from the answer: the text after the newline that precedes the
  // footer's begins with the number, padded to six columns. The test thus need not know the exact
  // place of the cut.
  const int last = std::stoi(got.substr(got.rfind("\n", footer - 1) + 1, 6));
  EXPECT_EQ(got.substr(0, footer), Numbered(1, last, filler));
  EXPECT_EQ(got.substr(footer), renderReadRangeFooter(1, last, 2000, 5000, 2000, true));
  // Loose bounds: under 2,000 shows that the budget ended the read, and over 250 that it did not
  // end it far too early.
  EXPECT_GT(last, 250);
  EXPECT_LT(last, 2000);
}

TEST_F(ReadToolTest, AFirstLineBeyondTheBudgetIsCutBetweenCharacters) {
  // 30,000 three-byte characters: the cut point falls inside one unless it steps back.
  std::string wide;
  for (int i = 0; i < 30000; ++i) wide += "中";
  box_.Write("w/wide.txt", "short\n" + wide + "\nafter\n");
  const std::string got = ExpectContent(Read({{"file_path", "wide.txt"}, {"offset", 2}}));
  EXPECT_LE(got.size(), toolapi::kMaxToolOutputBytes);
  const std::string footer = renderReadRangeFooter(2, 2, 3, 3, 2000, true);
  ASSERT_TRUE(got.ends_with(footer)) << got.substr(got.size() - 200);
  EXPECT_NE(footer.find("offset=3, limit=2000"), std::string::npos);
  const std::string shown = got.substr(0, got.size() - footer.size());
  EXPECT_TRUE(shown.starts_with("     2\t中"));
  // Seven bytes are the six columns of the number and its TAB. What remains consists of three-byte
  // characters alone, so a length not divisible by 3 would mean that one was split.
  EXPECT_EQ((shown.size() - 7) % 3, 0u) << "no character is split";
  EXPECT_EQ(shown, base::SanitizeUtf8(shown));
}

TEST_F(ReadToolTest, ALineOverOneMebibyteFails) {
  box_.Write("w/huge.txt", "ok\n" + std::string((1 << 20) + 1, 'x') + "\n");
  box_.Write("w/max.txt", std::string(1 << 20, 'x'));
  EXPECT_NE(ExpectError(Read({{"file_path", "huge.txt"}})).find("第 2 行超过 1048576 字节"), std::string::npos);
  // The limit on a line and the budget for the answer are separate: a line of exactly 1 MiB is
  // accepted, then cut to fit the output.
  const std::string longest = ExpectContent(Read({{"file_path", "max.txt"}}));
  EXPECT_LE(longest.size(), toolapi::kMaxToolOutputBytes);
  EXPECT_TRUE(longest.ends_with(renderReadRangeFooter(1, 1, 1, 1, 2000, true))) << "a line of exactly 1 MiB is read";
}

TEST_F(ReadToolTest, ListsFolders) {
  box_.Write("w/src/main.cpp", "");
  box_.Write("w/src/lib/util.h", "");
  box_.Write("w/README.md", "");
  box_.Folder("w/empty");
  // The link leads to a folder, yet it is listed as "src-link" without a slash and nothing below
  // it appears.
  fs::create_symlink(box_.Path("w/src"), box_.Path("w/src-link"));
  // The expected order is that of the bytes, with a folder's slash included: "README.md" comes
  // before the lower-case names, and "src-link" before "src/" because "-" sorts ahead of "/".
  const std::string want_root = std::string(kFolderNote) +
                                "\n- README.md\n- empty/\n- src-link\n- src/\n- src/lib/\n- src/lib/util.h\n- src/main.cpp";
  EXPECT_EQ(ExpectContent(Read({{"file_path", ""}})), want_root) << "links are not followed";
  EXPECT_EQ(ExpectContent(Read({})), want_root) << "an absent path lists the workspace";
  EXPECT_EQ(ExpectContent(Read({{"file_path", "src"}})),
            std::string(kFolderNote) + "\n- src/lib/\n- src/lib/util.h\n- src/main.cpp");
  EXPECT_EQ(ExpectContent(Read({{"file_path", "empty"}})), std::string(kFolderNote) + "\n目录为空。");
}

TEST_F(ReadToolTest, ListsAtMostTwoHundredEntries) {
  // Counting from 1000 gives every name the same width, so the order of names is the order of
  // numbers and the first 200 entries are f1000 to f1199.
  for (int i = 0; i < 250; ++i) box_.Write("w/many/f" + std::to_string(1000 + i), "");
  const std::string got = ExpectContent(Read({{"file_path", "many"}}));
  std::string want(kFolderNote);
  for (int i = 0; i < 200; ++i) want += "\n- many/f" + std::to_string(1000 + i);
  EXPECT_EQ(got, want + "\n仅显示前 200 项。");
}

TEST_F(ReadToolTest, OutsidePathsAskInDefaultMode) {
  const std::string outside = box_.Write("x", "outside\n");
  const toolapi::PermissionRequiredError request = ExpectPermissionRequest(Read({{"file_path", "../x"}}));
  // The request names the resolved absolute path, not the "../x" that was passed, and a plain file
  // is not asked for recursively.
  EXPECT_EQ(request.Resources, std::vector{FilesystemResource(outside, "read")});
  EXPECT_EQ(request.Justification, "访问当前会话授权项目目录之外的本地路径");

  // The same call with the requested resources granted goes through, which is how an approval
  // takes effect.
  toolapi::Execution approved = box_.Call("read", {{"file_path", "../x"}});
  approved.PermissionGrants = request.Resources;
  EXPECT_EQ(ExpectContent(ReadTool().Execute(ctx_, approved)), "     1\toutside");
  EXPECT_EQ(ExpectContent(Read({{"file_path", "../x"}}, toolapi::kToolPermissionFullAccess)),
            "     1\toutside");

  // An outside folder asks for a recursive read.
  box_.Folder("outside-folder");
  EXPECT_EQ(ExpectPermissionRequest(Read({{"file_path", "../outside-folder"}})).Resources,
            std::vector{FilesystemResource(box_.Path("outside-folder"), "read", true)});
}

// The same file asks for permission when named "../x", as in the test above: a relative path
// returns the sandbox's own error, while an absolute one goes on to the attachment check.
TEST_F(ReadToolTest, WithoutAStoreAnOutsideAbsolutePathIsRefused) {
  const std::string outside = box_.Write("x", "outside\n");
  // The attachment check needs the conversation; without one there is nobody to ask about it.
  EXPECT_EQ(ExpectError(Read({{"file_path", outside}})), "该绝对路径不在授权项目目录内，也不是当前会话明确附带的本地文件");
}

TEST_F(ReadToolTest, ACancelledContextReadsNothing) {
  box_.Write("w/a.txt", "a");
  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  auto got = ReadTool().Execute(ctx, box_.Call("read", {{"file_path", "a.txt"}}));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
}

// A device that never ends would otherwise keep the run's tool batch waiting for ever.
TEST_F(ReadToolTest, AnEndlessReadStopsWithItsContext) {
  auto [ctx, cancel] = base::WithTimeout(base::Context(), std::chrono::milliseconds(50));
  // The footer states the file's total number of lines, so a read goes on counting after its last
  // shown line. This device has no end, and only the 50 ms deadline can stop it. Full access keeps
  // a permission request from answering first.
  auto got = ReadTool().Execute(
      ctx, box_.Call("read", {{"file_path", "/dev/urandom"}}, toolapi::kToolPermissionFullAccess));
  cancel();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kDeadlineExceeded)) << got.error().Text();
}

TEST(ReadPathTest, SameReadPathIsExactOnThisPlatform) {
  // The comparison works on the text alone; neither path has to exist.
  EXPECT_TRUE(sameReadPath("/a/b/../Doc.txt", "/a/Doc.txt"));
  EXPECT_FALSE(sameReadPath("/a/Doc.txt", "/a/doc.txt"));
}

// What the run engine does after a "run" approval: the approved resource joins the run's grants.
TEST(PermissionCoverageTest, ARecursiveReadGrantLetsReadsThroughButNotWrites) {
  Sandbox box;
  const std::string d = box.Folder("d");
  box.Write("d/sub/a.txt", "hello\n");
  // Builds a new execution for each call with a single grant, a recursive read of d, so the tools
  // below differ only in what they ask for.
  const auto granted = [&](std::string_view tool, base::AnyJson arguments) {
    toolapi::Execution execution = box.Call(tool, std::move(arguments));
    execution.PermissionGrants = {FilesystemResource(d, "read", true)};
    return execution;
  };
  const base::Context ctx;

  // The grant satisfies the sandbox at once. Otherwise this absolute path would reach the
  // attachment check and be refused for want of a store.
  EXPECT_EQ(ExpectContent(ReadTool().Execute(ctx, granted("read", {{"file_path", d + "/sub/a.txt"}}))),
            "     1\thello");
  // Entries outside the workspace are listed by absolute path, unlike those inside it.
  EXPECT_EQ(ExpectContent(ReadTool().Execute(ctx, granted("read", {{"file_path", d + "/sub"}}))),
            "这是目录，不是文件。请继续 read 下面的具体文件路径；目录本身不会返回文件内容。\n- " + d +
                "/sub/a.txt");
  // Six bytes are the first two characters of the folder note, at three bytes each. The relative
  // path reaches the same folder, and the grant covers it too.
  EXPECT_EQ(ExpectContent(ReadTool().Execute(ctx, granted("read", {{"file_path", "../d"}}))).substr(0, 6),
            "这是");

  const toolapi::PermissionRequiredError write = ExpectPermissionRequest(
      WriteTool().Execute(ctx, granted("write", {{"file_path", d + "/new.txt"}, {"content", "x"}})));
  // The request asks to write the one new file, not the whole folder, although the read grant
  // covers the folder.
  EXPECT_EQ(write.Resources, std::vector{FilesystemResource(d + "/new.txt", "write")});
  // Nothing may be created while the permission is still being asked for.
  EXPECT_FALSE(fs::exists(d + "/new.txt"));
}

}  // namespace
}  // namespace velmar::tools::files
