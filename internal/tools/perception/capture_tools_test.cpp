/*
 * Tests the building blocks of the capture tools directly, so no screen, camera or ffmpeg is
 * needed: the permission rule, the argument lists, the reading of a PNG and the temporary file.
 * Changes to PATH and TMPDIR go through ScopedEnvVar, and files are placed in a TempDir.
 */
#include "internal/tools/perception/capture_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/base64.h"
#include "internal/domain/turn.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"
#include "internal/tools/perception/local_perception.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmar::tools::perception {
namespace {

namespace fs = std::filesystem;

// Asking takes three things together: an external source, "default" mode and no grant for this
// very tool. The cases that do not ask each break one of them, and the camera grant shows that
// permission for one tool does not cover the other.
TEST(OutsideTurnCaptureTest, OnlyATurnFromOutsideInDefaultModeAsksAndOnlyUntilGranted) {
  const domain::PermissionResource screen{.Kind = "tool", .Tool = "capture_screen"};
  const domain::PermissionResource camera{.Kind = "tool", .Tool = "capture_camera"};
  const struct {
    std::string name;
    std::string mode;
    std::string_view source;
    std::vector<domain::PermissionResource> grants;
    bool asks;
  } cases[] = {
      {"an online group's turn", "default", domain::kTurnSourceExternal, {}, true},
      {"granted for the run", "default", domain::kTurnSourceExternal, {screen}, false},
      {"granted for the other tool only", "default", domain::kTurnSourceExternal, {camera}, true},
      {"full access", "full_access", domain::kTurnSourceExternal, {}, false},
      {"the chairman's turn", "default", domain::kTurnSourceHuman, {}, false},
      {"a colleague's message", "default", domain::kTurnSourceAgent, {}, false},
      {"no stored turn", "default", "", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolapi::Execution execution;
    execution.Call = {.ID = "c1", .Name = "capture_screen"};
    execution.ToolPermissionMode = c.mode;
    execution.TurnSource.Kind = std::string(c.source);
    execution.PermissionGrants = c.grants;
    const std::optional<base::Error> ask = outsideTurnCaptureRequest(execution);
    ASSERT_EQ(ask.has_value(), c.asks);
    // The remaining checks read the request, which exists only when the case asks.
    if (!ask) continue;
    auto request = toolapi::RequiredPermissions(*ask);
    ASSERT_TRUE(request.has_value());
    // The resource carries the name of the call's tool, so granting it gives exactly the second
    // case, which no longer asks.
    EXPECT_EQ(request->Resources, std::vector<domain::PermissionResource>{screen});
    EXPECT_EQ(request->Justification, "这条消息来自公司外部，截取屏幕或摄像头画面前需要你的确认。");
  }
}

TEST(ScreenCaptureArgsTest, TheWholeScreenWithoutANumberAndNoListingForABadOne) {
  auto whole = screenCaptureArgs({}, ":7", "", "/tmp/x.png");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate",
                                              "1", "-i", ":7", "-frames:v", "1", "/tmp/x.png"}));
  // xrandr is never reached: the search path holds none.
  testsupport::ScopedEnvVar path("PATH", "/nonexistent");
  // The values fail for different reasons: "0" and "-1" parse but are below 1, "abc" has no
  // digits, and "1.5" and "2x" leave text behind after the number.
  for (const char* bad : {"0", "-1", "abc", "1.5", "2x"}) {
    auto refused = screenCaptureArgs({}, ":7", bad, "/tmp/x.png");
    ASSERT_FALSE(refused.has_value()) << bad;
    // The text matters: without xrandr even a good number fails, so only this message proves that
    // the number itself was refused.
    EXPECT_EQ(refused.error().Text(), "屏幕编号不正确") << bad;
  }
  EXPECT_FALSE(screenCaptureArgs({}, ":7", "1", "/tmp/x.png").has_value()) << "no monitors without xrandr";
}

TEST(CameraCaptureArgsTest, OneFrameOfTheDevice) {
  EXPECT_EQ(cameraCaptureArgs("/dev/video0", "/tmp/c.png"),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "v4l2", "-framerate", "30", "-i",
                                      "/dev/video0", "-frames:v", "1", "/tmp/c.png"}));
}

// A PNG's signature and header chunk, and what follows.
std::string PNGHead(uint32_t width, uint32_t height) {
  // The length is given because the literal contains zero bytes, which would otherwise end it
  // early. The 16 bytes are the signature (8), the chunk's length (4) and its type (4).
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Writes each value with its high byte first: 1280 becomes 00 00 05 00 and 720 becomes 00 00 02
  // d0.
  for (uint32_t v : {width, height})
    for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<char>((v >> shift) & 0xff));
  // Fills the 13-byte header after width and height. The result is 29 bytes with no checksum or
  // pixels, enough for a reader that looks only at the first 24.
  return bytes + std::string("\x08\x02\0\0\0", 5);
}

TEST(LocalPerceptionImageResultTest, ReadsTheSizeAndHandsOnTheBytesUnchanged) {
  testsupport::TempDir dir;
  const domain::ToolCall call{.ID = "c1", .Name = "capture_screen"};
  // The JPEG is padded to 44 bytes so that its signature refuses it and not its length.
  const struct {
    std::string name;
    std::optional<std::string> bytes;  // nullopt: no file
    std::string content;
    bool error;
  } cases[] = {
      {"a picture", PNGHead(1280, 720), "已截取当前屏幕，尺寸 1280x720，图片已交给模型分析。", false},
      {"a JPEG", std::string("\xff\xd8\xff\xe0", 4) + std::string(40, 'x'), "采集结果不是有效的 PNG 图片。", true},
      {"an empty file", "", "采集结果不是有效的 PNG 图片。", true},
      {"no file", std::nullopt, "读取采集图片失败。", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / (c.name + ".png")).string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before they are read. Without bytes no file is made.
    if (c.bytes) std::ofstream(path, std::ios::binary) << *c.bytes;
    const domain::ToolResult result = localPerceptionImageResult(call, path, "已截取当前屏幕");
    EXPECT_EQ(result.ToolCallID, "c1");
    EXPECT_EQ(result.Content, c.content);
    EXPECT_EQ(result.IsError, c.error);
    // The bytes are dereferenced only in the branch without an error, so the case with no file
    // never touches an empty optional.
    EXPECT_EQ(result.TransientImageURL, c.error ? "" : "data:image/png;base64," + base::Base64Encode(*c.bytes));
  }
}

TEST(TempPNGTest, IsCreatedEmptyInTheTemporaryFolderAndGoesWithTheValue) {
  testsupport::TempDir dir;
  // temp_directory_path reads TMPDIR, which sends the file into this test's own folder.
  testsupport::ScopedEnvVar tmp("TMPDIR", dir.path().c_str());
  // Kept outside the block so the file can be looked for after its owner is gone.
  std::string path;
  {
    auto file = TempPNG::Create("velmar-screen-");
    ASSERT_TRUE(file.has_value()) << file.error().Text();
    path = file->Path();
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name.starts_with("velmar-screen-") && name.ends_with(".png")) << name;
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace velmar::tools::perception
