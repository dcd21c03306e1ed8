/*
 * Checks that images are replaced by a note and that file references are written exactly. The
 * small helpers build one content block each, so the cases read as lists of blocks. Expected texts
 * are spelled out in full, which means that any change to the wording of the prompt has to be made
 * here too.
 */
#include "internal/llm/request_content.h"

#include <gtest/gtest.h>

namespace velmar::llm {
namespace {

domain::ContentBlock TextBlock(std::string text) { return {.Type = "text", .Text = std::move(text)}; }
domain::ContentBlock Image(std::string url) { return {.Type = "image_url", .ImageURL = std::move(url)}; }
domain::ContentBlock File(std::string path, std::string name, int64_t size) {
  return {.Type = "local_file_path",
          .FilePath = std::move(path),
          .FileName = std::move(name),
          .FileSizeBytes = size};
}

TEST(WithoutImageInput, ImagesBecomeOneNotePerMessage) {
  Request req;
  req.Model = "p/m";
  req.ReasoningEffort = "high";
  req.Tools = {{"read", "reads", {}}};
  // The three images stand on both sides of the text, which shows that they are counted per
  // message and not per run of neighbours. The second message must pass through unchanged.
  req.Messages = {
      {.Role = "user",
       .Content = {Image("data:a"), TextBlock("look"), Image("data:b"), Image("https://x/c.png")}},
      {.Role = "user", .Content = {TextBlock("no pictures")}},
  };
  const Request before = req;
  const Request out = WithoutImageInput(req);
  EXPECT_EQ(req, before);  // the input is not changed
  EXPECT_EQ(out.Model, "p/m");
  EXPECT_EQ(out.ReasoningEffort, "high");
  EXPECT_EQ(out.Tools, req.Tools);
  ASSERT_EQ(out.Messages.size(), 2u);
  // Four blocks become two: the text that was kept and a single note after it.
  ASSERT_EQ(out.Messages[0].Content.size(), 2u);
  EXPECT_EQ(out.Messages[0].Content[0], TextBlock("look"));
  EXPECT_EQ(out.Messages[0].Content[1],
            TextBlock("（该消息包含 3 张图片；当前模型类型设置为文本，图片未发送。）"));
  EXPECT_EQ(out.Messages[1], req.Messages[1]);
}

TEST(LocalFileContext, Cases) {
  EXPECT_EQ(LocalFileContext({TextBlock("a"), Image("data:x")}), "");
  // A path of spaces counts as none, so neither the instruction nor the tags are written.
  EXPECT_EQ(LocalFileContext({File("   ", "blank", 3)}), "");

  const std::string prefix =
      "用户从桌面输入框粘贴了以下本地文件引用。需要文件内容时，先使用只读工具读取对应的精确绝对路径；"
      "未读取前不要声称已经查看，也不要据此访问父目录或写入文件。\n<local_file_references>";
  // A size of 0 does not drop the reference; only the path decides that.
  EXPECT_EQ(LocalFileContext({File("/tmp/empty.txt", "empty.txt", 0)}),
            prefix + R"([{"path":"/tmp/empty.txt","name":"empty.txt","sizeBytes":0}])" +
                "</local_file_references>");
  // Two files in block order, in one pair of tags; the stored path is kept untrimmed, <>& escaped.
  EXPECT_EQ(
      LocalFileContext({File(" /a<b>.txt", "a<b>.txt", 5), TextBlock("between"), File("/c&d", "c&d", 7)}),
      prefix +
          R"([{"path":" /a\u003cb\u003e.txt","name":"a\u003cb\u003e.txt","sizeBytes":5},)"
          R"({"path":"/c\u0026d","name":"c\u0026d","sizeBytes":7}])" +
          "</local_file_references>");
}

}  // namespace
}  // namespace velmar::llm
