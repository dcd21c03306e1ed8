/*
 * Holds the steps both capture tools share, linked by the path of one temporary file.
 * TempPNG::Create makes it empty, runLocalPerceptionCommand lets ffmpeg fill it, and
 * localPerceptionImageResult reads it back into the result while the TempPNG still lives. The
 * permission check is separate and depends only on the execution.
 */
#include "internal/tools/perception/local_perception.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/base/base64.h"
#include "internal/platform/process.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::perception {
namespace {

// The size in a PNG's header chunk (IHDR, big-endian width and height); nullopt for anything else.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(std::string_view bytes) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes reach to the end of the height: signature 8, chunk length 4, type 4, width 4, height
  // 4. The size is tested first because substr throws when it starts past the end.
  if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    // The cast keeps bytes from 0x80 up from being sign-extended over the higher bits. 00 00 05 00
    // gives 1280.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  const uint32_t width = be32(16), height = be32(20);
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair{width, height};
}

}  // namespace

base::Result<TempPNG> TempPNG::Create(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return base::Fail(base::Error::New(ec.message()));
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX.png")).string();
  // Replaces the six X's in place, so pattern then holds the real path; 4 is the length of ".png".
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) return base::Fail("创建临时文件失败");
  // Takes ownership before the close, so the file is removed even if closing fails.
  TempPNG file(std::move(pattern));
  if (::close(fd) != 0) return base::Fail("关闭临时文件失败");
  return file;
}

TempPNG::~TempPNG() {
  // An empty path means there is no file to remove.
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code form does not report a failed removal by throwing, which a destructor must not
  // do.
  std::filesystem::remove(path_, ec);
}

base::Status runLocalPerceptionCommand(const base::Context& ctx, const std::string& ffmpeg,
                                       const std::vector<std::string>& args) {
  platform::TailCapture unread(4096);
  VELMAR_ASSIGN_OR_RETURN(platform::ProcessExit exit,
                          platform::RunProcess(ctx, {.program = ffmpeg,
                                                     .args = args,
                                                     .stderr_sink = &unread,
                                                     .timeout = kCaptureTimeout}));
  if (exit.Success()) return {};
  // A canceled call and one that ran out of time share this text.
  if (exit.timed_out || exit.canceled) return base::Fail("命令执行超时");
  return base::Fail("命令执行失败");
}

domain::ToolResult localPerceptionError(const domain::ToolCall& call, std::string text) {
  return toolapi::callResult(call, std::move(text), true);
}

domain::ToolResult localPerceptionImageResult(const domain::ToolCall& call, const std::string& path,
                                              std::string_view label) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return localPerceptionError(call, "读取采集图片失败。");
  std::ostringstream read;
  read << in.rdbuf();
  const std::string bytes = read.str();
  const auto size = pngSize(bytes);
  if (!size) return localPerceptionError(call, "采集结果不是有效的 PNG 图片。");
  domain::ToolResult result = toolapi::callResult(call, std::string(label) + "，尺寸 " + std::to_string(size->first) +
                                                            "x" + std::to_string(size->second) +
                                                            "，图片已交给模型分析。");
  // The picture travels inside the result itself, so it remains usable after the temporary file is
  // deleted.
  result.TransientImageURL = "data:image/png;base64," + base::Base64Encode(bytes);
  return result;
}

std::optional<base::Error> outsideTurnCaptureRequest(const toolapi::Execution& execution) {
  // The phrase names the act and becomes part of the justification shown with the request.
  return toolapi::OutsideTurnRequest(execution, "截取屏幕或摄像头画面");
}

}  // namespace velmar::tools::perception
