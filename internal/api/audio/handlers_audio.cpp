// POST /api/audio/transcriptions: a recorded clip uploaded as the file field "audio" of a
// multipart form, recognised whole; its file name decides the format it is sent as.
#include "internal/api/audio/routes.h"
#include "internal/api/audio/voice_errors.h"
#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/base/text.h"
#include "internal/httpserver/multipart_reader.h"

namespace velmar::api::audio {
namespace {

// 8 MiB of audio; the form around it may add up to 1 KiB.
constexpr uint64_t kMaxClipBytes = uint64_t{8} << 20;
constexpr uint64_t kUploadBodyLimit = kMaxClipBytes + 1024;

const base::Error kErrFormInvalid =
    base::Error::Sentinel("语音文件过大或表单格式不正确", base::ErrorKind::kInvalidArgument);
const base::Error kErrNoClip = base::Error::Sentinel("请选择要转写的语音", base::ErrorKind::kInvalidArgument);
const base::Error kErrClipUnreadable =
    base::Error::Sentinel("读取语音文件失败", base::ErrorKind::kInvalidArgument);
// Over the clip limit yet inside the body limit: a fault of the form like the others, not 413.
const base::Error kErrClipTooLarge =
    base::Error::Sentinel("语音文件不能超过 8MB", base::ErrorKind::kInvalidArgument);

}  // namespace

void AudioRoutes::handleAudioTranscription(httpserver::Request& r, httpserver::ResponseWriter& w) {
  r.SetBodyLimit(kUploadBodyLimit);
  auto reader = httpserver::MultipartReader::ForRequest(r);
  if (!reader) return writeError(w, kErrFormInvalid);
  auto form = reader->ReadForm({.max_memory = kUploadBodyLimit});
  if (!form) return writeError(w, kErrFormInvalid);
  const httpserver::FormFile* file = form->File("audio");
  if (file == nullptr) return writeError(w, kErrNoClip);
  auto clip = file->Read(kMaxClipBytes + 1);
  if (!clip) return writeError(w, kErrClipUnreadable);
  if (clip->empty()) return writeError(w, kErrNoClip);
  if (clip->size() > kMaxClipBytes) return writeError(w, kErrClipTooLarge);

  auto transcriber = audioTranscriber(r.Context());
  if (!transcriber)
    return writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, transcriber.error()));
  auto text = (*transcriber)
                  ->Transcribe(r.Context(), {.Audio = std::move(*clip),
                                             .Format = audioFormatFromFilename(file->FileName()),
                                             .SampleRate = 16000,
                                             .Languages = {"zh", "en"}});
  if (!text) return writeError(w, kStatusBadGateway, base::Error::New(safeTranscriptionError(text.error())));
  writeJSONText(w, 200, base::EncodeJson(base::Json{{"text", std::string(base::TrimSpace(*text))}}));
}

}  // namespace velmar::api::audio
