// Service: says a text aloud on one of the computer's audio outputs while it is still being
// synthesised, one utterance at a time in the whole process.
//
// Speak resolves the output device, starts a playback session on it, streams the synthesis into the
// session chunk by chunk, closes the input and waits until the last sample has been heard. A second
// Speak waits for the one slot until the first has returned, or until its own context ends; which
// waiting call goes next is not defined.
//
// Errors of Speak, in this order: "语音合成服务不可用" (kErrNoSynthesizer) without a synthesizer; the
// context's error when it ends while waiting or after the session started; the resolver's errors
// unchanged (audioio::kErrAudioDeviceNotFound); audioio::kErrFFmpegNotFound from the player
// unchanged; kErrSpeechPlaybackFailed for a session that did not start, a failed write, close or
// playback (an odd byte count included); kErrSpeechSynthesisFailed when the synthesis failed while
// playback stayed intact (the audio written before is still heard out first).
// Thread-safety: Speak may be called from any thread at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/base/channel.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/speaking/output.h"
#include "internal/speech/qwen_tts_synthesizer.h"

namespace velmar::speaking {

extern const base::Error kErrNoSynthesizer;          // "语音合成服务不可用"
extern const base::Error kErrSpeechPlaybackFailed;   // "speech playback failed"
extern const base::Error kErrSpeechSynthesisFailed;  // "speech synthesis failed"

// Speaks request.Text chunk by chunk into handler (speech::QwenTTSSynthesizer::Stream's form).
using Synthesizer = std::function<base::Status(const base::Context& ctx, const speech::SynthesisRequest& request,
                                               const speech::AudioChunkHandler& handler)>;

struct Request {
  std::string Text;
  std::string AgentID;         // who speaks
  std::string OutputDeviceID;  // the catalog's ID; empty: the system default output
  Synthesizer Synthesize;
};

struct Result {
  std::string DeviceName;  // the resolved device's name ("系统默认输出" for the default)
  int Characters = 0;      // of the trimmed text
};

class Service {
 public:
  struct Options {
    // Null: the device catalog.
    std::shared_ptr<const OutputResolver> Devices;
    // Null: the sound server's player.
    std::shared_ptr<const OutputPlayer> Player;
  };
  explicit Service(Options options = {});

  base::Result<Result> Speak(const base::Context& ctx, const Request& request) const;

 private:
  std::shared_ptr<const OutputResolver> devices_;
  std::shared_ptr<const OutputPlayer> player_;
  // The one utterance's token: taken while a Speak plays, given back when it returns.
  std::shared_ptr<base::Channel<bool>> slot_;
};

// The process's one playback service, made at its first use.
const Service& ProcessService();

}  // namespace velmar::speaking
