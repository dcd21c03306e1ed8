// The clipboard endpoint over a real loopback socket, reading a real X clipboard (Xvfb, xclip).
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/assembly/endpoint_test_util.h"
#include "tests/support/virtual_display.h"

namespace velmar::api::conversations {
namespace {

using assembly::testing::Answer;

constexpr std::string_view kRoute = "/api/desktop/clipboard-files";

class ClipboardFilesTest : public assembly::testing::EndpointTest {
 protected:
  void SetUp() override {
    EndpointTest::SetUp();
    auto display = testsupport::VirtualDisplay::Start();
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    // The display's name is known only once it has started, so the endpoint is served after that,
    // with a reader given this DISPLAY.
    Serve({.ClipboardFiles = std::make_shared<clipboardfiles::SystemReader>(
               std::vector<std::string>{"DISPLAY=" + display_->Name()})});
  }
  Answer Ask(std::string value = "clipboard-files") {
    // The lower-case header name still matches the handler's mixed-case one, as HTTP header names
    // ignore case.
    return Call("POST", std::string(kRoute), "", {{"x-orlavanta-desktop", value}});
  }
  std::unique_ptr<testsupport::VirtualDisplay> display_;
};

TEST_F(ClipboardFilesTest, CopiedFilesInClipboardOrderWithoutFoldersGoneFilesOrRepeats) {
  assembly::testing::WriteFile(ws_ / "b.txt", "bb");
  assembly::testing::WriteFile(ws_ / "a.txt", "a");
  std::filesystem::create_directories(ws_ / "folder");
  const std::string dir = "file://" + ws_.string() + "/";
  ASSERT_TRUE(display_->Copy("text/uri-list", dir + "b.txt\r\n" + dir + "folder\r\n" + dir + "deleted.txt\r\n" +
                                                  dir + "a.txt\r\n" + dir + "./b.txt\r\n"));
  Answer a = Ask();
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json, (base::Json{{"supported", true},
                                {"files",
                                 {{{"type", "local_file"}, {"path", (ws_ / "b.txt").string()}, {"name", "b.txt"}, {"sizeBytes", 2}},
                                  {{"type", "local_file"}, {"path", (ws_ / "a.txt").string()}, {"name", "a.txt"}, {"sizeBytes", 1}}}}}));
}

TEST_F(ClipboardFilesTest, TextIsNoFileListAndOnlyTheDesktopWindowMayAsk) {
  // A path copied as plain text is not a file list: the answer is still 200, with no files.
  ASSERT_TRUE(display_->Copy("UTF8_STRING", "/etc/hosts"));
  Answer text = Ask();
  ASSERT_EQ(text.status, 200) << text.body;
  EXPECT_EQ(text.body, "{\"supported\":true,\"files\":[]}\n");

  for (const std::string& value : {std::string(), std::string("CLIPBOARD-FILES"), std::string("clipboard_files")}) {
    // The empty value stands for a request without the header; the other two differ in case or in
    // one character, so the value has to match exactly.
    Answer refused = value.empty() ? Call("POST", std::string(kRoute)) : Ask(value);
    EXPECT_EQ(refused.status, 403) << value;
    EXPECT_EQ(refused.Error(), "该接口仅供桌面主界面使用");
  }
  // Without a reader supported turns false, which tells this case apart from the empty list above.
  Serve({.ClipboardFiles = nullptr});
  EXPECT_EQ(Ask().body, "{\"supported\":false,\"files\":[]}\n");
}

TEST_F(ClipboardFilesTest, AClipboardThatCannotBeReadIsUnavailable) {
  // Here a reader exists but points at a display this test does not start; the failed read has to
  // show as 503, not as an empty list.
  Serve({.ClipboardFiles =
             std::make_shared<clipboardfiles::SystemReader>(std::vector<std::string>{"DISPLAY=:4095"})});
  Answer dead = Ask();
  EXPECT_EQ(dead.status, 503) << dead.body;
  EXPECT_TRUE(dead.Error().starts_with("读取剪贴板文件失败: ")) << dead.body;
}

}  // namespace
}  // namespace velmar::api::conversations
