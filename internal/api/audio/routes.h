// AudioRoutes: the voice endpoints, which turn the chairman's speech into text: the upload of a
// recorded clip (POST /api/audio/transcriptions), live transcription over a WebSocket while the
// chairman speaks (GET /api/audio/transcriptions/stream), and the clip the mobile companion app
// sends through the cloud relay (HandleMobileSecretaryTranscription, which the relay calls; the
// local listener never routes it).
//
// Each request builds a fresh recognition client from the current settings and environment, so a
// saved key or model applies to the next request. The service's own words never reach the user:
// every failure becomes one of the fixed texts of each handler.
//
// Ownership: shares the settings reader with the program's assembly.
// Errors: {"error": text} answers (400, 413, 422, 502, 503) and, live, "error" events.
// Thread-safety: the handlers run from any thread, concurrently; a live connection runs three
// tasks of its own (the handler's loop, a reader and the recognition) and ends them all before the
// handler returns.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "internal/api/route_group.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/config/env.h"
#include "internal/httpserver/request.h"
#include "internal/httpserver/response_writer.h"
#include "internal/speech/dashscope_transcriber.h"

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::api::audio {

// Builds the recognition client of one request; its error's text is what the user is told.
using TranscriberFactory =
    std::function<base::Result<std::shared_ptr<const speech::Transcriber>>(const base::Context& ctx)>;

struct AudioRoutesDeps {
  // Where the speech configuration is read; required unless Transcriber is given.
  std::shared_ptr<store::SettingsReader> Settings;
  // The environment the configuration's variables are read from.
  config::Env Env = config::OsEnv();
  // Absent: speech::VoiceTranscriber over Settings and Env at each request.
  TranscriberFactory Transcriber;
};

class AudioRoutes final : public RouteGroup {
 public:
  explicit AudioRoutes(AudioRoutesDeps deps);

  std::vector<Route> Routes() override;

  // POST /api/mobile/secretary/transcriptions as the cloud relay hands it over: {"audio": base64 of
  // a 16 kHz mono 16-bit PCM WAV file of at most 60 s}; 200 {"text"}.
  void HandleMobileSecretaryTranscription(httpserver::Request& r, httpserver::ResponseWriter& w);

 private:
  void handleAudioTranscription(httpserver::Request& r, httpserver::ResponseWriter& w);
  void handleStreamingAudioTranscription(httpserver::Request& r, httpserver::ResponseWriter& w);
  base::Result<std::shared_ptr<const speech::Transcriber>> audioTranscriber(const base::Context& ctx) const;

  std::shared_ptr<store::SettingsReader> settings_;
  config::Env env_;
  TranscriberFactory transcriber_;
};

}  // namespace velmar::api::audio
