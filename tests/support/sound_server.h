// SoundServer: a private PulseAudio server for tests, with a null sink "velmar_test" (described
// "Velmar_Test") and, unless asked not to, a null source "velmar_mic".
//
// It runs in a runtime folder of its own (no autospawn, anonymous access on one socket), so it never
// meets the machine's or another test's server. Address() is what PULSE_SERVER takes; a test points
// its own process at it with ScopedEnvVar, a program under test through its environment. Recording
// uses parec on a sink's monitor, the level check ffmpeg's volumedetect.
//
// Thread-safety: one test thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/base/result.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace velmar::testsupport {

struct SoundServerOptions {
  bool WithSource = true;
};

// A capture of a sink's monitor while it runs, as raw s16le mono 24 kHz.
class MonitorRecording {
 public:
  // Stops parec and returns the bytes it captured.
  std::string Finish();
  ~MonitorRecording();

 private:
  friend class SoundServer;
  MonitorRecording(ChildProcess parec, std::string file) : parec_(std::move(parec)), file_(std::move(file)) {}
  std::optional<ChildProcess> parec_;
  std::string file_;
};

class SoundServer {
 public:
  static base::Result<std::unique_ptr<SoundServer>> Start(SoundServerOptions options = {});
  ~SoundServer();

  // "unix:/.../native"
  std::string Address() const;
  // Runs pactl against the server ("unload-module module-null-sink", ...).
  base::Status Pactl(const std::vector<std::string>& args) const;
  // Starts parec on sink's monitor; it is capturing once this returns.
  base::Result<std::unique_ptr<MonitorRecording>> RecordMonitor(const std::string& sink) const;
  // Ends the server and waits for it.
  void Stop();

 private:
  SoundServer() = default;
  TempDir dir_;
  std::optional<ChildProcess> server_;
};

// samples of a 440 Hz tone at 24 kHz, s16le mono, at about a quarter of full scale.
std::string SineTone(int samples);

// How many samples of s16le audio are not digital silence.
size_t AudibleSamples(std::string_view pcm);

// ffmpeg's volumedetect mean level of raw s16le mono 24 kHz audio, in dB (-91 for digital silence).
base::Result<double> MeanVolume(const std::string& pcm);

}  // namespace velmar::testsupport
