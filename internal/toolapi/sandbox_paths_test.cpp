/*
 * Builds files, folders and symbolic links in a Sandbox and checks where a path leads and whether
 * it is let through. The earlier tests cover canonicalisation and the strict check, which know
 * nothing of modes or grants. The later ones pass an Execution, whose mode, roots and grants
 * decide between a path, a permission request and a plain error. The closing test is lexical and
 * touches no disk. Expected paths are put together from the Sandbox's own, so those must already
 * be canonical for the comparisons to hold.
 */
#include "internal/toolapi/sandbox_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::toolapi {
namespace {

namespace fs = std::filesystem;
using testing::FilesystemResource;
using testing::Sandbox;

constexpr std::string_view kOutside = "路径不在当前会话授权的项目目录内";

TEST(SandboxPathsTest, ResolvesToolPathsAgainstTheWorkspace) {
  Sandbox box;
  const std::string w = box.Workspace();
  box.Write("w/a.txt", "a");
  box.Folder("outside");
  // By its text "link/x.txt" lies inside the workspace; only resolving the link shows that it
  // leads to outside/x.txt.
  fs::create_symlink(box.Path("outside"), w + "/link");
  // A real folder whose name merely starts with two dots, so a check for a bare ".." prefix would
  // wrongly refuse it.
  box.Folder("w/..foo");

  // The padded " a.txt\t" shows that a path is trimmed before it is joined. "new/deeper/file.txt"
  // has no existing folder below the workspace, so it resolves through the workspace itself with
  // the missing part appended.
  const struct {
    std::string path;
    std::string want;  // empty: outside
  } cases[] = {
      {"a.txt", w + "/a.txt"},
      {"./a.txt", w + "/a.txt"},
      {w + "/a.txt", w + "/a.txt"},
      {" a.txt\t", w + "/a.txt"},
      {"", w},
      {".", w},
      {"new/deeper/file.txt", w + "/new/deeper/file.txt"},
      {"..foo/x.txt", w + "/..foo/x.txt"},
      {"..foo", w + "/..foo"},
      {"sub/../a.txt", w + "/a.txt"},
      {"../x", ""},
      {"..", ""},
      {"link/x.txt", ""},
      {"link", ""},
      {box.Path("outside/x.txt"), ""},
      {"/", ""},
  };
  for (const auto& c : cases) {
    auto got = resolveWorkspacePath(w, {}, c.path);
    if (c.want.empty()) {
      // The streamed text is evaluated only when the assertion fails, which is when got holds a
      // value, so reading *got here is sound.
      ASSERT_FALSE(got) << '"' << c.path << "\" gave " << *got;
      EXPECT_EQ(got.error().Text(), kOutside) << c.path;
    } else {
      ASSERT_TRUE(got) << '"' << c.path << "\": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.path;
    }
  }
}

TEST(SandboxPathsTest, FurtherRootsAuthoriseAbsolutePathsOnly) {
  Sandbox box;
  const std::string w = box.Workspace();
  const std::string r = box.Folder("r");
  // A second name for the workspace, which counts as a repeat only once the link has been
  // resolved.
  fs::create_symlink(w, box.Path("w-again"));

  auto in_root = resolveWorkspacePath(w, {r}, r + "/notes/b.txt");
  ASSERT_TRUE(in_root) << in_root.error().Text();
  EXPECT_EQ(*in_root, r + "/notes/b.txt");

  auto relative = resolveWorkspacePath(w, {r}, "b.txt");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, w + "/b.txt") << "a relative path means the workspace folder, never a further root";

  // The five further entries shrink to one: r stays, r with a trailing slash cleans to r, w-again
  // resolves to w, and the two blank ones are dropped.
  auto roots = canonicalWorkspaceRoots(" " + w + " ", {r, "", r + "/", box.Path("w-again"), "  "});
  ASSERT_TRUE(roots) << roots.error().Text();
  EXPECT_EQ(*roots, (std::vector<std::string>{w, r})) << "blank entries skipped, repeats once";
}

