// The reader of the X11 clipboard against a real X server of its own (Xvfb), filled by xclip as a
// file manager or a text editor would fill it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/clipboardfiles/reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace velmar::clipboardfiles {
namespace {

// Gives each test its own X server and folder, so the clipboard of the desktop running the tests
// is neither read nor changed.
class SystemReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto display = testsupport::VirtualDisplay::Start();
    // A fatal failure in SetUp keeps the test body from running, so Env and Copy can rely on
    // display_ being set.
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    std::ofstream(files_.File("a b.txt")) << "one";
    std::ofstream(files_.File("c.txt")) << "three";
    std::filesystem::create_directory(files_.File("folder"));
  }
  std::vector<std::string> Env() const { return {"DISPLAY=" + display_->Name()}; }
  void Copy(const std::string& target, const std::string& content) {
    ASSERT_TRUE(display_->Copy(target, content));
  }
  // The name is not percent-encoded, so this suits only names that need no escaping. The URI of "a
  // b.txt" is written out by hand with %20.
  std::string URI(const std::string& name) const { return "file://" + files_.File(name); }

  std::unique_ptr<testsupport::VirtualDisplay> display_;
  testsupport::TempDir files_;
};

TEST_F(SystemReaderTest, AFileListOfAFileManager) {
  SystemReader reader(Env());
  ASSERT_TRUE(reader.Supported());
  // A clipboard that nobody has filled gives an empty list, not an error.
  EXPECT_TRUE(reader.ReadPaths().value().empty()) << "nothing copied yet";

  Copy("text/uri-list", URI("c.txt") + "\r\n" + "file://" + files_.path().string() + "/a%20b.txt\r\n" +
                            URI("folder") + "\r\n" + URI("deleted.txt") + "\r\n" + URI("c.txt") + "\r\n");
  auto paths = reader.ReadPaths();
  ASSERT_TRUE(paths) << paths.error().Text();
  // ReadPaths neither looks at the files nor removes repeats, so all five URIs come back. Collect
  // then drops the folder, the deleted file and the second c.txt, which leaves two.
  EXPECT_EQ(paths->size(), 5u);
  auto refs = Collect(&reader);
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  EXPECT_EQ((*refs)[0].Path, files_.File("c.txt"));
  EXPECT_EQ((*refs)[1].Path, files_.File("a b.txt"));
  EXPECT_EQ((*refs)[1].SizeBytes, 3);

  // This replaces the earlier list and offers only the GNOME target, so the reader has to fall
  // back to its second choice.
  Copy("x-special/gnome-copied-files", "copy\n" + URI("c.txt"));
  EXPECT_EQ(reader.ReadPaths().value(), (std::vector<std::string>{files_.File("c.txt")}));
}

TEST_F(SystemReaderTest, CopiedTextIsNoFileEvenWhenItIsAPath) {
  // The text names an existing file, so an empty result can come only from the target, which is
  // not one of the file lists.
  Copy("UTF8_STRING", files_.File("c.txt"));
  SystemReader reader(Env());
  auto paths = reader.ReadPaths();
  ASSERT_TRUE(paths) << paths.error().Text();
  EXPECT_TRUE(paths->empty());
}

TEST(SystemReaderWithoutDisplay, IsUnsupportedWithoutOneAndFailsOnADeadOne) {
  // An empty DISPLAY names no display, which is enough for Supported to say no.
  EXPECT_FALSE(SystemReader({"DISPLAY="}).Supported());
  SystemReader dead({"DISPLAY=:4095"});
  // Supported is not asked here: the display is named, and its absence shows only when the read is
  // tried, as an error and not as an empty list.
  auto paths = dead.ReadPaths();
  ASSERT_FALSE(paths);
  EXPECT_TRUE(paths.error().Text().starts_with("读取剪贴板文件失败: xclip: ")) << paths.error().Text();
}

}  // namespace
}  // namespace velmar::clipboardfiles
