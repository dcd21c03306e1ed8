/*
 * Runs the resolver on a real temporary folder that holds a folder, a file and a link to the
 * folder. One table drives the cases, and ok decides whether want is compared with the path or
 * with the error text.
 */
#include "internal/api/office_workspace_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/platform/working_folder.h"
#include "tests/support/temp_dir.h"

namespace velmar::api {
namespace {

TEST(ResolveOfficeWorkspacePathTest, AcceptsOnlyExistingFolders) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.File("office"));
  std::ofstream(dir.File("notes.txt")) << "x";
  std::filesystem::create_directory_symlink(dir.File("office"), dir.File("link"));
  const std::string root = dir.path().string();
  const std::string cwd = platform::WorkingFolder().value();

  struct Case {
    std::string path;
    std::string want;  // the resolved path, or the error's text
    bool ok;
  };
  // The first two cases cover trimming and cleaning. The link case expects the link's own path,
  // not its target's.
  const Case cases[] = {
      {"  " + root + "/office  ", root + "/office", true},
      {root + "//office/./", root + "/office", true},
      {root + "/link", root + "/link", true},
      {".", cwd, true},
      {"", "请选择董事长办公室的工作路径", false},
      {" \t ", "请选择董事长办公室的工作路径", false},
      {root + "/missing", "工作路径不存在或无法访问", false},
      {root + "/notes.txt", "工作路径必须是文件夹", false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = resolveOfficeWorkspacePath(c.path);
    // Stops the test on a mismatch, since the lines below read the value or the error according to
    // ok.
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.path;
    } else {
      EXPECT_EQ(got.error().Text(), c.want) << c.path;
      EXPECT_EQ(got.error().Kind(), base::ErrorKind::kInvalidArgument);
    }
  }
}

}  // namespace
}  // namespace velmar::api
