// The mobile companion app's voice clips: WAV files of PCM audio, mono, 16,000 Hz, 16 bits, at
// most 60 s, checked before anything is sent to the recognition service.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::api::audio {

// 60 s of audio (1,920,000 bytes) plus 64 KiB of header room.
inline constexpr size_t kMaxMobileVoiceBytes = 1'985'536;
inline constexpr size_t kMaxMobileVoiceDataBytes = 1'920'000;

extern const base::Error kErrNoVoiceRecorded;     // "没有录到语音内容"
extern const base::Error kErrVoiceTooLong;        // "单次语音不能超过 60 秒"
extern const base::Error kErrVoiceFormatInvalid;  // "语音内容格式不正确，请重试"

// Checks the RIFF header and walks the chunks: exactly one "fmt " of PCM mono 16 kHz 16-bit and one
// non-empty "data" chunk of an even size up to 60 s; other chunks are skipped. Fails with one of the
// three errors above.
base::Status validateMobileVoiceWAV(std::string_view wav);

}  // namespace velmar::api::audio
