// POST /api/mobile/secretary/transcriptions through the cloud relay: the app's WAV clip, checked,
// then recognised whole.

#include "internal/api/audio/mobile_voice_wav.h"
#include "internal/api/audio/routes.h"
#include "internal/api/audio/voice_errors.h"
#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/base/base64.h"
#include "internal/base/text.h"

namespace velmar::api::audio {
namespace {

// Three MiB of JSON carry the base64 of a clip of the longest length.
constexpr uint64_t kMobileVoiceBodyLimit = 3'145'728;

const base::Error kErrRecognitionNotConfigured = base::Error::Sentinel(
    "Mac 尚未配置语音识别，请在 Mac 的语音设置中完成配置", base::ErrorKind::kUnavailable);
const base::Error kErrRecognitionUnavailable =
    base::Error::Sentinel("语音识别暂时不可用，请稍后重试", base::ErrorKind::kUnavailable);
// The clip was heard but held no speech: a status no kind gives.
constexpr int kStatusNothingRecognised = 422;
const base::Error kErrNothingRecognised = base::Error::Sentinel("没有识别到语音内容");
const base::Error kErrTranscriptionFailed = base::Error::Sentinel("语音转文字失败，请稍后重试");

}  // namespace

void AudioRoutes::HandleMobileSecretaryTranscription(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The limit has to be in place before ReadBody. A clip of 1,985,536 bytes becomes 2,647,384
  // base64 characters and fits; one of 2,400,000 bytes becomes 3,200,000 and is answered as too
  // long.
  r.SetBodyLimit(kMobileVoiceBodyLimit);
  auto body = r.ReadBody();
  if (!body) {
    if (base::Is(body.error(), httpserver::kErrBodyTooLarge)) return writeError(w, kErrVoiceTooLong);
    return writeError(w, kErrVoiceFormatInvalid);
  }
  auto json = base::ParseAnyJson(*body);
  if (!json || !json->is_object()) return writeError(w, kErrVoiceFormatInvalid);
  std::string encoded;
  // A missing or null "audio" leaves the string empty, which validateMobileVoiceWAV then reports
  // as no voice recorded; a value of another type is a format error.
  if (auto it = json->find("audio"); it != json->end()) {
    if (!it->is_string() && !it->is_null()) return writeError(w, kErrVoiceFormatInvalid);
    if (it->is_string()) encoded = it->get<std::string>();
  }
  base::Result<std::string> wav = base::Base64Decode(encoded);
  if (!wav) return writeError(w, kErrVoiceFormatInvalid);
  if (wav->size() > kMaxMobileVoiceBytes) return writeError(w, kErrVoiceTooLong);
  if (auto valid = validateMobileVoiceWAV(*wav); !valid) {
    return writeError(w, valid.error());
  }

  auto transcriber = audioTranscriber(r.Context());
  if (!transcriber) {
    // The cause is told by its text: a message that holds "请先配置" sends the user to the settings,
    // and any other becomes the advice to try again later.
    if (transcriber.error().Text().find("请先配置") != std::string::npos) {
      return writeError(w, kErrRecognitionNotConfigured);
    }
    return writeError(w, kErrRecognitionUnavailable);
  }
  // The clip is moved out here, so *wav must not be read afterwards. Its header stays on, hence
  // "wav"; 16000 is the rate the validator has just enforced.
  auto text =
      (*transcriber)
          ->Transcribe(
              r.Context(),
              {.Audio = std::move(*wav), .Format = "wav", .SampleRate = 16000, .Languages = {"zh", "en"}});
  if (!text) {
    std::string safe = safeTranscriptionError(text.error());
    // Of the phrases safeTranscriptionError lets through, the two about silence answer 422; a
    // configuration phrase that turns up this late falls to the 502 below.
    if (safe.find("没有识别到") != std::string::npos || safe.find("没有收到") != std::string::npos) {
      return writeError(w, kStatusNothingRecognised, kErrNothingRecognised);
    }
    return writeError(w, kStatusBadGateway, kErrTranscriptionFailed);
  }
  std::string trimmed(base::TrimSpace(*text));
  // Blank text counts as nothing heard, so a 200 answer holds at least one visible character.
  if (trimmed.empty()) return writeError(w, kStatusNothingRecognised, kErrNothingRecognised);
  writeJSONText(w, 200, base::EncodeJson(base::Json{{"text", trimmed}}));
}

}  // namespace velmar::api::audio
