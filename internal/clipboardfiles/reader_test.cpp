/*
 * Checks the URI list parser on literal text, and Collect with a fake reader in place of the
 * desktop clipboard, so no display is needed. The fake's result and its support flag are changed
 * between calls to reach each outcome.
 */
#include "internal/clipboardfiles/reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::clipboardfiles {
namespace {

TEST(PathsFromURIListTest, OnlyLocalFileURIsDecoded) {
  const std::string list =
      "# copied by a file manager\r\n"
      "file:///home/me/a%20b.txt\r\n"
      "file://localhost/srv/%E6%8A%A5%E5%91%8A.md\r\n"
      "file://other-host/srv/x.txt\r\n"
      "https://example.com/y.txt\r\n"
      "/etc/hosts\r\n"
      "file:///bad%zzescape\r\n"
      "file:///nul%00byte\r\n"
      "\r\n"
      "file:///last";
  // The "%zz" line is dropped because it cannot be decoded, and "%00" because it decodes to a NUL.
  // The last URI counts although no line end follows it.
  EXPECT_EQ(pathsFromURIList(list), (std::vector<std::string>{"/home/me/a b.txt", "/srv/报告.md", "/last"}));
  EXPECT_EQ(pathsFromURIList("copy\nfile:///tmp/x\n"), (std::vector<std::string>{"/tmp/x"}));
  EXPECT_TRUE(pathsFromURIList("").empty());
}

class FakeReader final : public Reader {
 public:
  base::Result<std::vector<std::string>> ReadPaths() override { return paths; }
  bool Supported() override { return supported; }
  // Holding a Result instead of a plain list lets a test store a failure here as well.
  base::Result<std::vector<std::string>> paths = std::vector<std::string>{};
  bool supported = true;
};

TEST(CollectTest, UnsupportedOrAbsentReadersGiveNothingAndFailuresPassThrough) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("a.txt")) << "x";
  FakeReader reader;
  reader.paths = std::vector<std::string>{dir.File("a.txt"), dir.File("missing")};
  auto got = Collect(&reader);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Name, "a.txt");

  EXPECT_TRUE(Collect(nullptr).value().empty());
  // The reader still holds the path of an existing file, so an empty result shows that Supported
  // was asked before the paths were used.
  reader.supported = false;
  EXPECT_TRUE(Collect(&reader).value().empty());
  reader.supported = true;
  reader.paths = base::Fail("读取剪贴板文件失败: xclip: timed out");
  EXPECT_EQ(Collect(&reader).error().Text(), "读取剪贴板文件失败: xclip: timed out");
}

}  // namespace
}  // namespace velmar::clipboardfiles
