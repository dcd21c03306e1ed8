// What the two capture tools share: a temporary PNG that never outlives the call, ffmpeg run
// within its time limit, the picture handed to the model, and the approval asked first when the
// run's turn came from outside the company.
//
// Thread-safety: stateless; calls may run at once, each with its own file and ffmpeg.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::perception {

// One ffmpeg capture may take this long; then its process group is killed.
inline constexpr std::chrono::seconds kCaptureTimeout{8};

// An empty file in the system's temporary folder named by pattern ("velmar-screen-*.png", the "*"
// a unique random text), deleted when the value goes away.
class TempPNG {
 public:
  static base::Result<TempPNG> Create(std::string_view prefix);
  TempPNG(TempPNG&& other) noexcept : path_(std::exchange(other.path_, "")) {}
  TempPNG& operator=(TempPNG&&) = delete;
  ~TempPNG();
  const std::string& Path() const { return path_; }

 private:
  explicit TempPNG(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Runs ffmpeg to its end, its output discarded; fails when it does not start, fails or runs past
// kCaptureTimeout (or ctx ends).
base::Status runLocalPerceptionCommand(const base::Context& ctx, const std::string& ffmpeg,
                                       const std::vector<std::string>& args);

// The success result for the picture in path: "<label>，尺寸 WxH，图片已交给模型分析。" and the
// picture as a PNG data URL; a failure result when the file cannot be read or is no PNG.
domain::ToolResult localPerceptionImageResult(const domain::ToolCall& call, const std::string& path,
                                              std::string_view label);

// A failure result with text.
domain::ToolResult localPerceptionError(const domain::ToolCall& call, std::string text);

// In "default" mode, a run whose turn came from outside the company (an online group, the outside
// inbox) may not photograph the chairman's screen or room unasked: the permission request for the
// tool's "capture" resource, unless the run has it granted. nullopt when the capture may go on.
std::optional<base::Error> outsideTurnCaptureRequest(const toolapi::Execution& execution);

}  // namespace velmar::tools::perception
