#include "internal/projectview/terminal_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::projectview {
namespace {

using testsupport::TempDir;

TEST(RelativeWorkspacePath, LexicallyInsideOnly) {
  struct Case {
    const char* folder;
    const char* rel;  // nullptr: refused as outside
  };
  const Case cases[] = {
      {"/ws", "."},   {"/ws/", "."},     {"/ws/a/../b", "b"},       {"/ws//a/b/", "a/b"}, {"/ws/..", nullptr},
      {"/", nullptr}, {"/ws2", nullptr}, {"/ws/../ws2/x", nullptr}, {"/ws/..x", "..x"},
  };
  for (const Case& c : cases) {
    auto rel = relativeWorkspacePath("/ws", c.folder);
    if (c.rel == nullptr) {
      ASSERT_FALSE(rel) << c.folder;
      EXPECT_EQ(rel.error().Text(), "cwd must stay inside workspace");
    } else {
      EXPECT_EQ(rel.value_or("?"), c.rel) << c.folder;
    }
  }
  EXPECT_EQ(relativeWorkspacePath("/", "/etc/x").value_or("?"), "etc/x");
  EXPECT_EQ(relativeWorkspacePath("/ws", "").error().Text(), "Rel: can't make  relative to /ws");
}

TEST(TerminalWorkingDirectory, FoldersInsideTheWorkspaceWithLinksResolved) {
  TempDir dir;
  const std::filesystem::path ws = dir.path() / "ws";
  std::filesystem::create_directories(ws / "sub" / "deep");
  std::filesystem::create_directory(dir.path() / "outside");
  std::filesystem::create_directory_symlink("../outside", ws / "out");
  std::filesystem::create_directory_symlink("sub", ws / "in");
  { std::ofstream(ws / "file.txt") << "x"; }
  const std::string root = ws.string();

  struct Case {
    std::string cwd;
    std::string abs;  // "" when refused
    std::string rel_or_error;
  };
  const Case cases[] = {
      {"", root, "."},
      {" . ", root, "."},
      {"sub/deep/..", root + "/sub", "sub"},
      {"in", root + "/in", "in"},  // a link that stays inside keeps its name
      {root + "/sub/", root + "/sub", "sub"},
      {root + "/not-yet", root + "/not-yet", "not-yet"},  // an absolute folder need not exist
      {"../x", "", "path must stay inside workspace"},
      {"out", "", "path must stay inside workspace"},
      {root + "/out", "", "cwd must stay inside workspace"},
      {root + "/out/new", "", "cwd must stay inside workspace"},
      {dir.File("outside"), "", "cwd must stay inside workspace"},
      {"file.txt", "", "cwd must be a directory"},
      {"gone", "", "stat " + root + "/gone: no such file or directory"},
  };
  for (const Case& c : cases) {
    auto target = terminalWorkingDirectory(root, c.cwd);
    if (c.abs.empty()) {
      ASSERT_FALSE(target) << c.cwd;
      EXPECT_EQ(target.error().Text(), c.rel_or_error) << c.cwd;
    } else {
      ASSERT_TRUE(target) << c.cwd << ": " << target.error().Text();
      EXPECT_EQ(target->Abs, c.abs) << c.cwd;
      EXPECT_EQ(target->Rel, c.rel_or_error) << c.cwd;
    }
  }
}

}  // namespace
}  // namespace velmar::projectview
