// The two capture tools: capture_screen takes one frame of the X display (DISPLAY) with ffmpeg's
// x11grab, the whole screen or one XRandR monitor; capture_camera one frame of a V4L2 camera. Each
// hands the picture to the model as an image for the rest of the run; its temporary PNG is gone
// when the call returns, whatever the outcome.
//
// Both are "readonly": the chairman's own turns capture at once. In "default" mode a turn from
// outside the company asks the chairman first (local_perception.h).
//
// Errors: none of their own; every problem is an error result with a fixed text of
// capture_tools.cpp (ffmpeg's output and the system's errors are neither shown nor logged).
// Thread-safety: the tools keep no state; calls may run at once.
#pragma once

#include <string>

#include "internal/toolapi/tool.h"

namespace velmar::tools::perception {

class CaptureScreenTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// The cameras are looked for under video_device_root; empty: VELMAR_VIDEO_DEVICE_ROOT, else "/".
class CaptureCameraTool final : public toolapi::Tool {
 public:
  explicit CaptureCameraTool(std::string video_device_root = "") : video_device_root_(std::move(video_device_root)) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::string video_device_root_;
};

// ffmpeg's arguments for a screen capture into file: with a monitor number (from 1, XRandR's
// order) its rectangle, else the whole screen. Fails for a number that is not a decimal integer of
// at least 1 or names no monitor, or when the monitors cannot be listed.
base::Result<std::vector<std::string>> screenCaptureArgs(const base::Context& ctx, const std::string& display,
                                                         const std::string& number, const std::string& file);

std::vector<std::string> cameraCaptureArgs(const std::string& device, const std::string& file);

}  // namespace velmar::tools::perception
