/*
 * Checks the embedded tree at two levels. A small hand-made tree from Tree() pins lookup, listing
 * order, error kinds and sharing between copies, while the BundledTest cases compare the program's
 * own tree with the source folder on disk and check the raw table. The disk comparison needs
 * VELMAR_RESOURCES_SOURCE_DIR to name that folder.
 */
#include "internal/resources/embedded_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmar::resources {
namespace {

// The pairs are given out of order and the folders are only implied by file paths, so the tests
// see both the sorting and the derived folders.
EmbeddedFS Tree() {
  return EmbeddedFS::FromFiles({
      {"b/z.md", "z"},
      {"b/a.md", "a"},
      {"b/sub/deep/x.txt", "x"},
      {"b/sub/y.md", "y"},
      {"top.json", "{}"},
  });
}

TEST(EmbeddedFSTest, ReadsFilesAndListsFoldersInByteOrder) {
  const EmbeddedFS fs = Tree();
  EXPECT_EQ(*fs.ReadFile("b/a.md"), "a");
  // "b/sub" holds two files at different depths but must appear as one entry.
  EXPECT_EQ(*fs.ReadDir("b"), (std::vector<DirEntry>{{"a.md", false}, {"sub", true}, {"z.md", false}}));
  EXPECT_EQ(*fs.ReadDir("."), (std::vector<DirEntry>{{"b", true}, {"top.json", false}}));
  EXPECT_EQ(*fs.ReadDir(""), *fs.ReadDir("."));
  EXPECT_TRUE(fs.IsDir("b/sub/deep"));
  EXPECT_TRUE(fs.IsDir("."));
  EXPECT_FALSE(fs.IsDir("b/a.md"));
  EXPECT_EQ(fs.WalkFiles("b"),
            (std::vector<std::string>{"b/a.md", "b/sub/deep/x.txt", "b/sub/y.md", "b/z.md"}));
  EXPECT_TRUE(fs.WalkFiles("missing").empty());
}

TEST(EmbeddedFSTest, MissingAndMalformedPathsFail) {
  const EmbeddedFS fs = Tree();
  struct Case {
    const char* path;
    const base::Error* want;
  };
  // "b" is a well-formed path to a folder, so reading it as a file counts as not existing, while
  // the four malformed spellings are refused before any lookup.
  const Case cases[] = {
      {"b/none.md", &kErrNotExist},    {"b", &kErrNotExist},      {"/b/a.md", &kErrInvalid},
      {"b/../top.json", &kErrInvalid}, {"b//a.md", &kErrInvalid}, {"./top.json", &kErrInvalid},
  };
  for (const Case& c : cases) {
    auto got = fs.ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_TRUE(got.error().Is(*c.want)) << c.path << ": " << got.error().Text();
  }
  auto dir = fs.ReadDir("b/a.md");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().Is(kErrNotExist));
  EXPECT_EQ(fs.ReadFile("nope").error().Text(), "open nope: file does not exist");
}

// The original is destroyed before the read, so the copy's view is valid only if the copy itself
// keeps the content alive.
TEST(EmbeddedFSTest, CopiesShareTheOwnedContent) {
  EmbeddedFS copy = Tree();
  {
    const EmbeddedFS original = Tree();
    copy = original;
  }
  EXPECT_EQ(*copy.ReadFile("top.json"), "{}");
}

// The program's own tree holds the source folders byte for byte.
TEST(BundledTest, HoldsEverySourceFileByteForByte) {
  const EmbeddedFS& fs = Bundled();
  const std::vector<std::string> files = fs.WalkFiles(".");
  // Without this check an empty tree would pass the loop below without comparing anything.
  ASSERT_FALSE(files.empty());
  for (const char* folder : {"bundled_agents", "bundled_prompts", "bundled_skills", "bundled_teams"}) {
    EXPECT_TRUE(fs.IsDir(folder)) << folder;
  }
  EXPECT_TRUE(fs.ReadFile("appearance_manifest.json"));
  for (const std::string& path : files) {
    // Binary mode prevents newline translation, which would break the byte comparison on some
    // platforms.
    std::ifstream in(std::string(VELMAR_RESOURCES_SOURCE_DIR) + "/" + path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::ostringstream disk;
    disk << in.rdbuf();
    EXPECT_EQ(*fs.ReadFile(path), disk.str()) << path;
  }
}

TEST(BundledTest, LeavesOutHiddenFilesAndKeepsDataNulTerminated) {
  for (const EmbeddedFileEntry& e : BundledFileTable()) {
    const std::string path = e.Path;
    // This finds hidden names below the first element; the next check covers the first element
    // itself.
    EXPECT_EQ(path.find("/."), std::string::npos) << path;
    EXPECT_NE(path.front(), '.') << path;
    // End points one past the content, so the terminator is readable there but is not counted in
    // the file's size.
    EXPECT_EQ(*e.End, '\0') << path;
  }
}

}  // namespace
}  // namespace velmar::resources
