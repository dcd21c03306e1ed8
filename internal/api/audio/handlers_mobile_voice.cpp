// POST /api/mobile/secretary/transcriptions through the cloud relay: the app's WAV clip, checked,
// then recognised whole.
#include "internal/api/audio/mobile_voice_wav.h"
#include "internal/api/audio/routes.h"
#include "internal/api/audio/voice_errors.h"
#include "internal/api/json_response.h"
#include "internal/base/text.h"
#include "internal/speech/standard_base64.h"

namespace velmar::api::audio {
namespace {

// Three MiB of JSON carry the base64 of a clip of the longest length.
constexpr uint64_t kMobileVoiceBodyLimit = 3'145'728;

void refuse(httpserver::ResponseWriter& w, int status, std::string_view text) {
  writeError(w, status, base::Error::New(std::string(text)));
}

}  // namespace

void AudioRoutes::HandleMobileSecretaryTranscription(httpserver::Request& r, httpserver::ResponseWriter& w) {
  r.SetBodyLimit(kMobileVoiceBodyLimit);
  auto body = r.ReadBody();
  if (!body) {
    if (base::Is(body.error(), httpserver::kErrBodyTooLarge)) return refuse(w, 413, kErrVoiceTooLong.Text());
    return refuse(w, 400, kErrVoiceFormatInvalid.Text());
  }
  auto json = base::ParseAnyJson(*body);
  if (!json || !json->is_object()) return refuse(w, 400, kErrVoiceFormatInvalid.Text());
  std::string encoded;
  if (auto it = json->find("audio"); it != json->end()) {
    if (!it->is_string() && !it->is_null()) return refuse(w, 400, kErrVoiceFormatInvalid.Text());
    if (it->is_string()) encoded = it->get<std::string>();
  }
  // Standard base64 with padding, as the app writes it.
  std::optional<std::string> wav = speech::DecodeStandardBase64(encoded);
  if (!wav) return refuse(w, 400, kErrVoiceFormatInvalid.Text());
  if (wav->size() > kMaxMobileVoiceBytes) return refuse(w, 413, kErrVoiceTooLong.Text());
  if (auto valid = validateMobileVoiceWAV(*wav); !valid) {
    return refuse(w, base::Is(valid.error(), kErrVoiceTooLong) ? 413 : 400, valid.error().Text());
  }

  auto transcriber = audioTranscriber(r.Context());
  if (!transcriber) {
    if (transcriber.error().Text().find("请先配置") != std::string::npos) {
      return refuse(w, 503, "Mac 尚未配置语音识别，请在 Mac 的语音设置中完成配置");
    }
    return refuse(w, 503, "语音识别暂时不可用，请稍后重试");
  }
  auto text =
      (*transcriber)
          ->Transcribe(
              r.Context(),
              {.Audio = std::move(*wav), .Format = "wav", .SampleRate = 16000, .Languages = {"zh", "en"}});
  if (!text) {
    std::string safe = safeTranscriptionError(text.error());
    if (safe.find("没有识别到") != std::string::npos || safe.find("没有收到") != std::string::npos) {
      return refuse(w, 422, "没有识别到语音内容");
    }
    return refuse(w, 502, "语音转文字失败，请稍后重试");
  }
  std::string trimmed(base::TrimSpace(*text));
  if (trimmed.empty()) return refuse(w, 422, "没有识别到语音内容");
  writeJSONText(w, 200, base::EncodeJson(base::Json{{"text", trimmed}}));
}

}  // namespace velmar::api::audio
