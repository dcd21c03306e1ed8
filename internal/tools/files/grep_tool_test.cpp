// The grep tool against the real ripgrep on the search path and against its own walk. This binary
// also runs with a search path that holds no "rg" (the "without_rg." tests): the ripgrep cases then
// skip, and the tool answers through its walk.
#include "internal/tools/files/grep_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "internal/platform/process.h"
#include "internal/toolapi/toolapi_test_util.h"
#include "internal/tools/files/grep_fallback.h"
#include "internal/tools/files/grep_ripgrep.h"
#include "internal/tools/files/ripgrep_program.h"
#include "tests/support/scoped_env.h"

namespace velmar::tools::files {
namespace {

using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::Sandbox;

using Search = std::function<base::Result<std::string>(const base::Context&, const toolapi::Execution&,
                                                       const GrepRequest&)>;

// Pairs a search with the label its failures are printed under, so that one table of cases can run
// through each of them.
struct Searcher {
  const char* name;
  Search run;
};

// Fits the ripgrep search, which takes the program's path as a fourth argument, to the Search
// signature. The path is dereferenced when the lambda runs, so a caller must already know that
// ripgrepPath holds a value, as Searchers and REQUIRE_RIPGREP make sure.
Search Ripgrep() {
  return [](const base::Context& ctx, const toolapi::Execution& execution, const GrepRequest& request) {
    return grepWorkspaceRipgrep(ctx, execution, request, *ripgrepPath());
  };
}

// Both searches when this process has ripgrep, else the walk alone.
std::vector<Searcher> Searchers() {
  std::vector<Searcher> searchers;
  if (ripgrepPath()) searchers.push_back({"ripgrep", Ripgrep()});
  searchers.push_back({"fallback", &grepWorkspaceFallback});
  return searchers;
}

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body, ahead of the first use of ripgrepPath's value.
#define REQUIRE_RIPGREP() \
  if (!ripgrepPath()) GTEST_SKIP() << "no rg on the search path of this run"

// Twenty numbered lines with "the needle here" on line 12.
std::string TwentyLines() {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += (i == 12 ? std::string("the needle here") : "line " + std::to_string(i)) + "\n";
  return text;
}

class GrepToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.Write("w/src/a.txt", TwentyLines());
    // Five hits around one miss, so the expected count of 5 cannot be mistaken for the number of
    // lines, which is 6.
    box_.Write("w/src/b.txt", "hit\nhit\nmiss\nhit\nhit\nhit\n");
    box_.Write("w/docs/two.md", "pair one\npair two\n");
  }

  // Calls a search directly with a finished request; the tool call it passes has no arguments. An
  // error marks the test as failed and yields an empty string, so the caller's comparison still
  // runs.
  std::string Answer(const Searcher& searcher, GrepRequest request) const {
    auto answer = searcher.run({}, box_.Call("grep", {}), request);
    if (!answer) ADD_FAILURE() << searcher.name << ": " << answer.error().Text();
    return answer.value_or("");
  }

  // Goes through GrepTool itself, so that reading the arguments and filling in defaults are tested
  // too, which Answer leaves out.
  base::Result<domain::ToolResult> Grep(base::AnyJson arguments,
                                        std::string_view mode = toolapi::kToolPermissionDefault) const {
    return GrepTool().Execute({}, box_.Call("grep", std::move(arguments), mode));
  }

  Sandbox box_;
};

TEST_F(GrepToolTest, BothSearchesAnswerAlike) {
  // An empty path, glob or output mode in a row stands for the usual value. The loop below fills
  // it in, because these requests do not pass through grepRequestFrom.
  const struct {
    const char* name;
    GrepRequest request;
    std::string want;
  } cases[] = {
      {"a plain match", {.Pattern = "needle"}, "src/a.txt:12: the needle here"},
      {"a single file", {.Pattern = "needle", .Path = "src/a.txt"}, "src/a.txt:12: the needle here"},
      {"cut at the maximum",
       {.Pattern = "hit", .Path = "src/b.txt", .MaxMatches = 2},
       "src/b.txt:1: hit\nsrc/b.txt:2: hit\n\n[结果已截断，最多 2 条]"},
      {"exactly the maximum also carries the notice",
       {.Pattern = "pair", .Path = "docs", .MaxMatches = 2},
       "docs/two.md:1: pair one\ndocs/two.md:2: pair two\n\n[结果已截断，最多 2 条]"},
      {"files with matches", {.Pattern = "needle", .OutputMode = "files_with_matches"}, "src/a.txt"},
      {"count", {.Pattern = "hit", .OutputMode = "count"}, "src/b.txt:5"},
      {"file glob", {.Pattern = "pair", .FileGlob = "*.md", .OutputMode = "files_with_matches"}, "docs/two.md"},
      {"file glob that matches nothing", {.Pattern = "needle", .FileGlob = "*.md"}, "未找到匹配内容。"},
      {"no match", {.Pattern = "absent-word"}, "未找到匹配内容。"},
      {"a missing path", {.Pattern = "x", .Path = "x"}, "错误：搜索路径不存在: x"},
  };
  for (const Searcher& searcher : Searchers()) {
    for (const auto& c : cases) {
      // A copy, since the table is const and the same row is used again for the next searcher.
      GrepRequest request = c.request;
      if (request.Path.empty()) request.Path = ".";
      if (request.FileGlob.empty()) request.FileGlob = "*";
      if (request.OutputMode.empty()) request.OutputMode = "content";
      EXPECT_EQ(Answer(searcher, request), c.want) << searcher.name << ": " << c.name;
    }
  }
}

