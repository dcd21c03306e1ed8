// The rules by which the voice endpoints name what they heard and what went wrong.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace velmar::api::audio {

// What a user may see of a recognition failure: the configuration message, "没有识别到语音内容"
// and "没有收到可识别的语音内容" pass (trimmed); everything else, the service's own words
// included, becomes "语音转文字失败，请稍后重试".
std::string safeTranscriptionError(const base::Error& err);

// The format a clip is sent as, from its file name: the extension after the last dot of the last
// path element ("/" and "\" both separate), lower-cased, when it is "mp3", "aac", "amr", "opus" or
// "speex"; "wav" for every other extension and for none.
std::string audioFormatFromFilename(std::string_view filename);

}  // namespace velmar::api::audio
