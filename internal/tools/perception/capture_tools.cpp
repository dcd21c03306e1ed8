/*
 * Builds the ffmpeg command for a single screen or camera frame and runs it for the two capture
 * tools. Each Execute settles permission first, then gathers ffmpeg, a temporary PNG and the
 * source, and leaves running the command and reading the picture to the local perception helpers.
 * Only the permission request leaves as a failed Result; later problems become error results the
 * model can read. The TempPNG has to live until the picture has been read, because its destructor
 * deletes the file.
 */
#include "internal/tools/perception/capture_tools.h"

#include <charconv>

#include "internal/audioio/catalog.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/config/env.h"
#include "internal/platform/xrandr_monitors.h"
#include "internal/tools/perception/local_perception.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::tools::perception {
namespace {

toolapi::Spec captureSpec(std::string_view name, std::string_view description, std::string_view parameter,
                          std::string_view parameter_description) {
  // The parameter is a string for both tools, even for a monitor number, which screenCaptureArgs
  // parses itself.
  const base::AnyJson properties = {{parameter, {{"type", "string"}, {"description", parameter_description}}}};
  return toolapi::Spec{.Name = std::string(name),
                       .Description = std::string(description),
                       .Parameters = toolapi::objectSchema(properties, {}),
                       .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

// An unset variable and a blank one both give the empty string.
std::string environment(std::string_view name) {
  return std::string(base::TrimSpace(config::OsEnv().LookupEnv(name).value_or("")));
}

}  // namespace

base::Result<std::vector<std::string>> screenCaptureArgs(const base::Context& ctx, const std::string& display,
                                                         const std::string& number, const std::string& file) {
  // "-y" is needed because the output file already exists: TempPNG creates it empty, and ffmpeg
  // does not overwrite without it.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "1"};
  if (number.empty()) {
    args.insert(args.end(), {"-i", display});
  } else {
    int position = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), position);
    // from_chars stops at the first character it cannot use, so "2x" yields 2 and only the
    // comparison with the end refuses it. Overflow is reported through ec. All this comes before
    // the monitors are listed, so a malformed number costs no query.
    if (ec != std::errc() || end != number.data() + number.size() || position < 1) return base::Fail("屏幕编号不正确");
    VELMAR_ASSIGN_OR_RETURN(std::vector<platform::DisplayBounds> monitors, platform::ListXRandRMonitors(ctx, display));
    if (static_cast<size_t>(position) > monitors.size()) return base::Fail("屏幕编号不存在");
    // The number counts from 1 and the vector from 0; the two checks above keep the index in
    // range.
    const platform::DisplayBounds& b = monitors[static_cast<size_t>(position) - 1];
    // "-video_size" must stand before "-i", since ffmpeg applies options to the input or output
    // that follows them. A 1920x1080 monitor at X 1280, Y 0 of display ":0" gives "-video_size
    // 1920x1080 -i :0+1280,0".
    args.insert(args.end(), {"-video_size", std::to_string(b.Width) + "x" + std::to_string(b.Height), "-i",
                             display + "+" + std::to_string(b.X) + "," + std::to_string(b.Y)});
  }
  args.insert(args.end(), {"-frames:v", "1", file});
  return args;
}

std::vector<std::string> cameraCaptureArgs(const std::string& device, const std::string& file) {
  return {"-hide_banner", "-loglevel", "error", "-y", "-f", "v4l2", "-framerate", "30",
          "-i", device, "-frames:v", "1", file};
}

toolapi::Spec CaptureScreenTool::Spec() const {
  return captureSpec("capture_screen", "截取当前电脑屏幕单帧，帮助你理解用户当前屏幕正在显示什么。只描述可见内容，不猜测屏幕外信息。",
                     "display", "可选屏幕编号；为空时截取默认范围。");
}

base::Result<domain::ToolResult> CaptureScreenTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  // Comes before any file or process is made. It is returned as a failure and not as an error
  // result, so the caller can recognise the request and ask.
  if (auto ask = outsideTurnCaptureRequest(execution)) return base::Fail(*ask);
  const domain::ToolCall& call = execution.Call;
  // Owned by this call: whichever return is taken below, the file is removed.
  auto file = TempPNG::Create("velmar-screen-");
  if (!file) return localPerceptionError(call, "创建临时截图文件失败。");
  const std::string number(base::TrimSpace(toolapi::stringArg(call.Arguments, "display")));
  auto ffmpeg = audioio::ResolveFFmpegPath("");
  if (!ffmpeg) return localPerceptionError(call, "屏幕截取组件不可用，请重新安装 Orlavanta。");
  auto args = screenCaptureArgs(ctx, environment("DISPLAY"), number, file->Path());
  // A malformed number, a missing monitor and a failed listing all end in this one text.
  if (!args) return localPerceptionError(call, "屏幕编号不可用，请选择当前存在的显示器。");
  if (!runLocalPerceptionCommand(ctx, *ffmpeg, *args))
    return localPerceptionError(call, "截取屏幕失败，请确认屏幕当前可用。");
  return localPerceptionImageResult(call, file->Path(), "已截取当前屏幕");
}

toolapi::Spec CaptureCameraTool::Spec() const {
  return captureSpec(
      "capture_camera",
      "抓拍当前电脑摄像头单帧，帮助你描述用户可见的表情或姿态。只描述画面可见现象，不做身份识别、健康诊断或真实情绪断言。",
      "device", "可选摄像头设备编号、ID 或名称；为空或 default 时使用默认摄像头。");
}

base::Result<domain::ToolResult> CaptureCameraTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  if (auto ask = outsideTurnCaptureRequest(execution)) return base::Fail(*ask);
  const domain::ToolCall& call = execution.Call;
  // Resolved before the device, because the catalog is built with the path.
  auto ffmpeg = audioio::ResolveFFmpegPath("");
  if (!ffmpeg) return localPerceptionError(call, "摄像头组件不可用，请重新安装 Orlavanta。");
  auto file = TempPNG::Create("velmar-camera-");
  if (!file) return localPerceptionError(call, "创建临时摄像头图片文件失败。");
  // A root given to the constructor wins; otherwise the environment is read anew for each call.
  const audioio::Catalog catalog{
      .FFmpegPath = *ffmpeg,
      .VideoDeviceRoot = video_device_root_.empty() ? environment("VELMAR_VIDEO_DEVICE_ROOT") : video_device_root_};
  auto device = catalog.ResolveVideoInput(ctx, toolapi::stringArg(call.Arguments, "device"));
  if (!device) return localPerceptionError(call, "没有找到可用的摄像头，请检查设备连接和系统权限。");
  if (!runLocalPerceptionCommand(ctx, *ffmpeg, cameraCaptureArgs(*device, file->Path())))
    return localPerceptionError(call, "摄像头抓拍失败，请确认摄像头可用且已授予摄像头权限。");
  return localPerceptionImageResult(call, file->Path(), "已通过摄像头抓拍当前画面");
}

}  // namespace velmar::tools::perception