TEST_F(GrepToolTest, FallbackShowsContextAroundEachMatch) {
  const GrepRequest request{.Pattern = "needle", .Path = ".", .FileGlob = "*", .OutputMode = "content", .ContextLines = 2};
  EXPECT_EQ(Answer({"fallback", &grepWorkspaceFallback}, request),
            "src/a.txt-10-14:\n   10:line 10\n   11:line 11\n  >12:the needle here\n   13:line 13\n   14:line 14");
  // A match on the first line has nothing before it, so the span is cut to 1-2 instead of starting
  // at 0.
  const GrepRequest edge{.Pattern = "line 1$", .Path = "src/a.txt", .FileGlob = "*", .OutputMode = "content",
                         .ContextLines = 1};
  EXPECT_EQ(Answer({"fallback", &grepWorkspaceFallback}, edge), "src/a.txt-1-2:\n  >1:line 1\n   2:line 2");
}

TEST_F(GrepToolTest, FallbackRefusesBadExpressionsAsContent) {
  const GrepRequest bad{.Pattern = "(", .Path = ".", .FileGlob = "*", .OutputMode = "content"};
  EXPECT_EQ(Answer({"fallback", &grepWorkspaceFallback}, bad), "错误：无效正则: missing ): (");
  // The byte 0xFF never occurs in valid UTF-8. Answer would record a failure if the search
  // returned an error, so both checks also prove that the refusal comes as content.
  const GrepRequest bad_glob{.Pattern = "x", .Path = ".", .FileGlob = "\xff", .OutputMode = "content"};
  EXPECT_TRUE(Answer({"fallback", &grepWorkspaceFallback}, bad_glob).starts_with("错误：无效文件 glob: "));
}

TEST_F(GrepToolTest, RipgrepShowsContextLinesAsItPrintsThem) {
  REQUIRE_RIPGREP();
  // With context lines, ":" encloses the number of a match and "-" that of a neighbour, with no
  // space before the text; the plain form has one, as in "src/a.txt:12: the needle here".
  const GrepRequest request{.Pattern = "needle", .Path = "src/a.txt", .FileGlob = "*", .OutputMode = "content",
                            .ContextLines = 1};
  EXPECT_EQ(Answer({"ripgrep", Ripgrep()}, request),
            "src/a.txt-11-line 11\nsrc/a.txt:12:the needle here\nsrc/a.txt-13-line 13");
}

// A folder nested past PATH_MAX makes ripgrep report "File name too long" and exit 2, even as root,
// after it has printed the match it found first.
TEST_F(GrepToolTest, RipgrepFailingAfterMatchesReportsItsErrorAlone) {
  REQUIRE_RIPGREP();
  // ripgrep's message is longer than its capture keeps, so it spills: into the test's folder.
  testsupport::ScopedEnvVar tmpdir("TMPDIR", box_.Path("").c_str());
  const std::string deep = box_.Folder("w/deep");
  // Removed by rm, which unlike the test folder's clean-up can go deeper than PATH_MAX.
  struct RemoveTree {
    std::string path;
    // Runs however the test ends, also when an ASSERT returns early, and before the fixture's box_
    // is destroyed, so the deep tree is already gone by then.
    ~RemoveTree() { (void)platform::RunProcess({}, {.program = "rm", .args = {"-rf", path}}); }
  } remove_tree{deep};
  // The tree is built through descriptors, one level at a time, because its full path could not be
  // passed to a system call: 25 names of 200 letters exceed 5,000 bytes, and PATH_MAX on Linux is
  // 4,096.
  int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string level(200, 'd');
  for (int i = 0; i < 25 && fd >= 0; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    // The child is opened before its parent is closed, since openat needs the parent's descriptor.
    // If it fails, fd becomes -1, which ends the loop and trips the check after it.
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);

  const std::string answer = Answer({"ripgrep", Ripgrep()}, {.Pattern = "needle", .Path = ".", .FileGlob = "*",
                                                             .OutputMode = "content"});
  EXPECT_TRUE(answer.starts_with("错误：ripgrep 搜索失败: ")) << answer.substr(0, 300);
  EXPECT_NE(answer.find("File name too long"), std::string::npos) << answer.substr(0, 300);
  EXPECT_EQ(answer.find("src/a.txt:12"), std::string::npos) << "the matches read before are dropped";
}

