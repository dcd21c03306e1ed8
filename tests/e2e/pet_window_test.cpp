// The desktop build's velmar-pet on a virtual display with a window manager and a compositor,
// pointed at a stand-in main program: its window, the one-pet-per-address rule and its lock files,
// and its page booting in the web view, showing the portrait and sending a typed reply.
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

// A 4 × 4 portrait whose middle 2 × 2 pixels are opaque.
constexpr std::string_view kPortrait{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x06\x00"
    "\x00\x00\xa9\xf1\x9e\x7e\x00\x00\x00\x15\x49\x44\x41\x54\x78\x9c\x63\x60\xc0\x06\x8c\xd3\xce\xfc\x07\x61\xdc"
    "\x02\xc8\x00\x00\x3f\xdf\x09\x91\xae\x2d\x92\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    78};

class PetWindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    auto display = testsupport::VirtualDisplay::Start("1920x1080x24");
    ASSERT_TRUE(display) << display.error().Text();
    display_ = std::move(*display);
    for (const std::string& program : DesktopPrograms()) {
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

  // A window manager and a compositor, as on a desktop.
  virtual std::vector<std::string> DesktopPrograms() const { return {"/usr/bin/openbox", "/usr/bin/xcompmgr"}; }

  // The main program's answers that make the page show a portrait: a 4 × 4 one whose middle 2 × 2
  // pixels are opaque, stretched over the character's place.
  void ServeAPortrait() {
    const std::string overview = R"({"overview":{"assistantAppearance":"assistant-02","status":"idle","bubbles":null}})";
    main_->SetDefault("GET /api/desktop-pet/overview",
                      testsupport::StubAnswer::Body(200, overview).Header("Access-Control-Allow-Origin", "*"));
    main_->SetDefault("GET /api/desktop-pet/events",
                      testsupport::StubAnswer::Body(200, "event: desktop_pet.updated\ndata: " + overview + "\n\n",
                                                    "text/event-stream")
                          .Header("Access-Control-Allow-Origin", "*"));
    main_->SetDefault("GET /assets/office-sprites/character-bases/assistant-02.png",
                      testsupport::StubAnswer::Body(200, std::string(kPortrait), "image/png")
                          .Header("Access-Control-Allow-Origin", "*"));
  }

  bool Traced(std::string_view fragment) const {
    return testsupport::ReadFile(Trace()).find(fragment) != std::string::npos;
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

TEST_F(PetWindowProgram, ThePageBootsShowsThePortraitAndATypedReplyReachesTheMainProgram) {
  ServeAPortrait();
  main_->SetDefault("POST /api/desktop-pet/reply", testsupport::StubAnswer::Body(202, "{}"));
  ChildProcess pet = StartPet({"--server", main_->URL()}, "pet.log");
  ASSERT_TRUE(testsupport::WaitForWindow(display_->Name(), kTitle, 60s)) << pet.Output();

  // The shell's call by ID is there, and the portrait's pixels were read.
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"("event":"pet-boot")"); })) << testsupport::ReadFile(Trace());
  const std::string log = testsupport::ReadFile(Trace());
  const size_t boot = log.find(R"("event":"pet-boot")");
  const std::string boot_line = log.substr(log.rfind('\n', boot) + 1, boot - log.rfind('\n', boot));
  EXPECT_NE(boot_line.find(R"("byID":true)"), std::string::npos) << boot_line;
  EXPECT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"("characterAlphaReady":true)"); }))
      << testsupport::ReadFile(Trace());
  EXPECT_GE(main_->Count("GET /assets/office-sprites/character-bases/assistant-02.png"), 1u);
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"("event":"window-startup-position-applied")"); }));

  // A click on the pet (the window takes it once the pointer is over the character) opens the form.
  const std::string x = std::to_string(1438 + 450 - 10 - 88);
  const std::string y = std::to_string(738 + 310 - 100);
  ASSERT_TRUE(testsupport::EventuallyTrue([&] {
    (void)testsupport::RunOnDisplay(display_->Name(), "xdotool", {"mousemove", x, y, "click", "1"});
    return Traced(R"("event":"left-click-reply-open")");
  })) << testsupport::ReadFile(Trace());
  ASSERT_TRUE(testsupport::RunOnDisplay(display_->Name(), "xdotool", {"type", "--delay", "30", "hello pet"}));
  ASSERT_TRUE(testsupport::RunOnDisplay(display_->Name(), "xdotool", {"key", "Return"}));
  ASSERT_TRUE(main_->WaitForCount("POST /api/desktop-pet/reply", 1, 60s)) << testsupport::ReadFile(Trace());
  EXPECT_EQ(main_->Requests("POST /api/desktop-pet/reply").front().body, R"({"text":"hello pet"})");
  EXPECT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"({"data":{"length":9},"event":"reply-sent")"); }))
      << testsupport::ReadFile(Trace());
}

// Without a window manager nothing frames the pet, so what its window lets through lands on the
// window below. (On a desktop the window manager's frame must take over the window's input region
// for the same to hold: mutter and kwin do, openbox and xfwm4 do not.)
class PetWithoutWindowManager : public PetWindowProgram {
 protected:
  std::vector<std::string> DesktopPrograms() const override { return {}; }
};

TEST_F(PetWithoutWindowManager, AClickBesideTheCharacterReachesTheWindowBelowAndOneOnItReachesThePet) {
  // xev's window covers the screen under the pet and prints each button press it gets.
  auto below = ChildProcess::Start("/usr/bin/xev", {"-geometry", "1920x1080+0+0", "-event", "button"},
                                   {{"DISPLAY", display_->Name()}}, home_.File("xev.log"));
  ASSERT_TRUE(below) << below.error().Text();
  ASSERT_TRUE(testsupport::WaitForWindow(display_->Name(), "Event Tester", 30s));
  ServeAPortrait();
  ChildProcess pet = StartPet({"--server", main_->URL()}, "pet.log");
  ASSERT_TRUE(testsupport::WaitForWindow(display_->Name(), kTitle, 60s)) << pet.Output();
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"("characterAlphaReady":true)"); }))
      << testsupport::ReadFile(Trace());
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return Traced(R"("event":"window-startup-position-applied")"); }));

  const auto presses_below = [&] {
    const std::string seen = below->Output();
    size_t count = 0;
    for (size_t at = seen.find("ButtonPress event"); at != std::string::npos; at = seen.find("ButtonPress event", at + 1))
      ++count;
    return count;
  };
  // The window's top left corner shows nothing.
  EXPECT_TRUE(testsupport::EventuallyTrue([&] {
    (void)testsupport::RunOnDisplay(display_->Name(), "xdotool", {"mousemove", "1443", "743", "click", "1"});
    return presses_below() > 0;
  })) << below->Output() << testsupport::ReadFile(Trace());
  // The character takes its clicks.
  const std::string x = std::to_string(1438 + 450 - 10 - 88);
  const std::string y = std::to_string(738 + 310 - 100);
  EXPECT_TRUE(testsupport::EventuallyTrue([&] {
    (void)testsupport::RunOnDisplay(display_->Name(), "xdotool", {"mousemove", x, y, "click", "1"});
    return Traced(R"("event":"left-click-reply-open")");
  })) << testsupport::ReadFile(Trace());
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
