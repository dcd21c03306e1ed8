// The web UI as the chairman's browser gets it from the running velmar: Debian's chromium, driven by
// playwright-core, loads "/" from the program's embedded files and nothing from anywhere else, and
// the browser's stored choices take effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/base/json.h"
#include "tests/e2e/browser_script.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

class WebUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::BrowserPeersInstalled());
    // A company past its first-run setup, so that "/" opens on the conversations.
    std::filesystem::create_directories(home_.path() / ".velmar");
    std::ofstream(home_.path() / ".velmar" / "config.yaml")
        << "company:\n  name: Acme\n  owner:\n    name: Li\n    locked: true\n  assistant:\n    generated: true\n";
    auto child = ChildProcess::Start(VELMAR_BINARY, {},
                                     {{"HOME", home_.path().string()},
                                      {"PATH", "/usr/bin:/bin"},
                                      {"VELMAR_HOST", "127.0.0.1"},
                                      {"VELMAR_PORT", std::to_string(port_)}},
                                     home_.File("velmar.log"));
    ASSERT_TRUE(child.has_value());
    velmar_.emplace(std::move(*child));
    ASSERT_TRUE(WaitHealthy()) << velmar_->Output();
  }

  bool WaitHealthy() {
    for (int i = 0; i < 500; ++i) {
      if (velmar_->Wait(0ms)) return false;
      auto conn = testsupport::RawHttpConn::Dial(Addr());
      if (conn && conn->SendRequest("GET", "/health") && conn->ReadResponse()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  testsupport::TempDir home_;
  int port_ = testsupport::FreeLoopbackPort();
  std::optional<ChildProcess> velmar_;
};

TEST_F(WebUITest, ServesTheUIAndHonoursStoredChoices) {
  const base::Json r =
      testing::BrowserResult(testing::RunBrowserScript("webui_shell.mjs", {"http://" + Addr()}, home_, 180s));
  ASSERT_TRUE(r.is_object());

  EXPECT_EQ(r["root"]["status"], 200);
  EXPECT_EQ(r["root"]["title"], "Velmar");
  EXPECT_EQ(r["root"]["composer"], 1);
  EXPECT_EQ(r["root"]["conversationList"], 1);
  EXPECT_EQ(r["deepLink"]["status"], 200) << "a path of the UI serves the page";
  EXPECT_EQ(r["deepLink"]["composer"], 1);

  // Every request of every page went to the program itself (or stayed inside the page).
  const std::string own = "http://" + Addr() + "/";
  ASSERT_FALSE(r["requests"].empty());
  for (const auto& request : r["requests"]) {
    const std::string line = request.get<std::string>();
    const std::string url = line.substr(line.find(' ') + 1);
    EXPECT_TRUE(url.starts_with(own) || url.starts_with("data:")) << line;
  }

  for (const auto& [stored, size] : std::vector<std::pair<std::string, std::string>>{
           {"30", "20px"}, {"9", "13px"}, {"18", "18px"}, {"abc", "16px"}, {"null", "16px"}}) {
    SCOPED_TRACE("velmar-chat-font-size " + stored);
    EXPECT_EQ(r["fontSizes"][stored]["variable"], size);
    EXPECT_EQ(r["fontSizes"][stored]["composer"], size);
  }

  EXPECT_EQ(r["permissionModes"]["x"], "full_access");
  EXPECT_EQ(r["permissionModes"]["default"], "default");
  EXPECT_EQ(r["permissionModes"]["full_access"], "full_access");
  EXPECT_EQ(r["permissionModes"]["null"], "full_access");
  EXPECT_EQ(r["permissionSwitch"]["storedAfterChange"], "default");
  EXPECT_EQ(r["permissionSwitch"]["afterReload"], "default");

  EXPECT_EQ(r["errors"]["json"], "x");
  EXPECT_EQ(r["errors"]["empty"], "Request failed: 502");
  EXPECT_EQ(r["errors"]["text"], "upstream down");

  EXPECT_EQ(r["sendWithoutConversation"]["notice"], "请先选择或创建一个会话");
  EXPECT_EQ(r["sendWithoutConversation"]["posts"], 0);

  EXPECT_EQ(r["seventhAttachment"]["notice"], "一次最多添加 6 个图片或文件附件");
  EXPECT_EQ(r["seventhAttachment"]["chips"], 6);
  EXPECT_EQ(r["largeImage"]["notice"], "单张图片不能超过 9MB");
  EXPECT_EQ(r["largeImage"]["chips"], 0);
}

// The chairman's main road (webui_main_road.mjs): messages and their streams, queued input, the
// composer's commands, attachments, an approval, stopping a run and a cut stream. The script starts
// its own velmar and scriptable model server and prints one line per check.
TEST(WebUIMainRoadTest, TheMainRoadPasses) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  testsupport::TempDir home;
  const std::string output =
      testing::RunBrowserScript("webui_main_road.mjs", {VELMAR_BINARY, VELMAR_MODEL_SERVER}, home, 240s);
  EXPECT_NE(output.find("\nall passed\n"), std::string::npos) << output;
}

// The office road (webui_office.mjs): the art the program serves, the office scene with its clock,
// desks and keys, the background music, the team workspace on a git repository, the chairman's
// desk, the task board and the product homepage. The script starts its own velmar and scriptable
// model server and prints one line per check.
TEST(WebUIOfficeTest, TheOfficeRoadPasses) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  testsupport::TempDir home;
  const std::string output =
      testing::RunBrowserScript("webui_office.mjs", {VELMAR_BINARY, VELMAR_MODEL_SERVER}, home, 280s);
  EXPECT_NE(output.find("\nall passed\n"), std::string::npos) << output;
}

// What the page fetches (webui_page_traffic.mjs): the cache headers of its files, a reload that
// fetches no unchanged file, compressed JSON, the diagnostics chunk loaded with its screen, and an
// idle team office that makes only the named polls. The script starts its own velmar and scriptable
// model server and prints one line per check.
TEST(WebUIPageTrafficTest, AReloadFetchesNothingUnchangedAndAnIdleOfficeOnlyPolls) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  testsupport::TempDir home;
  const std::string output =
      testing::RunBrowserScript("webui_page_traffic.mjs", {VELMAR_BINARY, VELMAR_MODEL_SERVER}, home, 240s);
  EXPECT_NE(output.find("\nall passed\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmar
