#include "tests/support/sound_server.h"

#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/platform/process.h"
#include "tests/support/state_wait.h"

namespace velmar::testsupport {
namespace {

// Each check runs pactl, a process: polled at this pace.
constexpr std::chrono::milliseconds kPactlPoll{20};

base::Result<std::string> Run(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {}) {
  platform::BoundedCapture output(1 << 20);
  platform::ProcessSpec spec{.program = program, .args = args, .stdout_sink = &output, .stderr_to_stdout = true,
                             .timeout = std::chrono::seconds(60)};
  if (!env.empty()) spec.env = platform::EnvironmentWith(env);
  VELMAR_ASSIGN_OR_RETURN(platform::ProcessExit exit, platform::RunProcess(base::Context::Background(), spec));
  if (!exit.Success()) return base::Fail(program + ": " + exit.Describe() + ": " + output.Text());
  return output.Text();
}

}  // namespace

base::Result<std::unique_ptr<SoundServer>> SoundServer::Start(SoundServerOptions options) {
  std::unique_ptr<SoundServer> server(new SoundServer());
  const std::string runtime = server->dir_.path().string();
  ::chmod(runtime.c_str(), 0700);
  std::vector<std::string> args = {
      "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
      "--log-target=stderr", "--disable-shm=yes",
      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime + "/native",
      "--load=module-null-sink sink_name=velmar_test sink_properties=device.description=Velmar_Test"};
  if (options.WithSource)
    args.push_back("--load=module-null-source source_name=velmar_mic description=Velmar_Mic");
  auto child = ChildProcess::Start("/usr/bin/pulseaudio", args,
                                   {{"HOME", runtime}, {"XDG_RUNTIME_DIR", runtime}, {"PATH", "/usr/bin:/bin"}},
                                   runtime + "/server.log");
  if (!child) return base::Fail(child.error());
  server->server_.emplace(std::move(*child));
  if (!Eventually([&] { return server->Pactl({"info"}).has_value(); }, kStateWait, kPactlPoll))
    return base::Fail("pulseaudio did not answer: " + server->server_->Output());
  return server;
}

SoundServer::~SoundServer() { Stop(); }

std::string SoundServer::Address() const { return "unix:" + dir_.File("native"); }

base::Status SoundServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"--server=" + Address()};
  all.insert(all.end(), args.begin(), args.end());
  VELMAR_TRY(Run("/usr/bin/pactl", all));
  return {};
}

void SoundServer::Stop() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  if (!server_->Wait(kStateWait)) server_->Signal(SIGKILL);
  server_->Wait(kStateWait);
  server_.reset();
}

base::Result<std::unique_ptr<MonitorRecording>> SoundServer::RecordMonitor(const std::string& sink) const {
  const std::string file = dir_.File("monitor-" + sink + ".raw");
  auto parec = ChildProcess::Start(
      "/bin/sh",
      {"-c", "exec parec --server=\"$1\" -d \"$2\" --format=s16le --rate=24000 --channels=1 --raw > \"$3\"", "sh",
       Address(), sink + ".monitor", file},
      {{"HOME", dir_.path().string()}, {"PATH", "/usr/bin:/bin"}}, file + ".log");
  if (!parec) return base::Fail(parec.error());
  std::unique_ptr<MonitorRecording> recording(new MonitorRecording(std::move(*parec), file));
  // parec is capturing once the server lists its record stream.
  if (!Eventually(
          [&] {
            auto outputs =
                Run("/usr/bin/pactl", {"--server=" + Address(), "list", "short", "source-outputs"});
            return outputs && !outputs->empty();
          },
          kStateWait, kPactlPoll))
    return base::Fail("parec did not start recording");
  return recording;
}

std::string MonitorRecording::Finish() {
  if (parec_) {
    parec_->Signal(SIGTERM);
    parec_->Wait(kStateWait);
    parec_.reset();
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

MonitorRecording::~MonitorRecording() { Finish(); }

std::string SineTone(int samples) {
  std::string pcm;
  pcm.reserve(static_cast<size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) {
    const auto value = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 24000.0));
    pcm.push_back(static_cast<char>(value & 0xff));
    pcm.push_back(static_cast<char>((value >> 8) & 0xff));
  }
  return pcm;
}

size_t AudibleSamples(std::string_view pcm) {
  size_t audible = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto value = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8));
    audible += value != 0;
  }
  return audible;
}

base::Result<double> MeanVolume(const std::string& pcm) {
  TempDir dir;
  const std::string file = dir.File("audio.raw");
  std::ofstream(file, std::ios::binary) << pcm;
  VELMAR_ASSIGN_OR_RETURN(std::string report,
                          Run("/usr/bin/ffmpeg", {"-hide_banner", "-nostats", "-f", "s16le", "-ar", "24000", "-ac",
                                                  "1", "-i", file, "-af", "volumedetect", "-f", "null", "-"}));
  double mean = 0;
  if (!RE2::PartialMatch(report, R"(mean_volume: (-?[0-9.]+) dB)", &mean))
    return base::Fail("no mean_volume in: " + report);
  return mean;
}

}  // namespace velmar::testsupport
