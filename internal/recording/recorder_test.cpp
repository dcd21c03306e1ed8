#include "internal/recording/recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sound_server.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"

namespace velmar::recording {
namespace {

using testsupport::ShellOutput;
using testsupport::ShellQuote;

TEST(FFmpegRecorderTest, ArgumentsFollowTheSystemsCaptureFramework) {
  struct Case {
    std::string name;
    std::string goos;
    std::string input;
    int seconds;
    std::string format;
    std::string want_input;
    std::string want_seconds;
  };
  const std::vector<Case> cases = {
      {"linux, blank input", "linux", "  ", 0, "pulse", "default", "5"},
      {"linux, a source", "linux", " velmar_mic ", 2, "pulse", "velmar_mic", "2"},
      {"windows", "windows", "audio=USB Mic", -3, "dshow", "audio=USB Mic", "5"},
      {"another system, blank input", "darwin", "", 7, "avfoundation", ":0", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FFmpegRecorder recorder({.SegmentSeconds = c.seconds, .GOOS = c.goos});
    EXPECT_EQ(recorder.args(c.input, "/r/segments"),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", c.format, "-i", c.want_input,
                                        "-ac", "1", "-ar", "16000", "-f", "segment", "-segment_time", c.want_seconds,
                                        "-reset_timestamps", "1", "/r/segments/%06d.wav"}));
  }
}

class PulseRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::SoundServer::Start();
    ASSERT_TRUE(server.has_value()) << server.error().Text();
    sound_ = std::move(*server);
    pulse_.emplace("PULSE_SERVER", sound_->Address().c_str());
  }

  // ffmpeg's processes writing into the folder.
  std::vector<pid_t> Captures() const {
    return testsupport::ProcessesWithArgument((segments_ / "%06d.wav").string());
  }

  std::unique_ptr<testsupport::SoundServer> sound_;
  std::optional<testsupport::ScopedEnvVar> pulse_;
  testsupport::TempDir dir_;
  std::filesystem::path segments_ = dir_.path() / "rec" / "segments";
};

// Takes segments until the queue closes or ctx ends.
std::vector<RecordedSegment> Drain(SegmentQueue& queue, const base::Context& ctx) {
  std::vector<RecordedSegment> got;
  while (auto segment = queue.Receive(ctx)) got.push_back(*segment);
  return got;
}

TEST_F(PulseRecorderTest, HandsOnEachFinishedSegmentOnceInOrderAndStopsOnRequest) {
  std::filesystem::create_directories(segments_);
  std::ofstream(segments_ / "notes.wav") << "not a segment";
  std::ofstream(segments_ / "-1.wav") << "not a segment";
  std::ofstream(segments_ / "99999999999999999999.wav") << "a number beyond any segment's";
  std::vector<std::string> started_with;
  const FFmpegRecorder recorder({
      .SegmentSeconds = 1, .RunCommand = [&](const std::string& program, const std::vector<std::string>& args) {
        started_with = args;
        return runFFmpegCommand(program, args);
      }});
  auto session = recorder.Start({}, {.SegmentDirectory = segments_.string(), .InputDevice = "velmar_mic"});
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  ASSERT_EQ(started_with.size(), 19u);
  EXPECT_EQ(started_with[7], "velmar_mic");

  auto [bounded, release] = base::WithTimeout(base::Context::Background(), testsupport::kStateWait);
  std::vector<RecordedSegment> got;
  for (int i = 0; i < 2; ++i) {
    auto segment = (*session)->Segments()->Receive(bounded);
    ASSERT_TRUE(segment.has_value()) << "segment " << i;
    got.push_back(*segment);
  }
  ASSERT_TRUE((*session)->Stop(bounded));
  for (RecordedSegment& rest : Drain(*(*session)->Segments(), bounded)) got.push_back(rest);
  EXPECT_TRUE((*session)->Segments()->Closed());
  EXPECT_TRUE(Captures().empty()) << "ffmpeg ended";
  EXPECT_TRUE((*session)->Stop(bounded)) << "a later stop returns at once without error";
  release();

  ASSERT_GE(got.size(), 2u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].AudioPath);
    EXPECT_EQ(got[i].Index, static_cast<int64_t>(i)) << "the file numbers, from 0, each once";
    EXPECT_EQ(std::filesystem::path(got[i].AudioPath).parent_path(), segments_);
    EXPECT_EQ(got[i].StartedAt, got[i].EndedAt);
    // Every segment handed on is whole: ffprobe reads its stream.
    EXPECT_EQ(ShellOutput("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 " +
                          ShellQuote(got[i].AudioPath)),
              "16000,1\n");
  }
}

TEST_F(PulseRecorderTest, KillEndsTheCaptureAndClosesTheQueue) {
  const FFmpegRecorder recorder({.SegmentSeconds = 1});
  auto session = recorder.Start({}, {.SegmentDirectory = segments_.string(), .InputDevice = "velmar_mic"});
  ASSERT_TRUE(session.has_value()) << session.error().Text();
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return !Captures().empty(); }));
  const pid_t group = Captures().front();
  (*session)->Kill();
  auto [bounded, release] = base::WithTimeout(base::Context::Background(), testsupport::kStateWait);
  (void)Drain(*(*session)->Segments(), bounded);
  release();
  EXPECT_TRUE((*session)->Segments()->Closed());
  EXPECT_TRUE(testsupport::ProcessGroupMembers(group).empty());
}

TEST(FFmpegRecorderStartTest, WithoutFFmpegNothingStarts) {
  testsupport::TempDir dir;
  testsupport::ScopedEnvVar ffmpeg("VELMAR_FFMPEG_PATH", "/nonexistent/ffmpeg");
  testsupport::ScopedEnvVar path("PATH", "/nonexistent");
  auto session = FFmpegRecorder{}.Start({}, {.SegmentDirectory = (dir.path() / "s").string()});
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error().Text(), "ffmpeg not found");
}

}  // namespace
}  // namespace velmar::recording
