// The zenity folder dialog on a virtual display of its own (Xvfb), driven by xdotool.
#include "internal/platform/zenity_folder_picker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace velmar::platform {
namespace {

using testsupport::TempDir;

// The helpers that press keys or look for the window are given this same title, so it has to be
// the text the dialog was opened with.
constexpr std::string_view kTitle = "Pick a folder for the test";

// zenity's environment: a home of its own, settings in memory, no accessibility bus, X11 only.
std::vector<std::string> DialogEnvironment(const std::string& display, const TempDir& home) {
  // By the XDG base directory rules an empty XDG_* value counts as unset, so the lookup falls back
  // to folders under HOME, here the test's temporary one. That keeps the desktop user's own
  // settings and bookmarks out of the dialog.
  return {"DISPLAY=" + display,       "HOME=" + home.path().string(),
          "XDG_CONFIG_HOME=",         "XDG_DATA_HOME=",
          "XDG_CACHE_HOME=",          "GDK_BACKEND=x11",
          "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
}

TEST(ZenityFolderPicker, WithoutADisplayTheDialogIsAnError) {
  TempDir home;
  ZenityFolderPicker picker(DialogEnvironment("", home));
  auto picked = picker.PickFolder({}, {.title = std::string(kTitle), .initial_folder = home.path().string()});
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error().Text(), "zenity: cannot open display:");
}

TEST(ZenityFolderPicker, CancelReturnAndAnEndedContext) {
  auto display = testsupport::VirtualDisplay::Start();
  ASSERT_TRUE(display) << display.error().Text();
  TempDir home;
  TempDir folders;
  // The quote and the space in the name make the test fail if the path is split or unquoted
  // anywhere on its way to the dialog and back.
  const std::string folder = (folders.path() / "it's here").string();
  std::filesystem::create_directories(folder);
  ZenityFolderPicker picker(DialogEnvironment((*display)->Name(), home));
  // PickFolder blocks until its dialog ends, so it runs on another thread while the test presses
  // keys. ctx and folder are copied into the task; picker is only referenced and has to outlive
  // the future.
  auto pick = [&](const base::Context& ctx) {
    return std::async(std::launch::async, [&picker, ctx, folder] {
      return picker.PickFolder(ctx, {.title = std::string(kTitle), .initial_folder = folder});
    });
  };

  auto cancelled = pick({});
  ASSERT_TRUE(testsupport::CloseWindowWithKey((*display)->Name(), kTitle, "Escape"));
  auto cancelled_result = cancelled.get();
  ASSERT_TRUE(cancelled_result) << cancelled_result.error().Text();
  // Cancelling is a success with an empty path, not an error.
  EXPECT_EQ(*cancelled_result, "");

  // The previous result was collected first, so only one window with this title is expected at a
  // time.
  auto chosen = pick({});
  ASSERT_TRUE(testsupport::CloseWindowWithKey((*display)->Name(), kTitle, "Return"));
  auto chosen_result = chosen.get();
  ASSERT_TRUE(chosen_result) << chosen_result.error().Text();
  EXPECT_EQ(*chosen_result, folder) << "the folder the dialog opened in";

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto abandoned = pick(ctx);
  // Cancelling before the window is up would not show that an open dialog gets closed.
  ASSERT_TRUE(testsupport::WaitForWindow((*display)->Name(), kTitle));
  cancel();
  auto abandoned_result = abandoned.get();
  ASSERT_FALSE(abandoned_result);
  EXPECT_EQ(abandoned_result.error().Text(), "context canceled");
  bool shown = true;
  // The window may disappear a little after PickFolder returns, so it is polled up to 100 times
  // with 20 ms pauses, about two seconds. shown starts as true so that the loop runs at least
  // once.
  for (int i = 0; i < 100 && shown; ++i) {
    shown = testsupport::WindowShown((*display)->Name(), kTitle);
    if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(shown) << "the dialog is closed";
}

// A program started without a locale (a service, a bare launcher) still shows the dialog's Chinese
// title, which GTK refuses in the C locale.
TEST(ZenityFolderPicker, AChineseTitleWithoutALocale) {
  auto display = testsupport::VirtualDisplay::Start();
  ASSERT_TRUE(display) << display.error().Text();
  TempDir home;
  std::vector<std::string> env = DialogEnvironment((*display)->Name(), home);
  // An empty LC_ALL is ignored and LC_CTYPE goes before LANG, so the character type locale is
  // POSIX whatever the test itself was started with.
  env.insert(env.end(), {"LANG=C", "LC_ALL=", "LC_CTYPE=POSIX"});
  ZenityFolderPicker picker(env);
  const std::string title = "选择工作区目录";
  auto chosen = std::async(std::launch::async, [&] {
    return picker.PickFolder({}, {.title = title, .initial_folder = home.path().string()});
  });
  ASSERT_TRUE(testsupport::CloseWindowWithKey((*display)->Name(), title, "Return"));
  auto chosen_result = chosen.get();
  ASSERT_TRUE(chosen_result) << chosen_result.error().Text();
  EXPECT_EQ(*chosen_result, home.path().string());
}

}  // namespace
}  // namespace velmar::platform
