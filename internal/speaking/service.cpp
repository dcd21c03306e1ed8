/*
 * Turns a text into sound by letting the synthesizer's chunk callback write straight into a
 * playback session. A channel holding a single token admits one Speak at a time, and a scope guard
 * returns the token on each way out. Once a session has started, its input is closed and its end
 * awaited before the results of synthesis and playback are weighed into one error.
 */
#include "internal/speaking/service.h"

#include "internal/audioio/ffmpeg_path.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/speaking/pulse_player.h"

namespace velmar::speaking {

const base::Error kErrNoSynthesizer = base::Error::Sentinel("语音合成服务不可用", base::ErrorKind::kUnavailable);
const base::Error kErrSpeechPlaybackFailed =
    base::Error::Sentinel("speech playback failed", base::ErrorKind::kUnavailable);
const base::Error kErrSpeechSynthesisFailed =
    base::Error::Sentinel("speech synthesis failed", base::ErrorKind::kUnavailable);

Service::Service(Options options)
    : devices_(options.Devices ? std::move(options.Devices) : std::make_shared<const CatalogResolver>()),
      player_(options.Player ? std::move(options.Player) : std::make_shared<const PulsePlayer>()),
      slot_(std::make_shared<base::Channel<bool>>(1)) {
  // The channel starts out full: its one element is the right to speak, and without it the first
  // Speak would wait until its context ended.
  slot_->TrySend(true);
}

base::Result<Result> Service::Speak(const base::Context& ctx, const Request& request) const {
  if (!request.Synthesize) return base::Fail(kErrNoSynthesizer);
  if (!slot_->Receive(ctx)) return base::Fail(ctx.Err().value_or(base::kCanceled));
  struct Release {
    base::Channel<bool>& slot;
    ~Release() { slot.TrySend(true); }
  } release{*slot_};

  VELMAR_ASSIGN_OR_RETURN(audioio::ResolvedOutput output, devices_->ResolveOutput(ctx, request.OutputDeviceID));
  auto session = player_->Start(ctx, output);
  if (!session) {
    if (base::Is(session.error(), audioio::kErrFFmpegNotFound)) return base::Fail(session.error());
    if (auto err = ctx.Err()) return base::Fail(*err);
    return base::Fail(kErrSpeechPlaybackFailed);
  }

  std::optional<base::Error> write_failure;
  const base::Status synthesized = request.Synthesize(
      ctx, speech::SynthesisRequest{.Text = request.Text, .AgentID = request.AgentID},
      [&](std::string_view chunk) -> base::Status {
        if (chunk.empty()) return {};
        base::Status written = (*session)->Write(chunk);
        // Kept apart because the synthesizer may return this error as its own, and a playback
        // failure would then pass for a failed synthesis.
        if (!written && !write_failure) write_failure = written.error();
        return written;
      });
  // Done after a failed synthesis too: it lets the audio already written play out, and Wait would
  // otherwise block on a session whose input stays open.
  const base::Status closed = (*session)->CloseInput();
  const base::Status played = (*session)->Wait();

  // The order decides which cause is reported. A cancelled context makes writes and synthesis fail
  // as well, so it comes first; a failed write can fail the synthesis, so playback comes before
  // it.
  if (auto err = ctx.Err()) return base::Fail(*err);
  if (write_failure || !closed || !played) return base::Fail(kErrSpeechPlaybackFailed);
  if (!synthesized) return base::Fail(kErrSpeechSynthesisFailed);
  const std::string_view text = base::TrimSpace(request.Text);
  return Result{.DeviceName = output.Name, .Characters = static_cast<int>(base::utf8::CharacterCount(text))};
}

const Service& ProcessService() {
  static const Service service;
  return service;
}

}  // namespace velmar::speaking
