// The screen and camera capture tools on the running program: the real ffmpeg grabbing a private
// Xvfb display (x11grab), the monitors as xrandr lists them, and cameras under a device root of the
// test's own whose capture is a shim writing a test picture or hanging. The picture reaches the
// model's next request; no temporary picture stays behind. In "default" mode a turn from outside
// the company asks before it captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/audioio/device_id.h"
#include "internal/base/json.h"
#include "internal/platform/process.h"
#include "tests/e2e/tool_call_program.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/virtual_display.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

constexpr std::string_view kImageNote =
    "工具 capture_screen 刚返回了需要结合分析的图片，请基于这些图片继续处理；如果当前模型不支持图片输入，请明确说明。";

// SetUp starts the display and writes the shims; a test then passes Env() to Serve, possibly
// changed, and scripts tool calls with RunCalls or ScriptCalls. Shims and program meet only
// through folders under home_: args_dir_ records camera captures, and tmp_ shows which pictures
// were left.
class CaptureProgram : public testing::ToolCallProgram {
 protected:
  void SetUp() override {
    // A model that takes pictures, so that they reach its requests.
    SetUpWithModel("      modelTypes:\n        chat: multimodal\n");
    // The width must stay the sum of the two monitors that the xrandr shim prints: 512 + 768 =
    // 1280, both 720 high.
    auto display = testsupport::VirtualDisplay::Start("1280x720x24");
    ASSERT_TRUE(display.has_value()) << display.error().Text();
    display_ = std::move(*display);
    fs::create_directories(tmp_);
    fs::create_directories(args_dir_);
    fs::create_directories(bin_);
    MakeCamera("video0", "Velmar Test Cam");
    MakeCamera("video1", "Hanging Cam");
    // A failed ASSERT inside WriteShims returns from WriteShims only. As the last step of SetUp
    // nothing runs after it, and gtest then skips the test body.
    WriteShims();
  }

  // The device node is an empty regular file, which is enough because the ffmpeg shim never opens
  // it. The name is put where Linux keeps it for a video device, under sys/class/video4linux.
  void MakeCamera(const std::string& node, const std::string& name) {
    fs::create_directories(cameras_ / "dev");
    std::ofstream(cameras_ / "dev" / node);
    fs::create_directories(cameras_ / "sys" / "class" / "video4linux" / node);
    std::ofstream(cameras_ / "sys" / "class" / "video4linux" / node / "name") << name << "\n";
  }

  static void Executable(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the script is complete and
    // no longer open for writing when it is run. Linux refuses to execute a file that is still
    // open for writing.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }

  // ffmpeg: a camera capture notes its arguments and writes a 320x240 test picture, or hangs for
  // video1; anything else is the real ffmpeg. xrandr: two monitors side by side on the 1280x720
  // screen (Xvfb keeps no monitors of its own beyond its one screen).
  void WriteShims() {
    auto real = platform::LookPath("ffmpeg");
    ASSERT_TRUE(real.has_value());
    // Padding the arguments with spaces makes v4l2 match as a whole word only. The arguments are
    // written before the hang, so a hung capture is recorded too. The file is named by $$, and
    // exec keeps that pid, so the name is also the pid of the sleeping process. Taking the last
    // argument as the output path with "${@: -1}" needs bash, not plain sh.
    Executable(ffmpeg_, "#!/bin/bash\n"
                        "case \" $* \" in *' v4l2 '*) ;; *) exec " + *real + " \"$@\";; esac\n"
                        "printf '%s\\n' \"$@\" > " + ShellQuote(args_dir_.string()) + "/$$\n"
                        "case \"$*\" in *video1*) exec sleep 300;; esac\n"
                        "exec " + *real + " -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240 "
                        "-frames:v 1 \"${@: -1}\"\n");
    // A monitor reads as width/mm x height/mm + x + y, so the second is 768x720 and starts at x =
    // 512, where the first one ends. The shim prints the same list whatever its arguments are.
    Executable(bin_ / "xrandr", "#!/bin/sh\nprintf 'Monitors: 2\\n 0: +*left 512/135x720/190+0+0  screen\\n"
                                " 1: right 768/203x720/190+512+0 \\n'\n");
  }

  // Needs display_, so it can be called only after SetUp. bin_ goes in front of PATH so that a
  // lookup of xrandr by name meets the shim before an installed one.
  std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env = Offline();
    env["DISPLAY"] = display_->Name();
    env["TMPDIR"] = tmp_.string();
    env["VELMAR_FFMPEG_PATH"] = ffmpeg_.string();
    env["VELMAR_VIDEO_DEVICE_ROOT"] = cameras_.string();
    env["PATH"] = bin_.string() + ":" + std::getenv("PATH");
    return env;
  }

