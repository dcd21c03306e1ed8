/*
 * Plays PCM through a libpulse stream that is driven by hand instead of by a thread. Open creates
 * the connection and the stream, then turns the loop until the server reports the stream ready;
 * from then on the owner alternates Tick, Writable and Write. Drain starts an asynchronous request
 * whose callback sets drained_ during a later turn, so Tick has to go on being called after it.
 * Failures after opening are folded into one message.
 */
#include "internal/platform/pulse_playback.h"

#include "internal/platform/pulse_library.h"

namespace velmar::platform {
namespace {

constexpr std::string_view kOpenFailed = "打开语音输出设备失败";
constexpr std::string_view kInterrupted = "语音输出中断";
constexpr pa_usec_t kServerBuffer = 100'000;

// userdata is the address of the playback's drained_. A drain that reports failure leaves the flag
// false, so Drained alone cannot tell a failed drain from one still under way.
void OnDrained(pa_stream*, int success, void* userdata) {
  if (success != 0) *static_cast<bool*>(userdata) = true;
}

}  // namespace

base::Result<std::unique_ptr<PulsePlayback>> PulsePlayback::Open(const base::Context& ctx, const std::string& sink,
                                                                 PcmFormat format) {
  // The private constructor rules out std::make_unique. Holding the half-built object from the
  // start lets each early return below release what exists so far through the destructor.
  std::unique_ptr<PulsePlayback> playback(new PulsePlayback());
  VELMAR_ASSIGN_OR_RETURN(playback->connection_, PulseConnection::Open(ctx, "velmar-speech"));
  const PulseLibrary& pulse = playback->connection_->Library();
  const pa_sample_spec spec{.format = PA_SAMPLE_S16LE,
                            .rate = static_cast<uint32_t>(format.SampleRate),
                            .channels = static_cast<uint8_t>(format.Channels)};
  playback->stream_ = pulse.pa_stream_new(playback->connection_->Context(), "speech", &spec, nullptr);
  if (playback->stream_ == nullptr) return base::Fail(std::string(kOpenFailed));
  // For 24000 Hz mono at 2 bytes a sample, 100'000 microseconds come to 4800 bytes.
  const uint32_t buffer_bytes = static_cast<uint32_t>(pulse.pa_usec_to_bytes(kServerBuffer, &spec));
  // The value -1 leaves a field to the server; only tlength, the fill level it aims for, is set.
  const pa_buffer_attr attr{.maxlength = static_cast<uint32_t>(-1),
                            .tlength = buffer_bytes,
                            .prebuf = static_cast<uint32_t>(-1),
                            .minreq = static_cast<uint32_t>(-1),
                            .fragsize = static_cast<uint32_t>(-1)};
  // This only starts connecting. Success here does not mean the stream is usable, hence the loop
  // below.
  if (pulse.pa_stream_connect_playback(playback->stream_, sink.empty() ? nullptr : sink.c_str(), &attr,
                                 PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
    return base::Fail(std::string(kOpenFailed));
  pa_stream* stream = playback->stream_;
  for (;;) {
    const pa_stream_state_t state = pulse.pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) break;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) return base::Fail(std::string(kOpenFailed));
    if (auto err = ctx.Err()) return base::Fail(*err);
    // The state changes only as the loop is turned; without this call the wait would never end.
    VELMAR_TRY(playback->connection_->Tick());
  }
  return playback;
}

PulsePlayback::~PulsePlayback() {
  if (stream_ != nullptr) {
    const PulseLibrary& pulse = connection_->Library();
    // A stream that never became ready, as after a failed Open, is only unreferenced. connection_
    // is a member and so is destroyed after this body, which keeps the library table and the
    // context available here.
    if (pulse.pa_stream_get_state(stream_) == PA_STREAM_READY) pulse.pa_stream_disconnect(stream_);
    pulse.pa_stream_unref(stream_);
  }
}

base::Status PulsePlayback::Tick() {
  if (!connection_->Tick()) return base::Fail(std::string(kInterrupted));
  if (connection_->Library().pa_stream_get_state(stream_) != PA_STREAM_READY) return base::Fail(std::string(kInterrupted));
  return {};
}

size_t PulsePlayback::Writable() const {
  const size_t writable = connection_->Library().pa_stream_writable_size(stream_);
  // libpulse returns (size_t)-1 on error. Passing that on would look like a huge request for data;
  // 0 makes the owner write nothing, and Tick reports the break.
  return writable == static_cast<size_t>(-1) ? 0 : writable;
}

base::Status PulsePlayback::Write(std::string_view bytes) {
  // With no free callback libpulse copies the data, so bytes need not outlive the call. Offset 0
  // relative to the write position appends.
  if (connection_->Library().pa_stream_write(stream_, bytes.data(), bytes.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
    return base::Fail(std::string(kInterrupted));
  return {};
}

base::Status PulsePlayback::Drain() {
  const PulseLibrary& pulse = connection_->Library();
  pa_operation* operation = pulse.pa_stream_drain(stream_, &OnDrained, &drained_);
  if (operation == nullptr) return base::Fail(std::string(kInterrupted));
  // This gives up only the caller's reference; the drain goes on and OnDrained still gets called.
  pulse.pa_operation_unref(operation);
  return {};
}

}  // namespace velmar::platform
