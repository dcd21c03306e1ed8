// Catalog: the system's one view of the computer's audio inputs and outputs, with stable text IDs
// that the settings keep, and the way back from a stored ID to what its user opens.
//
// On this platform the devices are the sound server's (PulseAudio, or PipeWire through
// pipewire-pulse): the inputs are its sources that are not monitors of a sink, ID "pulse-source:"
// + escaped source name, the recorder's input after "-f pulse -i" the source name; the outputs
// are its sinks, ID "pulse-sink:" + escaped sink name, opened by that name. ffmpeg is located
// before anything is listed, since every user of an input runs it.
//
// A Catalog with no fields set is complete. Nothing is cached: each call lists the devices anew,
// so a device plugged in or removed shows at the next call. The list is all or nothing: without
// any input or without any output it fails.
//
// Errors: kErrAudioDeviceNotFound ("audio device not found") for an ID no current device has;
// kErrFFmpegNotFound; "没有发现可用的录音输入设备", "没有发现可用的语音输出设备"; the sound
// server's errors (their texts contain "当前系统暂不支持" when there is no server). Nothing is
// logged here.
// Thread-safety: a plain value without shared state; any number of calls may run at once.
#pragma once

#include <string>
#include <vector>

#include "internal/audioio/ffmpeg_path.h"
#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::audioio {

extern const base::Error kErrAudioDeviceNotFound;  // "audio device not found"

// The name the catalog gives the system's default output.
inline constexpr std::string_view kDefaultOutputName = "系统默认输出";

struct Device {
  std::string ID;
  std::string Name;
};

struct Devices {
  std::vector<Device> Inputs;
  std::vector<Device> Outputs;
};

struct ResolvedInput {
  std::string ID;
  std::string Name;
  int Index = 0;          // position in the input listing, from 0
  std::string Specifier;  // what the recorder gives ffmpeg after "-i"
};

struct ResolvedOutput {
  std::string ID;    // empty for the system default
  std::string Name;
  std::string UID;   // the name the output is opened by; empty for the system default
  int Index = -1;
};

struct Catalog {
  // An explicit ffmpeg (the recorder passes the one it located); empty: ResolveFFmpegPath's search.
  std::string FFmpegPath;
  // Where the cameras' device files and sysfs are looked for; empty: "/" (video_inputs.h).
  std::string VideoDeviceRoot;

  base::Result<Devices> List(const base::Context& ctx) const;
  // A blank ID: the first input of the listing.
  base::Result<ResolvedInput> ResolveInput(const base::Context& ctx, std::string_view id) const;
  // A blank ID: the system default output, at once and without listing. An ID that no current
  // output has (none left included) is kErrAudioDeviceNotFound.
  base::Result<ResolvedOutput> ResolveOutput(const base::Context& ctx, std::string_view id) const;

  // The camera's device file for ffmpeg's "-f v4l2 -i": blank or exactly "default" the first
  // camera, else the first whose ID or name equals the trimmed text. kErrAudioDeviceNotFound when
  // none matches (no camera at all included); kErrFFmpegNotFound first.
  base::Result<std::string> ResolveVideoInput(const base::Context& ctx, std::string_view id) const;
  // The cameras; "没有发现可用的摄像头" when there is none.
  base::Result<std::vector<Device>> ListVideoInputs(const base::Context& ctx) const;

  // The ffmpeg the catalog's users run.
  base::Result<std::string> ffmpegPath() const;
};

}  // namespace velmar::audioio
