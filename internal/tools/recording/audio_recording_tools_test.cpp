#include "internal/tools/recording/audio_recording_tools.h"

#include <gtest/gtest.h>

namespace velmar::tools::recording {
namespace {

TEST(AudioRecordingToolErrorTest, DropsALeadingErrorMarkAndNeverLeavesTheTextBlank) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"Error:  x", "x"},
      {"Error:", "录音工具执行失败，请稍后重试。"},
      {"  ", "录音工具执行失败，请稍后重试。"},
      {"error: y", "error: y"},
      {" 启动录音失败，请确认麦克风可用并已授权。 ", "启动录音失败，请确认麦克风可用并已授权。"},
  };
  for (const auto& c : cases) EXPECT_EQ(audioRecordingToolError(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace velmar::tools::recording
