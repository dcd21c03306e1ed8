/*
 * Feeds hand-written replies to parseToolCallResult and compares the text, images and error flag
 * that come out. The cases cover the joining of text and structured content, the cut and spill of
 * a huge answer, the count and size limits on images, and replies that cannot be read.
 * isStandardBase64, which decides whether an image is kept, is also tested by itself.
 */
#include "internal/mcp/tool_result.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmar::mcp {
namespace {

constexpr std::string_view kPng = "iVBORw0KGgo=";

// A failed conversion is recorded without ending the test, and the empty result returned in its
// place lets the remaining cases run.
toolCallResult Parse(std::string_view json) {
  auto parsed = base::ParseJson(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  auto result = parseToolCallResult(*parsed);
  EXPECT_TRUE(result.has_value()) << result.error().Text();
  return result.value_or(toolCallResult{});
}

base::Json Image(std::string_view mime, std::string_view data) {
  return base::Json{{"type", "image"}, {"mimeType", mime}, {"data", data}};
}

TEST(ToolCallResult, TextPiecesAndStructuredContent) {
  struct Case {
    const char* reply;
    const char* text;
    bool is_error;
  };
  // In the first case the empty item adds no line feed, and the spaces around "b" survive because
  // trimming only serves to detect blank text. In the second no text precedes the structured
  // content, so the heading is left out, and "b" stays before "a" as the server sent them.
  for (const Case& c : std::vector<Case>{
           {R"({"content":[{"type":"text","text":"a"},{"type":"text","text":""},{"type":"text","text":" b "}],"structuredContent":{"z":1}})",
            "a\n b \n\n结构化结果：\n{\n  \"z\": 1\n}", false},
           {R"({"content":[],"structuredContent":{"b":1,"a":[2]}})", "{\n  \"b\": 1,\n  \"a\": [\n    2\n  ]\n}", false},
           {R"({"content":[{"type":"text","text":"x"}],"structuredContent":null})", "x", false},
           {R"({"content":[{"type":"text","text":"x"}],"structuredContent":{}})", "x", false},
           {R"({"content":[{"type":"audio","data":"AAAA"},{"type":"resource","resource":{}}]})", "", false},
           {R"({"content":[{"type":"text","text":"  \n "}],"isError":true})", "插件工具执行失败。", true},
           {R"({"isError":true})", "插件工具执行失败。", true},
           {R"({"content":[{"type":"text","text":"bad path"}],"isError":true})", "bad path", true},
       }) {
    toolCallResult got = Parse(c.reply);
    EXPECT_EQ(got.Text, c.text) << c.reply;
    EXPECT_EQ(got.IsError, c.is_error) << c.reply;
    EXPECT_TRUE(got.Images.empty());
  }
}

// A huge answer reaches the agent as a command's output would: head and tail, with the cut said.
TEST(ToolCallResult, AHugeTextIsCutLikeACommandsOutput) {
  testsupport::TempDir spills;
  // Must be set before the parse, so that the spill file lands in this test's folder, where the
  // path check below expects it.
  testsupport::ScopedEnvVar tmpdir("TMPDIR", spills.path().c_str());
  const std::string text = "HEAD" + std::string(size_t{1} << 20, 'x') + "TAIL";
  auto result = parseToolCallResult(base::Json{
      {"content", {{{"type", "text"}, {"text", text}}}}, {"structuredContent", {{"k", "v"}}}});
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // 71,680 bytes: the 65,536 kept from head and tail, plus 6,144 of room for the notices.
  EXPECT_LT(result->Text.size(), size_t{70} << 10);
  EXPECT_TRUE(result->Text.starts_with("命令输出过大，仅显示前 32768 bytes 和后 32768 bytes；")) << result->Text.substr(0, 200);
  EXPECT_NE(result->Text.find("[输出开头]\nHEADxxx"), std::string::npos);
  // The structured content follows "TAIL" because it goes through the same capture as the text, so
  // it counts towards the last 32,768 bytes and is cut with them.
  EXPECT_NE(result->Text.find("TAIL\n\n结构化结果：\n{\n  \"k\": \"v\"\n}\n\n[原始输出大小 "), std::string::npos);
  const size_t saved = result->Text.find("完整输出已保存到: ");
  ASSERT_NE(saved, std::string::npos);
  // The path runs from the end of its label to the first line feed of the whole text, so the
  // notice has to stay on one line.
  const std::string path = result->Text.substr(saved + std::string_view("完整输出已保存到: ").size(),
                                               result->Text.find('\n') - saved - std::string_view("完整输出已保存到: ").size());
  EXPECT_TRUE(path.starts_with(spills.path().string())) << path;
  // The spill holds the uncut output: 1,048,584 bytes of text (4 + 1,048,576 + 4) and the
  // structured part with its separator and heading, counted in bytes, not characters.
  EXPECT_EQ(std::filesystem::file_size(path), text.size() + std::string_view("\n\n结构化结果：\n{\n  \"k\": \"v\"\n}").size());

  // 131,072 spaces are twice the output bound, so the capture cuts them and adds its notice. The
  // fallback message still wins, because blankness is judged on the pieces written and not on the
  // captured text.
  auto blank = parseToolCallResult(base::Json{{"content", {{{"type", "text"}, {"text", std::string(size_t{1} << 17, ' ')}}}},
                                              {"isError", true}});
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->Text, "插件工具执行失败。");
}

TEST(ToolCallResult, KeepsAtMostFourValidImages) {
  base::Json content = base::Json::array();
  content.push_back(Image(" IMAGE/PNG", kPng));
  content.push_back(Image("text/plain", kPng));         // not an image type
  content.push_back(Image("image/png", "not base64!"));  // not base64
  content.push_back(Image("image/png", "abc"));          // not padded
  // One image is already kept, so the first three of these fill the limit and the fourth is
  // dropped. The three refused items above used no place, since the limit counts kept images.
  for (int i = 0; i < 4; ++i) content.push_back(Image("image/jpeg", kPng));
  auto result = parseToolCallResult(base::Json{{"content", content}});
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->Images.size(), 4u);
  // The type was given as " IMAGE/PNG"; the data URL has it trimmed and in lower case.
  EXPECT_EQ(result->Images[0].Type, "image_url");
  EXPECT_EQ(result->Images[0].ImageURL, "data:image/png;base64," + std::string(kPng));
  EXPECT_EQ(result->Images[3].ImageURL, "data:image/jpeg;base64," + std::string(kPng));
}

