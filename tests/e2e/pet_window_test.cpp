// The desktop build's velmar-pet on a virtual display with a window manager and a compositor,
// pointed at a stand-in main program: its window, the one-pet-per-address rule and its lock files.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/http_client.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

constexpr char kTitle[] = "董事长助理";

class PetWindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto display = testsupport::VirtualDisplay::Start("1920x1080x24");
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    for (const char* program : {"/usr/bin/openbox", "/usr/bin/xcompmgr"}) {
      auto started = ChildProcess::Start(program, {}, {{"DISPLAY", display_->Name()}, {"HOME", home_.path().string()}},
                                         home_.File(std::filesystem::path(program).filename().string() + ".log"));
      ASSERT_TRUE(started) << started.error().Text();
      helpers_.push_back(std::move(*started));
    }
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub);
    main_ = std::move(*stub);
    main_->SetDefault("GET /api/desktop-pet/overview", testsupport::StubAnswer::Body(200, R"({"overview":{}})"));
  }

  ChildProcess StartPet(const std::vector<std::string>& args, const std::string& log) {
    auto pet = ChildProcess::Start(VELMAR_PET_BINARY, args,
                                   {{"DISPLAY", display_->Name()},
                                    {"HOME", home_.path().string()},
                                    {"XDG_CACHE_HOME", Cache()},
                                    {"PATH", "/usr/bin:/bin"},
                                    // as a desktop session has it: the window's Chinese title is then UTF-8
                                    {"LANG", "C.UTF-8"}},
                                   home_.File(log));
    EXPECT_TRUE(pet) << pet.error().Text();
    return std::move(*pet);
  }
  std::string Cache() const { return home_.File("cache"); }
  std::string Trace() const { return Cache() + "/velmar/desktop-pet-interaction.log"; }

  testsupport::TempDir home_;
  std::unique_ptr<testsupport::VirtualDisplay> display_;
  std::vector<ChildProcess> helpers_;
  std::unique_ptr<testsupport::StubServer> main_;
};

TEST_F(PetWindowProgram, TheWindowStandsAboveAtTheBottomRightAndOnePetServesAnAddress) {
  const std::string address = main_->URL();
  ChildProcess pet = StartPet({"--server", address}, "pet.log");
  ASSERT_TRUE(testsupport::WaitForWindow(display_->Name(), kTitle, 60s)) << pet.Output();

  // The page loaded and the service placed the window: 32 pixels from the work area's corner.
  ASSERT_TRUE(testsupport::EventuallyTrue([&] {
    return testsupport::ReadFile(Trace()).find("\"event\":\"window-startup-position-applied\"") != std::string::npos;
  })) << testsupport::ReadFile(Trace());
  EXPECT_NE(testsupport::ReadFile(Trace()).find(R"({"data":{"x":1438,"y":738},"event":"window-startup-position-applied","time":")"),
            std::string::npos)
      << testsupport::ReadFile(Trace());

  auto geometry = testsupport::RunOnDisplay(display_->Name(), "xwininfo", {"-name", kTitle});
  ASSERT_TRUE(geometry) << geometry.error().Text();
  EXPECT_NE(geometry->find("Width: 450\n"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("Height: 310\n"), std::string::npos) << *geometry;
  EXPECT_NE(geometry->find("Depth: 32\n"), std::string::npos) << "an RGBA visual\n" << *geometry;
  EXPECT_TRUE(testsupport::EventuallyTrue([&] {
    auto at = testsupport::RunOnDisplay(display_->Name(), "xwininfo", {"-name", kTitle});
    return at && at->find("Absolute upper-left X:  1438\n") != std::string::npos &&
           at->find("Absolute upper-left Y:  738\n") != std::string::npos;
  }));
  // xprop matches names in its own locale only: the window by its ID.
  auto id = testsupport::RunOnDisplay(display_->Name(), "xdotool", {"search", "--onlyvisible", "--name", kTitle});
  ASSERT_TRUE(id) << id.error().Text();
  auto state = testsupport::RunOnDisplay(display_->Name(), "xprop",
                                         {"-id", std::string(base::TrimSpace(*id)), "_NET_WM_STATE", "_MOTIF_WM_HINTS"});
  ASSERT_TRUE(state) << state.error().Text();
  EXPECT_NE(state->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *state;
  EXPECT_NE(state->find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos)
      << "no decorations\n" << *state;

  // The lock record.
  const std::string lock_file = Cache() + "/velmar/desktop-pet-" +
                                base::HexEncode(base::SHA256(address)).substr(0, 16) + ".lock";
  auto record = base::ParseJson(testsupport::ReadFile(lock_file));
  ASSERT_TRUE(record) << testsupport::ReadFile(lock_file);
  EXPECT_EQ((*record)["pid"].get<int64_t>(), pet.Pid());
  EXPECT_EQ((*record)["serverURL"].get<std::string>(), address);

  // A second pet for the address ends at once, leaving the first alone.
  ChildProcess second = StartPet({"-server=" + address}, "second.log");
  EXPECT_EQ(second.Wait(30s), 0) << second.Output();
  EXPECT_NE(second.Output().find("同一个 velmar 后端的桌宠已经运行：" + address + "\n"), std::string::npos)
      << second.Output();
  EXPECT_FALSE(pet.Wait(0ms));

  // Killed, the pet leaves its file; the next one takes it over.
  pet.Signal(SIGKILL);
  ASSERT_TRUE(pet.Wait(20s));
  ASSERT_TRUE(std::filesystem::exists(lock_file));
  ChildProcess next = StartPet({"--server", address}, "next.log");
  EXPECT_TRUE(testsupport::EventuallyTrue([&] {
    auto again = base::ParseJson(testsupport::ReadFile(lock_file));
    return again && (*again)["pid"].get<int64_t>() == next.Pid();
  })) << next.Output();
  EXPECT_FALSE(next.Wait(0ms)) << next.Output();
}

TEST_F(PetWindowProgram, CommandLineEndings) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* output;
  } cases[] = {
      {{"--bogus"}, 2, "Usage of velmar-pet:"},
      {{"-h"}, 0, "velmar 主程序地址"},
  };
  for (const Case& c : cases) {
    ChildProcess pet = StartPet(c.args, "args.log");
    EXPECT_EQ(pet.Wait(20s), c.exit_code) << c.args[0];
    EXPECT_NE(pet.Output().find(c.output), std::string::npos) << pet.Output();
  }
}

