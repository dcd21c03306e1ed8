/*
 * Lists the sound server's devices and turns stored IDs back into something that can be opened.
 * List and the resolvers share the same ID construction, so an ID shown by one is found by the
 * other as long as the device is present. Inputs and cameras pass the ffmpeg check first, while
 * ResolveOutput skips it. Cameras come from device files and never touch the sound server.
 */
#include "internal/audioio/catalog.h"

#include "internal/audioio/device_id.h"
#include "internal/audioio/video_inputs.h"
#include "internal/base/text.h"
#include "internal/platform/pulse_connection.h"

namespace velmar::audioio {

const base::Error kErrAudioDeviceNotFound =
    base::Error::Sentinel("audio device not found", base::ErrorKind::kNotFound);

namespace {

std::vector<Device> Inputs(const platform::PulseDevices& server) {
  std::vector<Device> inputs;
  for (const platform::PulseDevice& source : server.Sources)
    inputs.push_back({.ID = DeviceID(kPulseSourcePrefix, source.Name), .Name = source.Description});
  return inputs;
}

std::vector<Device> Outputs(const platform::PulseDevices& server) {
  std::vector<Device> outputs;
  for (const platform::PulseDevice& sink : server.Sinks) {
    // DeviceKey refuses a blank key, so a sink without a name could be listed but never resolved;
    // it is left out.
    if (base::TrimSpace(sink.Name).empty()) continue;
    std::string name(base::TrimSpace(sink.Description));
    // The ID keeps the sink's name untrimmed, since the output is opened by exactly that name; a
    // blank description falls back to it.
    outputs.push_back({.ID = DeviceID(kPulseSinkPrefix, sink.Name), .Name = name.empty() ? sink.Name : name});
  }
  return outputs;
}

// Looks at sources alone, so an input can still be resolved on a machine without outputs, where
// List fails.
base::Result<std::vector<platform::PulseDevice>> ListedInputs(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(platform::PulseDevices server, platform::ListPulseDevices(ctx));
  if (server.Sources.empty()) return base::Fail("没有发现可用的录音输入设备");
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(server.Sources);
}

}  // namespace

base::Result<std::string> Catalog::ffmpegPath() const {
  return ResolveFFmpegPath(FFmpegPath);
}

base::Result<Devices> Catalog::List(const base::Context& ctx) const {
  VELMAR_TRY(ffmpegPath());
  VELMAR_ASSIGN_OR_RETURN(platform::PulseDevices server, platform::ListPulseDevices(ctx));
  Devices devices{.Inputs = Inputs(server), .Outputs = Outputs(server)};
  // Inputs are checked first, so a server with neither kind reports the missing input.
  if (devices.Inputs.empty()) return base::Fail("没有发现可用的录音输入设备");
  if (devices.Outputs.empty()) return base::Fail("没有发现可用的语音输出设备");
  return devices;
}

base::Result<ResolvedInput> Catalog::ResolveInput(const base::Context& ctx, std::string_view id) const {
  const std::string wanted(base::TrimSpace(id));
  VELMAR_TRY(ffmpegPath());
  VELMAR_ASSIGN_OR_RETURN(std::vector<platform::PulseDevice> sources, ListedInputs(ctx));
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string source_id = DeviceID(kPulseSourcePrefix, sources[i].Name);
    // Compares whole encoded IDs, so a malformed ID simply matches nothing. A blank one stops at
    // index 0, which exists because ListedInputs refuses an empty list.
    if (!wanted.empty() && source_id != wanted) continue;
    return ResolvedInput{.ID = source_id,
                         .Name = sources[i].Description,
                         .Index = static_cast<int>(i),
                         .Specifier = sources[i].Name};
  }
  return base::Fail(kErrAudioDeviceNotFound);
}

base::Result<ResolvedOutput> Catalog::ResolveOutput(const base::Context& ctx, std::string_view id) const {
  const std::string wanted(base::TrimSpace(id));
  if (wanted.empty()) return ResolvedOutput{.Name = std::string(kDefaultOutputName)};
  VELMAR_ASSIGN_OR_RETURN(platform::PulseDevices server, platform::ListPulseDevices(ctx));
  // A chosen output that has gone is not there, even when no output is left at all.
  for (const Device& output : Outputs(server)) {
    if (output.ID != wanted) continue;
    // Device carries no sink name, so it is decoded from the ID: "pulse-sink:velmar_test" gives
    // "velmar_test". Leaving the loop ends in the not-found error.
    std::optional<std::string> sink = DeviceKey(kPulseSinkPrefix, output.ID);
    if (!sink) break;
    return ResolvedOutput{.ID = wanted, .Name = output.Name, .UID = *sink};
  }
  return base::Fail(kErrAudioDeviceNotFound);
}

base::Result<std::string> Catalog::ResolveVideoInput(const base::Context&, std::string_view id) const {
  VELMAR_TRY(ffmpegPath());
  const std::string wanted(base::TrimSpace(id));
  const std::vector<VideoInput> cameras = ListV4L2Cameras(VideoDeviceRoot);
  for (const VideoInput& camera : cameras) {
    // ID and name are tested camera by camera, so an earlier camera's matching name wins over a
    // later one's matching ID.
    if (wanted.empty() || wanted == "default" || camera.ID == wanted || camera.Name == wanted) return camera.Path;
  }
  return base::Fail(kErrAudioDeviceNotFound);
}

base::Result<std::vector<Device>> Catalog::ListVideoInputs(const base::Context&) const {
  VELMAR_TRY(ffmpegPath());
  std::vector<Device> devices;
  for (const VideoInput& camera : ListV4L2Cameras(VideoDeviceRoot))
    devices.push_back({.ID = camera.ID, .Name = camera.Name});
  if (devices.empty()) return base::Fail("没有发现可用的摄像头");
  return devices;
}

}  // namespace velmar::audioio