TEST(SandboxPathsTest, ABrokenRootFailsTheWholeCall) {
  Sandbox box;
  const std::string w = box.Workspace();
  const std::string file = box.Write("file.txt", "x");
  const std::string gone = box.Path("gone");

  // Each fault, a file or a missing folder, is tried both as the workspace and as a further root,
  // and must read the same in either place.
  const struct {
    std::string workspace;
    std::vector<std::string> further;
    std::string want;
  } cases[] = {
      {file, {}, "授权项目路径不是目录"},
      {w, {file}, "授权项目路径不是目录"},
      {gone, {}, "解析授权项目目录失败: lstat " + gone + ": no such file or directory"},
      {w, {gone}, "解析授权项目目录失败: lstat " + gone + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto roots = canonicalWorkspaceRoots(c.workspace, c.further);
    ASSERT_FALSE(roots) << c.want;
    EXPECT_EQ(roots.error().Text(), c.want);
  }

  auto blank = canonicalWorkspaceRoots("  ", {});
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, std::vector<std::string>{fs::current_path().string()})
      << "a blank workspace is the current folder";
}

// Nothing may be created through a dangling link as if it were inside: the link counts as where it
// leads.
TEST(SandboxPathsTest, ADanglingLinkCountsAsWhereItLeads) {
  Sandbox box;
  const std::string w = box.Workspace();
  box.Folder("outside");
  // The folder outside exists but new.txt does not, so writing through this link would create a
  // file beyond the workspace.
  fs::create_symlink(box.Path("outside/new.txt"), w + "/dangling");
  // A relative link text is taken from the folder that holds the link, so this one leads from w up
  // to its sibling outside.
  fs::create_symlink("../outside/missing", w + "/relative-dangling");

  auto target = canonicalWorkspaceTarget(w + "/dangling");
  ASSERT_TRUE(target) << target.error().Text();
  EXPECT_EQ(*target, box.Path("outside/new.txt"));
  auto below = canonicalWorkspaceTarget(w + "/relative-dangling/deeper/x.txt");
  ASSERT_TRUE(below) << below.error().Text();
  EXPECT_EQ(*below, box.Path("outside/missing/deeper/x.txt"));

  // A relative dangling link below a linked folder climbs out of the real folder.
  box.Folder("elsewhere/deep");
  fs::create_symlink(box.Path("elsewhere/deep"), w + "/alias");
  // Seen from the real folder elsewhere/deep, "../escape.txt" is elsewhere/escape.txt. Taken from
  // the path as written, w/alias, it would give w/escape.txt and pass as inside the workspace.
  fs::create_symlink("../escape.txt", box.Path("elsewhere/deep/up"));
  auto through_alias = canonicalWorkspaceTarget(w + "/alias/up");
  ASSERT_TRUE(through_alias) << through_alias.error().Text();
  EXPECT_EQ(*through_alias, box.Path("elsewhere/escape.txt"));

  auto strict = resolveWorkspacePath(w, {}, "dangling");
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().Text(), kOutside);

  // The two links point at each other, so following them must end in an error instead of running
  // forever.
  fs::create_symlink(w + "/loop-b", w + "/loop-a");
  fs::create_symlink(w + "/loop-a", w + "/loop-b");
  auto loop = canonicalWorkspaceTarget(w + "/loop-a");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().Text().find("too many levels of symbolic links"), std::string::npos)
      << loop.error().Text();
}

TEST(SandboxPathsTest, APathThroughAFileIsAnError) {
  Sandbox box;
  const std::string file = box.Write("w/file.txt", "x");
  // Going through a regular file is not the same as absence: falling back to the existing ancestor
  // here would accept a path that can never be created.
  auto got = canonicalWorkspaceTarget(file + "/below");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "lstat " + file + "/below: not a directory");
}

TEST(SandboxPathsTest, OutsidePathsInDefaultModeNeedAGrant) {
  Sandbox box;
  const std::string outside = box.Path("x");

  Execution read = box.Call("read", {});
  // The relative "../x" is asked for, yet the request must name the canonical path, because grants
  // are compared with that.
  auto asked = resolveExecutionPath("../x", read);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().Text(), "当前操作需要访问工作区边界外的资源");
  std::optional<PermissionRequiredError> request = RequiredPermissions(asked.error());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Justification, "访问当前会话授权项目目录之外的本地路径");
  EXPECT_EQ(request->Resources, std::vector{FilesystemResource(outside, "read")});

  auto edit = resolveExecutionPathForAccesses(outside, false, {"read", "write"}, read);
  ASSERT_FALSE(edit);
  EXPECT_EQ(RequiredPermissions(edit.error())->Resources,
            (std::vector{FilesystemResource(outside, "read"), FilesystemResource(outside, "write")}))
      << "one request for both accesses";

  // The same execution now carries the read grant, so the calls above had to run first to see it
  // without any.
  read.PermissionGrants = {FilesystemResource(outside, "read")};
  auto granted = resolveExecutionPath("../x", read);
  ASSERT_TRUE(granted) << granted.error().Text();
  EXPECT_EQ(*granted, outside);
  auto half = resolveExecutionPathForAccesses(outside, false, {"read", "write"}, read);
  ASSERT_FALSE(half);
  EXPECT_EQ(RequiredPermissions(half.error())->Resources, std::vector{FilesystemResource(outside, "write")})
      << "only the access not yet granted is asked for";

  // Only "default" tests the roots; an empty mode counts as another mode and needs no grant.
  for (const char* mode : {"full_access", ""}) {
    auto full = resolveExecutionPath("../x", box.Call("read", {}, mode));
    ASSERT_TRUE(full) << full.error().Text();
    EXPECT_EQ(*full, outside);
  }
}

TEST(SandboxPathsTest, ABrokenFurtherRootSendsEveryPathToApproval) {
  Sandbox box;
  Execution execution = box.Call("read", {});
  execution.WorkspaceRoots = {box.Path("deleted")};
  // The path a.txt is inside the workspace, but with one root missing the roots as a whole cannot
  // be established, so even this path must be asked for.
  auto inside = resolveExecutionPath("a.txt", execution);
  ASSERT_FALSE(inside);
  EXPECT_EQ(RequiredPermissions(inside.error())->Resources,
            std::vector{FilesystemResource(box.InWorkspace("a.txt"), "read")});
}

TEST(SandboxPathsTest, ABrokenWorkspaceFailsInEveryMode) {
  Sandbox box;
  // The file exists and its path is absolute, so the only thing that can fail below is the
  // workspace folder.
  const std::string elsewhere = box.Write("elsewhere.txt", "x");
  for (const char* mode : {"default", "full_access"}) {
    Execution execution = box.Call("read", {}, mode);
    execution.WorkspacePath = box.Path("deleted");
    auto got = resolveExecutionPath(elsewhere, execution);
    ASSERT_FALSE(got) << mode;
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // system's cause open.
    EXPECT_EQ(got.error().Text().rfind("解析授权项目目录失败: ", 0), 0u) << got.error().Text();
    // The user is not asked, since the error carries no permission request.
    EXPECT_FALSE(RequiredPermissions(got.error()));
  }
}

TEST(SandboxPathsTest, WithinRootIsLexical) {
  // "/wx" shares its first characters with "/w" but is a sibling, which a plain string prefix test
  // would miss. From ".." to "x" no path can be formed, because the name of the folder to descend
  // into again is unknown.
  const struct {
    const char* root;
    const char* target;
    std::optional<std::string> rel;
    bool within;
  } cases[] = {
      {"/w", "/w", ".", true},           {"/w", "/w/a/b", "a/b", true},
      {"/w", "/w/..foo", "..foo", true}, {"/w", "/wx", "../wx", false},
      {"/w", "/", "..", false},          {"/w/a", "/w/b/c", "../b/c", false},
      {"/", "/etc", "etc", true},        {"/w", "relative", std::nullopt, false},
      {"a/b", "a/c", "../c", false},     {"..", "x", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lexicalRelativePath(c.root, c.target), c.rel) << c.root << " -> " << c.target;
    EXPECT_EQ(pathWithinRoot(c.root, c.target), c.within) << c.root << " -> " << c.target;
  }
}

}  // namespace
}  // namespace velmar::toolapi
