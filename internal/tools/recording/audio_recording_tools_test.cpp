#include "internal/tools/recording/audio_recording_tools.h"

#include <gtest/gtest.h>

#include "internal/recording/recorder.h"
#include "internal/toolapi/execution.h"
#include "tests/support/memory_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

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

// A listening device whose ffmpeg input is blank: the capture opens the system's default source,
// not another system's device name.
TEST(StartAudioRecordingToolTest, ABlankInputRecordsFromTheDefaultSource) {
  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> store = testsupport::OpenTestStore(dir);
  ASSERT_NE(store, nullptr);
  auto settings = std::make_shared<testsupport::MemorySettings>();
  settings->Update([](domain::Settings& s) {
    s.Transcription.APIKey = "k";
    s.Transcription.Endpoint = "http://127.0.0.1:9/asr";
  });
  std::vector<std::string> started_with;
  velmar::recording::Service service(
      std::make_shared<const velmar::recording::FFmpegRecorder>(velmar::recording::FFmpegRecorderOptions{
          .FFmpegPath = "ffmpeg",
          .RunCommand = [&](const std::string&, const std::vector<std::string>& args)
              -> base::Result<std::unique_ptr<velmar::recording::RecorderProcess>> {
            started_with = args;
            return base::Fail("no capture in this test");
          }}),
      dir.File("recordings"));
  const StartAudioRecordingTool tool({.Settings = settings,
                                      .Recordings = store,
                                      .Service = &service,
                                      .Devices = [](const base::Context&, std::string_view id) {
                                        EXPECT_EQ(id, "");
                                        return base::Result<audioio::ResolvedInput>(audioio::ResolvedInput{
                                            .ID = "pulse-source:x", .Specifier = "  "});
                                      }});
  toolapi::Execution execution;
  execution.Call = {.ID = "call-1", .Name = "start_audio_recording"};
  auto result = tool.Execute(base::Context::Background(), execution);
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->Content, "启动录音失败，请确认麦克风可用并已授权。");
  ASSERT_EQ(started_with.size(), 19u);
  EXPECT_EQ(started_with[5], "pulse");
  EXPECT_EQ(started_with[7], "default");
}

}  // namespace
}  // namespace velmar::tools::recording