  // The pictures left in the program's temporary folder.
  std::vector<std::string> LeftPictures() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp_)) left.push_back(entry.path().filename().string());
    return left;
  }

  // The camera captures started, by pid.
  std::map<pid_t, std::vector<std::string>> CameraCalls() const {
    std::map<pid_t, std::vector<std::string>> calls;
    for (const auto& entry : fs::directory_iterator(args_dir_)) {
      std::ifstream in(entry.path());
      std::vector<std::string> args;
      for (std::string line; std::getline(in, line);) args.push_back(line);
      calls[std::stoi(entry.path().filename().string())] = std::move(args);
    }
    return calls;
  }

  std::unique_ptr<testsupport::VirtualDisplay> display_;
  // These paths are computed when the fixture is constructed, from the home_ of the base class.
  // The folders themselves exist only once SetUp has made them.
  fs::path tmp_ = home_.path() / "tmp";
  fs::path args_dir_ = home_.path() / "camera-args";
  fs::path bin_ = home_.path() / "bin";
  fs::path cameras_ = home_.path() / "devices";
  fs::path ffmpeg_ = home_.path() / "ffmpeg-shim";
};

TEST_F(CaptureProgram, TheScreenIsCapturedWholeOrByMonitorAndHandedToTheModel) {
  Serve(Env());
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"capture_screen", "{}"},
      {"capture_screen", R"({"display":" 2 "})"},
      {"capture_screen", R"({"display":2})"},
      {"capture_screen", R"({"display":"0"})"},
      {"capture_screen", R"({"display":"-1"})"},
      {"capture_screen", R"({"display":"abc"})"},
      {"capture_screen", R"({"display":"9"})"},
      {"capture_screen", R"({"display":"1"})"},
  };
  // Results are keyed by tool name and by position in the whole list of calls, counted from 0.
  auto results = RunCalls(calls, "default");
  const std::string whole = "已截取当前屏幕，尺寸 1280x720，图片已交给模型分析。";
  const std::string refused = "屏幕编号不可用，请选择当前存在的显示器。";
  EXPECT_EQ(results["capture_screen#0"], whole);
  // Display numbers are text, counted from 1 and trimmed: " 2 " picks the second monitor, 768
  // wide. The number 2 in the next call is ignored and gives the whole screen.
  EXPECT_EQ(results["capture_screen#1"], "已截取当前屏幕，尺寸 768x720，图片已交给模型分析。") << "the second monitor";
  EXPECT_EQ(results["capture_screen#2"], whole) << "a number is no display text";
  // With two monitors, 0, -1 and 9 are out of range and abc is no number; each is refused instead
  // of falling back to the whole screen.
  for (int i : {3, 4, 5, 6}) EXPECT_EQ(results["capture_screen#" + std::to_string(i)], refused) << i;
  EXPECT_EQ(results["capture_screen#7"], "已截取当前屏幕，尺寸 512x720，图片已交给模型分析。");

  const std::string next = model_->Requests().back().body;
  EXPECT_NE(next.find(kImageNote), std::string::npos);
  EXPECT_NE(next.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos) << "the PNG itself";
  EXPECT_TRUE(LeftPictures().empty());
}

TEST_F(CaptureProgram, TheCameraIsFoundByNameOrIDAndAHangingOneIsEnded) {
  Serve(Env());
  const std::string video0 = (cameras_ / "dev" / "video0").string();
  auto results = RunCalls({{"capture_camera", "{}"},
                           {"capture_camera", R"({"device":"default"})"},
                           {"capture_camera", R"({"device":"Velmar Test Cam"})"},
                           {"capture_camera", R"({"device":")" + audioio::DeviceID(audioio::kV4L2VideoPrefix, video0) + R"("})"},
                           {"capture_camera", R"({"device":"Default"})"}},
                          "default");
  const std::string taken = "已通过摄像头抓拍当前画面，尺寸 320x240，图片已交给模型分析。";
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(results["capture_camera#" + std::to_string(i)], taken) << i;
  // The word default is matched by exact case. "Default" is therefore taken as a camera's name,
  // and no camera has it.
  EXPECT_EQ(results["capture_camera#4"], "没有找到可用的摄像头，请检查设备连接和系统权限。");
  const auto calls = CameraCalls();
  // Five calls but four captures: the unknown device is refused before ffmpeg is started.
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& [pid, args] : calls) {
    ASSERT_EQ(args.size(), 13u);
    // The first twelve arguments are the same for all four calls, so an empty request and
    // "default" both resolve to video0. The thirteenth is the output file, checked below.
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "v4l2", "-framerate", "30",
                                        "-i", video0, "-frames:v", "1"}));
    const fs::path file = args.back();
    EXPECT_EQ(file.parent_path(), tmp_);
    EXPECT_TRUE(file.filename().string().starts_with("velmar-camera-") && file.extension() == ".png") << file;
  }

  // The shim for video1 sleeps for 300 seconds and writes no picture, so this call can only end in
  // the failure text.
  auto hung = RunCalls({{"capture_camera", R"({"device":"Hanging Cam"})"}}, "default");
  EXPECT_EQ(hung["capture_camera#0"], "摄像头抓拍失败，请确认摄像头可用且已授予摄像头权限。");
  for (const auto& [pid, args] : CameraCalls()) {
    // The four earlier captures are still recorded in args_dir_; skipping their pids leaves the
    // hung one.
    if (calls.contains(pid)) continue;
    // Index 9 is the value after -i, in the argument order checked above.
    EXPECT_EQ(args[9], (cameras_ / "dev" / "video1").string());
    EXPECT_TRUE(testsupport::ProcessGroupMembers(pid).empty()) << "its group was killed";
  }
  EXPECT_TRUE(LeftPictures().empty());
}

