// What the voice endpoints tell users, which format a clip goes out as, and which mobile clips pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/api/audio/mobile_voice_wav.h"
#include "internal/api/audio/voice_errors.h"
#include "tests/support/pcm_wav.h"

namespace velmar::api::audio {
namespace {

using testsupport::PcmWav;

// The passing texts come back trimmed and otherwise unchanged. A message of the service that
// quotes a key is replaced as a whole, and so is an empty one.
TEST(VoiceRules, SafeTranscriptionError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 请先配置阿里语音识别 API Key 和 Workspace ID ", "请先配置阿里语音识别 API Key 和 Workspace ID"},
      {"没有识别到语音内容", "没有识别到语音内容"},
      {"没有收到可识别的语音内容", "没有收到可识别的语音内容"},
      {"阿里语音识别任务失败", "语音转文字失败，请稍后重试"},
      {"InvalidApiKey: your key sk-123 is wrong", "语音转文字失败，请稍后重试"},
      {"", "语音转文字失败，请稍后重试"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(safeTranscriptionError(base::Error::New(text)), want) << text;
  }
}

// Covers letter case, both separators and dots in directory names. "trailing." has an empty
// extension, which is on no list and gives "wav".
TEST(VoiceRules, AudioFormatFromFilename) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clip.MP3", "mp3"},           {"a.aac", "aac"},       {"a.amr", "amr"}, {"voice.opus", "opus"},
      {"x.speex", "speex"},          {"x.m4a", "wav"},       {"noext", "wav"}, {"dir.mp3/noext", "wav"},
      {"C:\\rec.d\\x.Opus", "opus"}, {"a/b.c/d.wav", "wav"}, {"", "wav"},      {"trailing.", "wav"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(audioFormatFromFilename(name), want) << name;
}

TEST(VoiceRules, MobileVoiceWAV) {
  const std::string ok = "";
  const std::string format = "语音内容格式不正确，请重试";
  const std::string too_long = "单次语音不能超过 60 秒";
  const std::string empty = "没有录到语音内容";
  // The new chunk goes in at 36, after the 12-byte RIFF header and the 24-byte "fmt " chunk. Its
  // length of 12 is given explicitly because the literal contains zero bytes.
  std::string with_extra_chunk = PcmWav(std::string(320, 'a'));
  // A LIST chunk of odd size (with its pad byte) before the data.
  with_extra_chunk.insert(36, std::string("LIST\x03\0\0\0abc\0", 12));
  // The RIFF size has to follow the insertion, or the clip would fail for that instead: 364 + 12 -
  // 8 = 368, which is 0x170 and is written as 70 01 00 00.
  with_extra_chunk.replace(4, 4,
                           std::string{static_cast<char>((with_extra_chunk.size() - 8) & 0xff),
                                       static_cast<char>((with_extra_chunk.size() - 8) >> 8), 0, 0});
  std::string two_fmt = PcmWav(std::string(4, 'a'));
  // Copies the complete "fmt " chunk, 8 bytes of header and 16 of body, to the place right behind
  // itself. The file is then 72 bytes long, so its size field of 64 fits in one byte.
  two_fmt.insert(36, two_fmt.substr(12, 24));
  two_fmt.replace(4, 4, std::string{static_cast<char>(two_fmt.size() - 8), 0, 0, 0});
  // Most clips break one rule and keep the rest valid. "no data" ends in eight zero bytes, a chunk
  // with an unknown name and size 0, which brings the file to the 44 bytes required; the RIFF size
  // 0x24 is 44 - 8.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"60 s", PcmWav(std::string(1'920'000, 'a')), ok},
      {"60 s and one frame", PcmWav(std::string(1'920'002, 'a')), too_long},
      {"an extra chunk is skipped", with_extra_chunk, ok},
      {"empty", "", empty},
      {"past the byte bound", std::string(1'985'537, 'a'), too_long},
      {"44,100 Hz", PcmWav(std::string(320, 'a'), {.SampleRate = 44100}), format},
      {"stereo", PcmWav(std::string(320, 'a'), {.Channels = 2}), format},
      {"8 bits", PcmWav(std::string(320, 'a'), {.BitsPerSample = 8}), format},
      {"not PCM", PcmWav(std::string(320, 'a'), {.FormatTag = 3}), format},
      {"RIFF size one too large", PcmWav(std::string(320, 'a'), {.RiffSizeError = 1}), format},
      {"RIFF size one too small", PcmWav(std::string(320, 'a'), {.RiffSizeError = -1}), format},
      {"no data", PcmWav("").substr(0, 36).replace(4, 4, std::string("\x24\0\0\0", 4)) + std::string(8, '\0'),
       format},
      {"empty data", PcmWav(""), empty},
      {"odd data", PcmWav(std::string(321, 'a')), format},
      {"two fmt chunks", two_fmt, format},
      {"short", "RIFF", format},
      {"not WAVE",
       [] {
         std::string w = PcmWav(std::string(320, 'a'));
         w.replace(8, 4, "AVI ");
         return w;
       }(),
       format},
      {"a chunk past the end",
       [] {
         std::string w = PcmWav(std::string(320, 'a'));
         // Changes the low byte of the data size from 0x40 to 0x7F: the chunk now claims 383 bytes
         // where 320 follow.
         w[40] = '\x7f';
         return w;
       }(),
       format},
  };
  for (const auto& [name, wav, want] : cases) {
    base::Status valid = validateMobileVoiceWAV(wav);
    EXPECT_EQ(valid ? "" : valid.error().Text(), want) << name;
  }
}

}  // namespace
}  // namespace velmar::api::audio