TEST_F(PetWindowProgram, WithoutADisplayThePetEndsWithExitCodeOne) {
  auto pet = ChildProcess::Start(VELMAR_PET_BINARY, {"--server", main_->URL()},
                                 {{"HOME", home_.path().string()}, {"XDG_CACHE_HOME", Cache()}}, home_.File("nodisplay.log"));
  ASSERT_TRUE(pet) << pet.error().Text();
  EXPECT_EQ(pet->Wait(20s), 1) << pet->Output();
  EXPECT_NE(pet->Output().find("cannot open display"), std::string::npos) << pet->Output();
}

// The desktop build's velmar starts the velmar-pet built beside it, whose window then shows.
class PetOpenedByTheProgram : public testing::VelmarProgram {};

TEST_F(PetOpenedByTheProgram, OpenStartsTheBuiltPet) {
  auto display = testsupport::VirtualDisplay::Start("1920x1080x24");
  ASSERT_TRUE(display) << display.error().Text();
  auto wm = ChildProcess::Start("/usr/bin/openbox", {}, Env({{"DISPLAY", (*display)->Name()}}), home_.File("openbox.log"));
  ASSERT_TRUE(wm) << wm.error().Text();
  Serving serving = StartServing(
      {{"DISPLAY", (*display)->Name()}, {"XDG_CACHE_HOME", home_.File("cache")}, {"LANG", "C.UTF-8"}});
  ASSERT_TRUE(serving.health) << serving.child.Output();

  const std::string addr = "127.0.0.1:" + std::to_string(port_);
  auto opened = testsupport::Fetch(addr, "POST", "/api/desktop-pet/open", {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(opened) << opened.error().Text();
  EXPECT_EQ(opened->status, 200) << opened->body;
  ASSERT_TRUE(testsupport::WaitForWindow((*display)->Name(), kTitle, 60s)) << serving.child.Output();

  const std::vector<pid_t> pets = testsupport::ProcessesWithArgument("http://" + addr);
  ASSERT_EQ(pets.size(), 1u);
  EXPECT_EQ(testsupport::ProcessArgv(pets.front()),
            (std::vector<std::string>{std::filesystem::path(VELMAR_PET_BINARY).string(), "--server", "http://" + addr}));
  ::kill(pets.front(), SIGKILL);
  EXPECT_TRUE(testsupport::EventuallyTrue([&] { return !testsupport::ProcessRunning(pets.front()); }));
  serving.child.Signal(SIGTERM);
  EXPECT_EQ(serving.child.Wait(30s), 0) << serving.child.Output();
}

}  // namespace
}  // namespace velmar
