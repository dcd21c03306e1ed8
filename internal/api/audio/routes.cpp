/*
 * Lists the audio endpoints and obtains the recognition client for a request. An injected factory
 * takes precedence; otherwise a client is built from the settings and environment at each call.
 * The route handlers hold `this`, so the object must outlive them.
 */
#include "internal/api/audio/routes.h"

#include "internal/speech/configuration.h"

namespace velmar::api::audio {

AudioRoutes::AudioRoutes(AudioRoutesDeps deps)
    : settings_(std::move(deps.Settings)),
      env_(std::move(deps.Env)),
      transcriber_(std::move(deps.Transcriber)) {}

std::vector<Route> AudioRoutes::Routes() {
  return {
      {"POST /api/audio/transcriptions", [this](auto& r, auto& w) { handleAudioTranscription(r, w); }},
      {"GET /api/audio/transcriptions/stream",
       [this](auto& r, auto& w) { handleStreamingAudioTranscription(r, w); }},
  };
}

base::Result<std::shared_ptr<const speech::Transcriber>> AudioRoutes::audioTranscriber(
    const base::Context& ctx) const {
  if (transcriber_) return transcriber_(ctx);
  // Without a factory, missing settings become an error before the pointer is dereferenced.
  if (!settings_) return base::Fail(speech::kErrTranscriptionSettingsUnreadable);
  VELMAR_ASSIGN_OR_RETURN(speech::DashScopeTranscriber client,
                          speech::VoiceTranscriber(ctx, *settings_, env_));
  return std::make_shared<const speech::DashScopeTranscriber>(std::move(client));
}

}  // namespace velmar::api::audio
