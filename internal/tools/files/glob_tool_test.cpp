/*
 * Runs the glob tool on a small tree of files, folders and links and compares whole answers, so
 * matching, order and display are checked together. The fixture gives the entries that the answers
 * list fixed modification times, on which the expected order rests. The Glob helper turns a
 * pattern, a path and a permission mode into a call; tests that need their own context or grants
 * build the call from box_ themselves.
 */
#include "internal/tools/files/glob_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::tools::files {
namespace {

namespace fs = std::filesystem;
using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::Sandbox;

// Sets the modification time of path (not following a link) to t seconds after the epoch.
void SetTime(const std::string& path, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class GlobToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const struct {
      const char* name;
      time_t time;
    } files[] = {{"w/intro.md", 300}, {"w/docs/intro.md", 200}, {"w/[ab].md", 100}, {"w/a.md", 100},
                 {"w/b.md", 100},     {"w/.git/HEAD", 100},     {"outside/notes.md", 100}};
    for (const auto& f : files) SetTime(box_.Write(f.name, "x"), f.time);
    fs::create_symlink(box_.Path("outside/notes.md"), box_.InWorkspace("link.md"));
    fs::create_directory_symlink(box_.InWorkspace("docs"), box_.InWorkspace("linkdir"));
    // Done last because adding an entry to a folder renews the folder's own time: docs and .git
    // would otherwise carry the time of the run. With 50 they sort behind the files, whose times
    // start at 100.
    for (const char* name : {"docs", ".git", "link.md", "linkdir"}) SetTime(box_.InWorkspace(name), 50);
  }

  base::Result<domain::ToolResult> Glob(std::string pattern, std::string path = "",
                                        std::string_view mode = toolapi::kToolPermissionDefault) const {
    base::AnyJson arguments = {{"pattern", std::move(pattern)}};
    // An empty path is left out of the arguments, while a blank one such as "  " is sent as it is.
    if (!path.empty()) arguments["path"] = std::move(path);
    return GlobTool().Execute({}, box_.Call("glob", arguments, mode));
  }

  Sandbox box_;
};

TEST_F(GlobToolTest, MatchesWholeRelativePathsNewestFirst) {
  const struct {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"**/*.md", "docs/intro.md"},
      {"*.md", "intro.md\n[ab].md\na.md\nb.md\nlink.md"},
      {"[ab].md", "[ab].md"},
      {"doc*", "docs/"},
      {"link*", "link.md\nlinkdir"},  // links are listed as themselves, never followed
      {"**/HEAD", ".git/HEAD"},
      {R"(docs\intro.md)", "docs/intro.md"},
      {"nothing*", "未找到匹配。"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectContent(Glob(c.pattern)), c.want) << c.pattern;
}

TEST_F(GlobToolTest, SearchesBelowTheGivenFolderShowingWorkspacePaths) {
  EXPECT_EQ(ExpectContent(Glob("*.md", "docs")), "docs/intro.md");
  EXPECT_EQ(ExpectContent(Glob("*.md", "  ")), ExpectContent(Glob("*.md"))) << "a blank path is the workspace";
}

TEST_F(GlobToolTest, RefusalsAreErrors) {
  EXPECT_EQ(ExpectError(Glob(" \t")), "pattern is required");
  EXPECT_EQ(ExpectError(Glob("*", "intro.md")), "搜索路径不是目录: intro.md");
  EXPECT_EQ(ExpectError(Glob("*", "missing")), "stat " + box_.InWorkspace("missing") + ": no such file or directory");
  base::Context canceled;
  auto [ctx, cancel] = base::WithCancel(canceled);
  // Canceled before Execute, so the outcome does not depend on timing.
  cancel();
  EXPECT_EQ(ExpectError(GlobTool().Execute(ctx, box_.Call("glob", {{"pattern", "*"}}))), "context canceled");
}

TEST_F(GlobToolTest, OutsideTheWorkspaceNeedsARecursiveRead) {
  const toolapi::PermissionRequiredError request = ExpectPermissionRequest(Glob("*.md", "../outside"));
  EXPECT_EQ(request.Resources, (std::vector{FilesystemResource(box_.Path("outside"), "read", true)}));

  // The resources just asked for are handed back as the grant, so asking for one resource and
  // checking another would fail here.
  toolapi::Execution granted = box_.Call("glob", {{"pattern", "*.md"}, {"path", box_.Path("outside")}});
  granted.PermissionGrants = request.Resources;
  EXPECT_EQ(ExpectContent(GlobTool().Execute({}, granted)), box_.Path("outside/notes.md"));
  EXPECT_EQ(ExpectContent(Glob("*.md", "../outside", toolapi::kToolPermissionFullAccess)),
            box_.Path("outside/notes.md"));
}

}  // namespace
}  // namespace velmar::tools::files
