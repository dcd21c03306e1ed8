// The DirectShow device listing of ffmpeg ("-list_devices true -f dshow -i dummy"): how Windows
// names its microphones and cameras, and the catalog IDs they get.
//
// A line ending in `"NAME" (audio)` or `"NAME" (video)` is a device; a later line ending in
// `Alternative name "ALT"` gives the device above it its alternative name (often a device path),
// which ffmpeg then takes as the specifier after "audio=" or "video=". Every other line is ignored.
// Keys: the alternative name when there is one, else the name, "#" and how many devices of the
// same name and kind came before it.
//
// Errors: "枚举 Windows 音视频设备失败" when the run failed and named no device;
// "没有发现可用的录音输入设备" when there is no microphone. A run that failed but named devices
// is a success.
// Thread-safety: stateless; each call runs the command once through the given runner.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::audioio {

// Runs program with args under ctx: everything it wrote to standard output and standard error, in
// one text, and the run's failure (a failure status included) beside it.
struct CommandOutput {
  std::string Output;
  base::Status Run;
};
using CommandRunner =
    std::function<CommandOutput(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args)>;

// The arguments of the listing, in order.
std::vector<std::string> DirectShowListingArgs();

struct DirectShowDevice {
  std::string ID;         // "dshow-audio:..." or "dshow-video:..."
  std::string Name;       // the display name
  std::string Specifier;  // the alternative name when there is one, else the name
};

struct DirectShowListing {
  std::vector<DirectShowDevice> Audio;
  std::vector<DirectShowDevice> Video;
};

// The devices of one listing's output, in order of appearance.
DirectShowListing ParseDirectShowListing(std::string_view output);

// Runs the listing with ffmpeg through run (required); the run's failure counts only when the
// output names no device.
base::Result<DirectShowListing> ListDirectShow(const base::Context& ctx, const std::string& ffmpeg,
                                               const CommandRunner& run);

// The microphones of the listing; "没有发现可用的录音输入设备" when there is none.
base::Result<std::vector<DirectShowDevice>> ListDirectShowAudio(const base::Context& ctx, const std::string& ffmpeg,
                                                                const CommandRunner& run);

}  // namespace velmar::audioio
