/*
 * Reduces recognition errors to texts fit for the user and file names to a format, both by fixed
 * lists with a default.
 */
#include "internal/api/audio/voice_errors.h"

#include <array>

#include "internal/base/text.h"

namespace velmar::api::audio {

std::string safeTranscriptionError(const base::Error& err) {
  std::string text(base::TrimSpace(err.Text()));
  for (std::string_view passed : {"请先配置", "没有识别到", "没有收到"}) {
    // The phrase may stand anywhere, and the whole trimmed text is returned, words around it
    // included.
    if (text.find(passed) != std::string::npos) return text;
  }
  return "语音转文字失败，请稍后重试";
}

std::string audioFormatFromFilename(std::string_view filename) {
  size_t separator = filename.find_last_of("/\\");
  // Directories go first, so "dir.mp3/noext" has no extension and gives "wav".
  std::string_view base = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "wav";
  std::string extension = base::ToLowerASCII(base.substr(dot + 1));
  constexpr std::array<std::string_view, 5> kSentAsTheyAre = {"mp3", "aac", "amr", "opus", "speex"};
  for (std::string_view known : kSentAsTheyAre) {
    if (extension == known) return extension;
  }
  return "wav";
}

}  // namespace velmar::api::audio
