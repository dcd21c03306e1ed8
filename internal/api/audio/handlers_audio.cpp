// POST /api/audio/transcriptions: a recorded clip uploaded as the file field "audio" of a
// multipart form, recognised whole; its file name decides the format it is sent as.
#include "internal/api/audio/routes.h"
#include "internal/api/audio/voice_errors.h"
#include "internal/api/json_response.h"
#include "internal/base/text.h"
#include "internal/httpserver/multipart_reader.h"

namespace velmar::api::audio {
namespace {

// 8 MiB of audio; the form around it may add up to 1 KiB.
constexpr uint64_t kMaxClipBytes = uint64_t{8} << 20;
constexpr uint64_t kUploadBodyLimit = kMaxClipBytes + 1024;

void refuse(httpserver::ResponseWriter& w, int status, std::string_view text) {
  writeError(w, status, base::Error::New(std::string(text)));
}

}  // namespace

void AudioRoutes::handleAudioTranscription(httpserver::Request& r, httpserver::ResponseWriter& w) {
  r.SetBodyLimit(kUploadBodyLimit);
  auto reader = httpserver::MultipartReader::ForRequest(r);
  if (!reader) return refuse(w, 400, "语音文件过大或表单格式不正确");
  auto form = reader->ReadForm({.max_memory = kUploadBodyLimit});
  if (!form) return refuse(w, 400, "语音文件过大或表单格式不正确");
  const httpserver::FormFile* file = form->File("audio");
  if (file == nullptr) return refuse(w, 400, "请选择要转写的语音");
  auto clip = file->Read(kMaxClipBytes + 1);
  if (!clip) return refuse(w, 400, "读取语音文件失败");
  if (clip->empty()) return refuse(w, 400, "请选择要转写的语音");
  if (clip->size() > kMaxClipBytes) return refuse(w, 400, "语音文件不能超过 8MB");

  auto transcriber = audioTranscriber(r.Context());
  if (!transcriber) return refuse(w, 400, transcriber.error().Text());
  auto text = (*transcriber)
                  ->Transcribe(r.Context(), {.Audio = std::move(*clip),
                                             .Format = audioFormatFromFilename(file->FileName()),
                                             .SampleRate = 16000,
                                             .Languages = {"zh", "en"}});
  if (!text) return refuse(w, 502, safeTranscriptionError(text.error()));
  writeJSONText(w, 200, base::EncodeJson(base::Json{{"text", std::string(base::TrimSpace(*text))}}));
}

}  // namespace velmar::api::audio