TEST_F(CaptureProgram, WithoutFFmpegNothingIsCaptured) {
  std::map<std::string, std::string> env = Env();
  // SetUp has already found a real ffmpeg on PATH, so these answers also show that the program
  // does not fall back to it when the configured path is missing.
  env["VELMAR_FFMPEG_PATH"] = "/nonexistent/ffmpeg";
  Serve(env);
  auto results = RunCalls({{"capture_camera", "{}"}, {"capture_screen", "{}"}}, "default");
  EXPECT_EQ(results["capture_camera#0"], "摄像头组件不可用，请重新安装 Orlavanta。");
  EXPECT_EQ(results["capture_screen#1"], "屏幕截取组件不可用，请重新安装 Orlavanta。");
  EXPECT_TRUE(LeftPictures().empty());
}

// The same scripted call in a turn of the chairman's and in a turn of an online group's message.
TEST_F(CaptureProgram, ATurnFromOutsideTheCompanyAsksBeforeTheScreenIsCaptured) {
  // The group's turn is stored before the program starts, so it is already in the queue when the
  // chairman's message is posted.
  Seed([](store::SQLiteStore& s) {
    // Queued behind the chairman's message to come.
    const base::Time later = base::Time::Now().Add(std::chrono::hours(1));
    domain::ConversationTurn turn = store::testing::MakeTurn("turn-group", "conv-1", "p1", later);
    turn.Source = {.Kind = std::string(domain::kTurnSourceExternal), .Channel = "social_group"};
    turn.ToolPermissionMode = "default";
    return s.CreateConversationTurnWithMessage(
                {}, turn, store::testing::MakeMessage("msg-group", "conv-1", "p1", domain::kRoleUser, "", later))
        .has_value();
  });
  Serve(Env());
  const std::vector<std::pair<std::string, std::string>> calls = {{"capture_screen", "{}"}};
  // The scripts are used up in order, so the turns must run in the order they are scripted here.
  ScriptCalls(calls);  // the chairman's turn
  ScriptCalls(calls);  // the group's
  ASSERT_EQ(PostMessage("default"), 200);
  ASSERT_EQ(WaitSql("SELECT count(*) FROM runs WHERE status = 'completed';", "1"), "1") << serving_->child.Output();
  const std::string whole = "已截取当前屏幕，尺寸 1280x720，图片已交给模型分析。";
  // The second argument is the index of the model request that carries the results. Requests 0 and
  // 1 belong to the chairman's turn: 0 is answered with the call, 1 brings its result. Request 2
  // is answered with the group's call, and request 3 follows only after the approval.
  EXPECT_EQ(ResultsOf(calls, 1)["capture_screen#0"], whole) << "the chairman's turn captures at once";

  ASSERT_EQ(WaitSql("SELECT count(*) FROM permission_records WHERE status = 'pending';", "1"), "1")
      << serving_->child.Output();
  EXPECT_EQ(Sql("SELECT count(*) FROM permission_records;"), "1") << "none for the chairman's turn";
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.request.resources[0].kind') FROM permission_records;"),
            "tool");
  EXPECT_EQ(Sql("SELECT status FROM conversation_turns WHERE id = 'turn-group';"), "waiting_permission");
  EXPECT_TRUE(LeftPictures().empty()) << "nothing captured while it waits";
  // Two requests for the chairman's turn and one for the group's, whose call is now waiting for
  // permission.
  EXPECT_EQ(model_->Requests().size(), 3u);

  const std::string id = Sql("SELECT id FROM permission_records WHERE status = 'pending';");
  auto approved = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/permissions/" + id + "/approve",
                                     {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(approved && approved->status == 200) << (approved ? approved->body : approved.error().Text());
  // The approved turn resumes and runs to its end without a new message being posted.
  ASSERT_EQ(WaitSql("SELECT count(*) FROM runs WHERE status = 'completed';", "2"), "2") << serving_->child.Output();
  EXPECT_EQ(ResultsOf(calls, 3)["capture_screen#0"], whole);
  EXPECT_TRUE(LeftPictures().empty());
}

}  // namespace
}  // namespace velmar
