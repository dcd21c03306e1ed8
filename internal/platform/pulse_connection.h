// PulseConnection: one client connection to the sound server (PulseAudio, or PipeWire through
// pipewire-pulse), with its own main loop that the owning thread turns.
//
// The server is the one libpulse finds by itself (PULSE_SERVER, else the user's runtime folder);
// none is ever started for us (no autospawn). A connection belongs to the thread that opened it;
// every call on it, and on the streams made on it, happens on that thread.
//
// Errors: kErrNoSoundServer ("当前系统暂不支持本机音频设备：无法连接声音服务") when no server answers
// or libpulse cannot be loaded (pulse_library.h);
// the caller context's error when it ends first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

struct pa_context;
struct pa_mainloop;

namespace velmar::platform {

struct PulseLibrary;

extern const base::Error kErrNoSoundServer;

// How long one turn of the loop waits for something to happen.
inline constexpr int kPulseTickMilliseconds = 5;

class PulseConnection {
 public:
  static base::Result<std::unique_ptr<PulseConnection>> Open(const base::Context& ctx, std::string_view client_name);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_context* Context() const { return context_; }
  // The libpulse functions to call on the connection and its streams.
  const PulseLibrary& Library() const { return pulse_; }
  // One turn of the loop: waits up to one tick for events and dispatches them. Fails when the
  // connection to the server broke.
  base::Status Tick();
  // Turns the loop until done() holds; fails when ctx ends or the connection breaks first.
  base::Status RunUntil(const base::Context& ctx, const std::function<bool()>& done);

 private:
  explicit PulseConnection(const PulseLibrary& pulse) : pulse_(pulse) {}
  // One wait of at most a tick and the dispatch of what arrived; false when the loop failed.
  bool turn();
  const PulseLibrary& pulse_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// A device of the sound server.
struct PulseDevice {
  std::string Name;         // the server's name (what streams are opened on)
  std::string Description;  // what people see
};

struct PulseDevices {
  std::vector<PulseDevice> Sources;  // inputs, without the monitors of sinks
  std::vector<PulseDevice> Sinks;    // outputs
};

// The server's current sources and sinks, in the server's order.
base::Result<PulseDevices> ListPulseDevices(const base::Context& ctx);

}  // namespace velmar::platform
