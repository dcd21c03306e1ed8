// PulsePlayer: the OutputPlayer over the sound server. Each session opens one playback stream
// (s16le, 24,000 Hz, mono) on the resolved output's sink, the server's default sink when its UID is
// empty, and plays on a render task of its own that alone touches the stream.
//
// The render task keeps a pending buffer: Write hands bytes over (Write returns once the task took
// them), and every tick (5 ms) the task writes as much whole-sample audio as the server asks for.
// After CloseInput it plays out what is pending, then drains the server's buffer, and the session
// ends. An odd number of bytes left once the input is closed fails the session ("语音音频数据长度不完整");
// so does a stream that breaks. Cancelling the caller's context (or the session's) ends the
// session within about a tick with the context's error.
//
// Errors of Start: the sound server's texts (PulsePlayback), or the context's error.
// Thread-safety: Write, CloseInput and Wait may be called from any thread; Write and CloseInput are
// serialised, and CloseInput waits for a Write in progress.
#pragma once

#include "internal/speaking/output.h"

namespace velmar::speaking {

class PulsePlayer final : public OutputPlayer {
 public:
  base::Result<std::unique_ptr<OutputSession>> Start(const base::Context& ctx,
                                                     const audioio::ResolvedOutput& output) const override;
};

}  // namespace velmar::speaking