TEST(ToolCallResult, ImageSizeBoundKeepsExactlyTheLimit) {
  std::string at_limit(kMaxToolImageBase64, 'A');
  // Four more characters keep the length a multiple of four, so the text is still valid base64 and
  // only its size can rule it out.
  std::string over = at_limit + "AAAA";
  auto result = parseToolCallResult(base::Json{{"content", {Image("image/png", at_limit), Image("image/png", over)}}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Images.size(), 1u);
}

// An absent result fails before any reading; the other two fail in base::FromJson, because a
// member has the wrong JSON type.
TEST(ToolCallResult, UnreadableResultsFail) {
  EXPECT_FALSE(parseToolCallResult(std::nullopt).has_value());
  EXPECT_FALSE(parseToolCallResult(base::Json{{"content", "text"}}).has_value());
  EXPECT_FALSE(parseToolCallResult(base::Json{{"isError", "yes"}}).has_value());
}

TEST(Base64, StandardAlphabetWithPadding) {
  for (std::string_view ok : {"", "QQ==", "QUI=", "QUJD", "QUJD\r\nRA==", "+/+/"}) EXPECT_TRUE(isStandardBase64(ok)) << ok;
  // These cover missing or short padding, the URL-safe alphabet, padding in the middle, and a
  // space, which unlike CR and LF is not dropped before decoding.
  for (std::string_view bad : {"QQ", "QQ=", "Q===", "-_-_", "QU=D", "QUJD RA=="}) EXPECT_FALSE(isStandardBase64(bad)) << bad;
}

}  // namespace
}  // namespace velmar::mcp
