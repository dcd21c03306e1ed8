// PulsePlayback: one playback stream of 16-bit little-endian PCM on a sink of the sound server,
// over a connection of its own.
//
// The owner turns the loop (Tick) and writes only as much as the server asks for (Writable), so
// nothing is buffered here beyond the server's own buffer of about 100 ms. After the last write,
// Drain asks the server to play out what it holds; Drained says when that has happened.
//
// Errors: kErrNoSoundServer without a server; "打开语音输出设备失败" when the stream cannot be
// opened on the sink (it vanished, or the format is refused); "语音输出中断" when the stream or
// connection breaks later; the caller context's error when it ends first.
// Thread-safety: none; one thread opens, turns and closes a playback.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/platform/pulse_connection.h"

struct pa_stream;

namespace velmar::platform {

struct PcmFormat {
  int SampleRate = 24000;
  int Channels = 1;
};

class PulsePlayback {
 public:
  // Opens the stream on sink (its server name; empty: the server's default sink) and waits until it
  // is ready.
  static base::Result<std::unique_ptr<PulsePlayback>> Open(const base::Context& ctx, const std::string& sink,
                                                           PcmFormat format);
  ~PulsePlayback();
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // One turn of the loop (at most a tick); fails when the stream or the connection broke.
  base::Status Tick();
  // Bytes the server asks for now.
  size_t Writable() const;
  // Writes bytes (at most Writable()).
  base::Status Write(std::string_view bytes);
  // Starts playing out what the server holds; call once, after the last write.
  base::Status Drain();
  bool Drained() const { return drained_; }

 private:
  PulsePlayback() = default;
  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  bool drained_ = false;
};

}  // namespace velmar::platform
