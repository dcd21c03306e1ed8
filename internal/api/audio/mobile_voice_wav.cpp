/*
 * Decides whether a mobile clip may go to recognition, from its bytes alone. The outer header is
 * checked first, and the chunks are then walked once, with two flags noting the "fmt " and "data"
 * chunks, which may come in either order. The first broken rule decides which error is returned.
 */
#include "internal/api/audio/mobile_voice_wav.h"

#include <cstdint>

namespace velmar::api::audio {

const base::Error kErrNoVoiceRecorded =
    base::Error::Sentinel("没有录到语音内容", base::ErrorKind::kInvalidArgument);
const base::Error kErrVoiceTooLong =
    base::Error::Sentinel("单次语音不能超过 60 秒", base::ErrorKind::kPayloadTooLarge);
const base::Error kErrVoiceFormatInvalid =
    base::Error::Sentinel("语音内容格式不正确，请重试", base::ErrorKind::kInvalidArgument);

namespace {

// Reads little-endian: 80 3E 00 00 gives 0x3E80, or 16,000. The cast to unsigned char keeps bytes
// from 0x80 up from being sign-extended. Callers make sure that four bytes are there.
uint32_t u32(std::string_view bytes, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

uint16_t u16(std::string_view bytes, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at + i])); };
  return static_cast<uint16_t>(b(0) | b(1) << 8);
}

bool pcmMono16kHz16Bit(std::string_view fmt) {
  return u16(fmt, 0) == 1 && u16(fmt, 2) == 1 && u32(fmt, 4) == 16000 && u32(fmt, 8) == 32000 &&
         u16(fmt, 12) == 2 && u16(fmt, 14) == 16;
}

}  // namespace

base::Status validateMobileVoiceWAV(std::string_view wav) {
  if (wav.empty()) return base::Fail(kErrNoVoiceRecorded);
  if (wav.size() > kMaxMobileVoiceBytes) return base::Fail(kErrVoiceTooLong);
  // The length test comes first because the reads after it need those bytes. The sum is taken in
  // 64 bits so that a size near 4 GiB cannot wrap.
  if (wav.size() < 44 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE" ||
      uint64_t{u32(wav, 4)} + 8 != wav.size()) {
    return base::Fail(kErrVoiceFormatInvalid);
  }
  bool have_fmt = false;
  bool have_data = false;
  size_t at = 12;
  // At most 7 bytes left over are ignored. `at` must not pass the end, or the unsigned subtraction
  // would wrap.
  while (wav.size() - at >= 8) {
    std::string_view id = wav.substr(at, 4);
    const uint64_t size = u32(wav, at + 4);
    const size_t body = at + 8;
    if (size > wav.size() - body) return base::Fail(kErrVoiceFormatInvalid);
    if (id == "fmt ") {
      if (have_fmt || size < 16 || !pcmMono16kHz16Bit(wav.substr(body, 16)))
        return base::Fail(kErrVoiceFormatInvalid);
      have_fmt = true;
    } else if (id == "data") {
      if (have_data || size == 0) return base::Fail(kErrNoVoiceRecorded);
      if (size > kMaxMobileVoiceDataBytes) return base::Fail(kErrVoiceTooLong);
      if (size % 2 != 0) return base::Fail(kErrVoiceFormatInvalid);
      have_data = true;
    }
    // A chunk of odd size is followed by one pad byte.
    const uint64_t next = body + size + size % 2;
    // A last chunk of odd size may lack its pad byte; the walk then ends.
    if (next > wav.size()) break;
    at = static_cast<size_t>(next);
  }
  if (!have_fmt || !have_data) return base::Fail(kErrVoiceFormatInvalid);
  return base::Ok();
}

}  // namespace velmar::api::audio
