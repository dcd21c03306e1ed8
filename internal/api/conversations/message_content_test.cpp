/*
 * Runs messageContent against real files in a temporary directory, since local attachments are
 * checked on disk. One test compares the full list of blocks of an accepted message, the other
 * walks a table of refused ones and checks text and kind.
 */
#include "internal/api/conversations/message_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::api::conversations {
namespace {

Attachment File(std::string path) { return {.Type = "local_file", .Path = std::move(path)}; }
Attachment Image(std::string data_url) { return {.Type = "image", .DataURL = std::move(data_url)}; }

class MessageContentTest : public ::testing::Test {
 protected:
  // The files hold 3 and 4 bytes, so swapped blocks would also show in their sizes. Each unnamed
  // stream closes at the end of its statement, which puts the content on disk before a test reads
  // it.
  void SetUp() override {
    std::ofstream(dir_.File("a.txt")) << "abc";
    std::ofstream(dir_.File("A.txt")) << "ABCD";
    std::filesystem::create_directory(dir_.File("d"));
  }
  std::string Path(std::string_view name) const { return dir_.File(name); }
  testsupport::TempDir dir_;
};

TEST_F(MessageContentTest, TextFirstThenEachAttachmentInOrder) {
  auto blocks = messageContent("hi", {});
  ASSERT_TRUE(blocks);
  EXPECT_EQ(*blocks, (std::vector<domain::ContentBlock>{{.Type = "text", .Text = "hi"}}));

  const std::string image = "data:image/png;base64,AAAA";
  // Covers three allowances at once: blank text beside attachments, names that differ only in
  // case, and one image sent twice.
  blocks = messageContent("  ", {Image(image), File(Path("A.txt")), File(Path("a.txt")), Image(image)});
  ASSERT_TRUE(blocks) << blocks.error().Text();
  EXPECT_EQ(*blocks, (std::vector<domain::ContentBlock>{
                         {.Type = "text", .Text = "  "},
                         {.Type = "image_url", .ImageURL = image},
                         {.Type = "local_file_path", .FilePath = Path("A.txt"), .FileName = "A.txt", .FileSizeBytes = 4},
                         {.Type = "local_file_path", .FilePath = Path("a.txt"), .FileName = "a.txt", .FileSizeBytes = 3},
                         {.Type = "image_url", .ImageURL = image},
                     }));
  // Empty text adds no block, so the count equals the attachments; six is the limit itself and
  // still passes.
  EXPECT_EQ(messageContent("", {Image(image)}).value().size(), 1u);
  EXPECT_EQ(messageContent("", std::vector<Attachment>(6, Image(image))).value().size(), 6u);
}

TEST_F(MessageContentTest, RefusalsInTheirOrder) {
  const Attachment ok = File(Path("a.txt"));
  // The seven "relative" paths would fail on their own too, so getting the count's text shows that
  // the limit is checked first. The row with "//a.txt" spells the path of ok differently and must
  // still be found a duplicate.
  const std::pair<std::vector<Attachment>, std::string> cases[] = {
      {{}, "请输入消息内容或添加附件"},
      {std::vector<Attachment>(7, File("relative")), "每条消息最多添加 6 个图片或文件附件"},
      {{ok, {.Type = "file"}}, "不支持的附件类型：file"},
      {{{.Type = "Image", .DataURL = "data:,x"}}, "不支持的附件类型：Image"},
      {{{.Type = ""}}, "不支持的附件类型："},
      {{ok, File(dir_.path().string() + "//a.txt")}, "同一个本地文件不能重复添加：a.txt"},
      {{File(Path("gone.txt"))}, "本地文件已被移动或删除：gone.txt"},
      {{File("a.txt")}, "本地文件必须使用绝对路径"},
      {{File(Path("d"))}, "仅支持粘贴普通文件，不支持文件夹：d"},
      {{Image(" ")}, "图片附件内容为空"},
  };
  for (const auto& [attachments, want] : cases) {
    // The blank text is what refuses the row without attachments; in the others it passes, leaving
    // the attachments to decide.
    auto blocks = messageContent("   ", attachments);
    ASSERT_FALSE(blocks) << want;
    EXPECT_EQ(blocks.error().Text(), want);
    EXPECT_EQ(blocks.error().Kind(), base::ErrorKind::kInvalidArgument);
  }
}

}  // namespace
}  // namespace velmar::api::conversations