TEST_F(GrepToolTest, RipgrepOutputIsBounded) {
  REQUIRE_RIPGREP();
  // 2 << 20 is 2 MiB of filler, so the single matching line is longer than the 1 MiB accepted for
  // one line of output.
  box_.Write("w/long/line.txt", "needle " + std::string(2 << 20, 'x') + "\n");
  const GrepRequest one_line{.Pattern = "needle", .Path = "long", .FileGlob = "*", .OutputMode = "content"};
  // Called directly, not through Answer, which would count the expected error as a failure.
  auto too_long = grepWorkspaceRipgrep({}, box_.Call("grep", {}), one_line, *ripgrepPath());
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().Text(), "读取 ripgrep 输出失败: 输出行超过 1 MiB");

  std::string wide;
  // Each line is 1,007 bytes without its newline, so 150 of them come to about 151,000 bytes, well
  // over the 65,536 kept. At the same time 150 matches stay below the default maximum of 200, so
  // only the cut by size can apply.
  for (int i = 0; i < 150; ++i) wide += "needle " + std::string(1000, 'y') + "\n";
  box_.Write("w/wide/lines.txt", wide);
  const GrepRequest many{.Pattern = "needle", .Path = "wide", .FileGlob = "*", .OutputMode = "content"};
  const std::string answer = Answer({"ripgrep", Ripgrep()}, many);
  EXPECT_NE(answer.find("[输出已截断，原始大小 "), std::string::npos) << "stopped past 65,536 bytes";
  EXPECT_EQ(answer.find("[结果已截断"), std::string::npos) << "the maximum was not reached";
}

TEST_F(GrepToolTest, TheToolChecksItsRequestFirst) {
  EXPECT_EQ(ExpectContent(Grep({{"pattern", "needle"}, {"output_mode", "Content"}})),
            "错误：output_mode 必须是 content、files_with_matches 或 count。");
  EXPECT_EQ(ExpectError(Grep({{"pattern", ""}})), "pattern is required");
  EXPECT_EQ(ExpectContent(Grep({{"pattern", "needle"}, {"path", "  "}, {"output_mode", " "}, {"max_matches", 0}})),
            "src/a.txt:12: the needle here")
      << "blank arguments take their defaults";
  base::Context background;
  auto [ctx, cancel] = base::WithCancel(background);
  cancel();
  // The context has ended before the call, so Execute returns at its first check and the request
  // is not even read.
  EXPECT_EQ(ExpectError(GrepTool().Execute(ctx, box_.Call("grep", {{"pattern", "x"}}))), "context canceled");
}

TEST_F(GrepToolTest, OutsideTheWorkspaceAsksOnceForTheRun) {
  box_.Write("outside/sub/notes.txt", "the needle outside\n");
  // A search goes down into subfolders, so the request names the start folder itself with the
  // recursive flag set.
  const toolapi::PermissionRequiredError request =
      ExpectPermissionRequest(Grep({{"pattern", "needle"}, {"path", "../outside"}}));
  EXPECT_EQ(request.Resources, (std::vector{FilesystemResource(box_.Path("outside"), "read", true)}));

  // The recursive grant for "outside" also covers a search that starts in "outside/sub". Matches
  // there are shown with their absolute path, as they lie outside the workspace.
  toolapi::Execution below = box_.Call("grep", {{"pattern", "needle"}, {"path", box_.Path("outside/sub")}});
  below.PermissionGrants = request.Resources;
  EXPECT_EQ(ExpectContent(GrepTool().Execute({}, below)), box_.Path("outside/sub/notes.txt") + ":1: the needle outside");
}

TEST(RipgrepProgramTest, NoRipgrepIsCarriedForLinux) {
#if defined(__x86_64__)
  // The expected text names amd64, so this part is built for x86-64 alone; the comparison after it
  // holds on any architecture.
  auto extracted = extractEmbeddedRipgrep();
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().Text(), "embedded ripgrep is not available for linux/amd64");
#endif
  // With nothing embedded, ripgrep can come only from the search path, so both lookups must agree,
  // in the run that has rg and in the one that has not.
  EXPECT_EQ(ripgrepPath().has_value(), platform::LookPath("rg").has_value());
}

}  // namespace
}  // namespace velmar::tools::files
