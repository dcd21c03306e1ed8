/*
 * Checks Validate and Resolve against real files in a temporary folder that is filled anew for
 * each test. Validate is run over a table of accepted and refused paths, and Resolve over one
 * mixed list whose survivors are compared by path and size.
 */
#include "internal/clipboardfiles/file_references.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::clipboardfiles {
namespace {

class FileReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.File("a.txt")) << "hello";
    // This name differs from a.txt only in letter case, and the content is 6 bytes against 5, so
    // the size tells which of the two was looked up. It needs a file system that keeps letter case
    // apart.
    std::ofstream(dir_.File("A.txt")) << "HELLO!";
    std::filesystem::create_directory(dir_.File("d"));
    std::filesystem::create_symlink(dir_.File("a.txt"), dir_.File("link"));
  }
  std::string root() const { return dir_.path().string(); }
  testsupport::TempDir dir_;
};

TEST_F(FileReferencesTest, ValidateAcceptsOnlyAbsoluteOrdinaryFiles) {
  struct Case {
    std::string path;
    std::string want_path;  // the reference's path, or empty for a refusal
    std::string want_error;
  };
  // Cleaning works on the text alone: "//d/../a.txt" becomes "/a.txt", and "/d/" loses its last
  // slash, so the refusal can name "d". A link keeps its own path, although the lookup follows it.
  const Case cases[] = {
      {root() + "/a.txt", root() + "/a.txt", ""},
      {root() + "//d/../a.txt", root() + "/a.txt", ""},
      {root() + "/link", root() + "/link", ""},
      {"", "", "本地文件必须使用绝对路径"},
      {"   ", "", "本地文件必须使用绝对路径"},
      {"a.txt", "", "本地文件必须使用绝对路径"},
      {"./a.txt", "", "本地文件必须使用绝对路径"},
      {root() + "/gone.txt", "", "本地文件已被移动或删除：gone.txt"},
      {root() + "/a.txt/inside", "", "本地文件已被移动或删除：inside"},
      {root() + "/d", "", "仅支持粘贴普通文件，不支持文件夹：d"},
      {root() + "/d/", "", "仅支持粘贴普通文件，不支持文件夹：d"},
  };
  for (const Case& c : cases) {
    base::Result<FileReference> got = Validate(c.path);
    if (c.want_path.empty()) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().Text(), c.want_error) << c.path;
      EXPECT_EQ(got.error().Kind(), base::ErrorKind::kInvalidArgument);
    } else {
      ASSERT_TRUE(got) << c.path << ": " << got.error().Text();
      EXPECT_EQ(got->Path, c.want_path);
      EXPECT_EQ(got->Type, "local_file");
    }
  }
  EXPECT_EQ(Validate(root() + "/a.txt").value(),
            (FileReference{.Path = root() + "/a.txt", .Name = "a.txt", .SizeBytes = 5}));
}

TEST_F(FileReferencesTest, ResolveKeepsTheFirstOfEachCleanedPathAndDropsTheRest) {
  // Of the seven paths, the folder, the missing file and the relative path are refused, and the
  // last two clean to paths already taken. That leaves A.txt and a.txt, in the order given.
  const std::vector<FileReference> got =
      Resolve({root() + "/A.txt", root() + "/d", root() + "/gone", "rel.txt", root() + "/a.txt",
               root() + "/./A.txt", root() + "//a.txt"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Path, root() + "/A.txt");
  EXPECT_EQ(got[0].SizeBytes, 6);
  EXPECT_EQ(got[1].Path, root() + "/a.txt");
  // The key is made from text only, so the path need not exist.
  EXPECT_EQ(PathKey("/x//y/./Z"), "/x/y/Z");
}

}  // namespace
}  // namespace velmar::clipboardfiles
