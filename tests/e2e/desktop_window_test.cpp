// The desktop build of velmar on a virtual display with a window manager: its window, the page it
// loads from the program's own server, and the ways the window and the program end.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/e2e/velmar_program.h"
#include "tests/support/process.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

class DesktopWindowProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    // Larger than the window, so the window manager has no reason to shrink it.
    auto display = testsupport::VirtualDisplay::Start("1920x1080x24");
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    auto wm = ChildProcess::Start("/usr/bin/openbox", {}, Env({{"DISPLAY", display_->Name()}}), home_.File("openbox.log"));
    ASSERT_TRUE(wm) << wm.error().Text();
    window_manager_.emplace(std::move(*wm));
  }

  ChildProcess StartWindow() { return Start({{"DISPLAY", display_->Name()}, {"VELMAR_LOG_LEVEL", "debug"}}); }

  // Waits until the program logged text; false when it ended first or the time ran out.
  static bool WaitForLog(ChildProcess& child, std::string_view text, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (child.Output().find(text) != std::string::npos) return true;
      if (child.Wait(0ms)) return false;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::string PageLoaded() const { return "msg=桌面窗口页面已加载 url=http://127.0.0.1:" + std::to_string(port_) + "/\n"; }

  std::unique_ptr<testsupport::VirtualDisplay> display_;
  std::optional<ChildProcess> window_manager_;
};

TEST_F(DesktopWindowProgram, TheWindowShowsTheServersPageAndClosingItEndsTheProgram) {
  ChildProcess child = StartWindow();
  ASSERT_TRUE(WaitForLog(child, PageLoaded())) << child.Output();

  auto geometry = testsupport::RunOnDisplay(display_->Name(), "xwininfo", {"-name", "Orlavanta"});
  ASSERT_TRUE(geometry) << geometry.error().Text();
  EXPECT_NE(geometry->find("Width: 1280\n"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("Height: 800\n"), std::string::npos) << *geometry;
  auto hints = testsupport::RunOnDisplay(display_->Name(), "xprop", {"-name", "Orlavanta", "WM_NORMAL_HINTS"});
  ASSERT_TRUE(hints) << hints.error().Text();
  EXPECT_NE(hints->find("program specified minimum size: 960 by 640"), std::string::npos) << *hints;

  // What a user does: the window manager's close (Alt+F4 in openbox), once the window has the
  // focus; a key pressed while the focus is still moving is lost, so it is pressed again.
  ASSERT_TRUE(testsupport::RunOnDisplay(display_->Name(), "xdotool",
                                        {"search", "--onlyvisible", "--name", "Orlavanta", "windowactivate", "--sync"}));
  std::optional<int> exit_code;
  for (int attempt = 0; attempt < 10 && !exit_code; ++attempt) {
    ASSERT_TRUE(testsupport::RunOnDisplay(display_->Name(), "xdotool", {"key", "alt+F4"}));
    exit_code = child.Wait(2s);
  }
  EXPECT_EQ(exit_code, 0) << child.Output();
  EXPECT_EQ(child.Output().find("level=ERROR"), std::string::npos) << child.Output();
  EXPECT_FALSE(std::filesystem::exists(StateDB() + "-wal")) << "the store was closed on the way out";
}

TEST_F(DesktopWindowProgram, ASignalClosesTheWindowAndTheProgramEndsNormally) {
  ChildProcess child = StartWindow();
  ASSERT_TRUE(WaitForLog(child, PageLoaded())) << child.Output();
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(20s), 0) << child.Output();
  EXPECT_EQ(child.Output().find("CRITICAL"), std::string::npos) << child.Output();
  EXPECT_FALSE(testsupport::WindowShown(display_->Name(), "Orlavanta"));
  EXPECT_FALSE(std::filesystem::exists(StateDB() + "-wal"));
}

TEST_F(DesktopWindowProgram, AWindowThatCannotBeShownEndsTheProgramWithExitCodeOne) {
  ChildProcess child = Start();  // no DISPLAY
  EXPECT_EQ(child.Wait(20s), 1) << child.Output();
  EXPECT_NE(child.Output().find("level=ERROR msg=桌面窗口启动失败 error=\"桌面窗口运行失败: cannot open display \\\"\\\"\" "
                                "version=1.5.0\n"),
            std::string::npos)
      << child.Output();
  EXPECT_FALSE(std::filesystem::exists(StateDB() + "-wal")) << "the shutdown steps ran";
}

}  // namespace
}  // namespace velmar
