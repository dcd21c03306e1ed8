#include "internal/projectview/project_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::projectview {
namespace {

using testsupport::TempDir;

TEST(CleanWorkspacePath, AcceptsOnlyAnExistingFolderAsACleanAbsolutePath) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "ws");
  { std::ofstream(dir.File("file.txt")) << "x"; }
  const std::string ws = dir.File("ws");

  EXPECT_EQ(cleanWorkspacePath("  " + ws + "/./sub/../  ").value_or("?"), ws);
  EXPECT_EQ(cleanWorkspacePath("").error().Text(), "workspace_path is required");
  EXPECT_EQ(cleanWorkspacePath(" \t").error().Text(), "workspace_path is required");
  EXPECT_EQ(cleanWorkspacePath(dir.File("file.txt")).error().Text(), "workspace_path must be a directory");
  EXPECT_EQ(cleanWorkspacePath(dir.File("gone")).error().Text(),
            "stat " + dir.File("gone") + ": no such file or directory");

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto relative = cleanWorkspacePath("ws");
  std::filesystem::current_path(before);
  EXPECT_EQ(relative.value_or("?"), std::filesystem::canonical(dir.path()).string() + "/ws");
}

TEST(SafeWorkspacePath, KeepsPathsInsideByLexicalRules) {
  struct Case {
    const char* path;
    const char* rel;  // nullptr: refused
  };
  const Case cases[] = {
      {"", "."},         {" . ", "."},      {"a/../b", "b"},         {"src//app.js/", "src/app.js"},
      {"../x", nullptr}, {"..", nullptr},   {"a/../../x", nullptr},  {"/etc/passwd", nullptr},
      {"..x", "..x"},    {"a/..", "."},
  };
  for (const Case& c : cases) {
    auto target = safeWorkspacePath("/ws", c.path);
    if (c.rel == nullptr) {
      ASSERT_FALSE(target) << c.path;
      EXPECT_EQ(target.error().Text(), "path must stay inside workspace");
    } else {
      ASSERT_TRUE(target) << c.path;
      EXPECT_EQ(target->Rel, c.rel);
      EXPECT_EQ(target->Abs, std::string(c.rel) == "." ? "/ws" : "/ws/" + std::string(c.rel));
    }
  }
}

TEST(PathWithin, ComparesWholeElements) {
  EXPECT_TRUE(pathWithin("/ws", "/ws"));
  EXPECT_TRUE(pathWithin("/ws", "/ws/a"));
  EXPECT_FALSE(pathWithin("/ws", "/ws2"));
  EXPECT_FALSE(pathWithin("/ws", "/w"));
  EXPECT_TRUE(pathWithin("/", "/anything"));
}

TEST(CheckResolvedInsideWorkspace, LinksAreFollowedBeforeDeciding) {
  TempDir dir;
  const std::filesystem::path ws = dir.path() / "ws";
  std::filesystem::create_directories(ws / "inner");
  std::filesystem::create_directory(dir.path() / "outside");
  std::filesystem::create_directory(dir.path() / "ws2");
  std::filesystem::create_directory_symlink("../outside", ws / "out");
  std::filesystem::create_directory_symlink("../ws2", ws / "sibling");
  std::filesystem::create_directory_symlink("inner", ws / "in");
  std::filesystem::create_symlink("../outside/missing", ws / "dangling");
  const std::string root = ws.string();

  struct Case {
    const char* rel;
    LastLink last;
    bool inside;
  };
  const Case cases[] = {
      {"inner/new.txt", LastLink::kFollow, true},    // not there yet: its folder decides
      {"in/a/b/new.txt", LastLink::kFollow, true},   // a link that stays inside
      {"out", LastLink::kFollow, false},
      {"out/new.txt", LastLink::kFollow, false},     // through a link that leads out
      {"out", LastLink::kKeep, true},                // the link itself lies inside
      {"out/x", LastLink::kKeep, false},
      {"sibling/x", LastLink::kFollow, false},       // /ws2 is not inside /ws
      {"dangling", LastLink::kKeep, true},
      {"dangling", LastLink::kFollow, true},         // its use finds it taken or missing
      {"dangling/new.txt", LastLink::kFollow, false},  // where it leads is unknown
      {".", LastLink::kKeep, true},
  };
  for (const Case& c : cases) {
    const std::string target = std::string(c.rel) == "." ? root : root + "/" + c.rel;
    EXPECT_EQ(checkResolvedInsideWorkspace(root, target, c.last).has_value(), c.inside) << c.rel;
  }

  // A workspace reached through a link of its own is judged by where it really is.
  std::filesystem::create_directory_symlink(ws, dir.path() / "ws-link");
  EXPECT_TRUE(checkResolvedInsideWorkspace(dir.File("ws-link"), dir.File("ws-link") + "/inner/x", LastLink::kFollow));
}

}  // namespace
}  // namespace velmar::projectview
