// PcmWav: a WAV file around PCM samples, as a voice recorder writes one, with the header fields a
// test may want to get wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::testsupport {

struct WavFormat {
  uint16_t FormatTag = 1;  // PCM
  uint16_t Channels = 1;
  uint32_t SampleRate = 16000;
  uint16_t BitsPerSample = 16;
  // Added to the RIFF size field (0: the size the file has).
  int32_t RiffSizeError = 0;
};

inline std::string PcmWav(std::string_view samples, WavFormat format = {}) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff),
                       static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 24 & 0xff)};
  };
  auto u16 = [](uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
  };
  const uint16_t block = static_cast<uint16_t>(format.Channels * format.BitsPerSample / 8);
  std::string fmt = u16(format.FormatTag) + u16(format.Channels) + u32(format.SampleRate) +
                    u32(format.SampleRate * block) + u16(block) + u16(format.BitsPerSample);
  std::string body = "WAVE" + std::string("fmt ") + u32(static_cast<uint32_t>(fmt.size())) + fmt + "data" +
                     u32(static_cast<uint32_t>(samples.size())) + std::string(samples);
  if (samples.size() % 2 != 0) body += '\0';
  return "RIFF" + u32(static_cast<uint32_t>(static_cast<int64_t>(body.size()) + format.RiffSizeError)) + body;
}

}  // namespace velmar::testsupport
