// Background recordings on the running program: the recording tools called by a scripted model,
// the capture by the real ffmpeg on a private PulseAudio server's null source (through a shim that
// notes its arguments and cuts one-second segments to keep the test short), each segment
// transcribed by the recognition stand-in, the records read with sqlite3, and the program ended
// while it records.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/platform/process.h"
#include "tests/e2e/tool_call_program.h"
#include "tests/support/http_client.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"
#include "tests/support/recognition_standin.h"
#include "tests/support/sound_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::RecognitionStep;

class RecordingProgram : public testing::ToolCallProgram {
 protected:
  // A failed ASSERT leaves SetUp with a fatal failure and gtest then skips the test body, so the
  // tests may use sound_ and recognition_ without checking them for null.
  void SetUp() override {
    ToolCallProgram::SetUp();
    auto sound = testsupport::SoundServer::Start();
    ASSERT_TRUE(sound.has_value()) << sound.error().Text();
    sound_ = std::move(*sound);
    // The blanks around the text are deliberate: the first test expects the stored text without
    // them.
    auto standin = testsupport::RecognitionStandIn::Start({.OnFirstAudio = {RecognitionStep::Result(" 大家好 ", true)}});
    ASSERT_TRUE(standin.has_value()) << standin.error().Text();
    recognition_ = std::move(*standin);
    WriteShim();
  }

  // An ffmpeg that writes its arguments, one a line, to args/<pid> and runs the real one with
  // segments of one second.
  void WriteShim() {
    auto real = platform::LookPath("ffmpeg");
    ASSERT_TRUE(real.has_value());
    std::filesystem::create_directories(args_dir_);
    {
      // The inner block closes the stream, so the whole script is on disk before it is made
      // executable and run.
      std::ofstream shim(shim_);
      // The arguments are written down before the loop changes them, so "-segment_time 5" is noted
      // as 5 while ffmpeg gets 1. prev holds the argument before the current one, which is how the
      // value after -segment_time is found. exec keeps the process ID, so $$ in the file name is
      // also ffmpeg's own, and a signal to that process reaches ffmpeg rather than a waiting
      // shell.
      shim << "#!/bin/bash\n"
              "printf '%s\\n' \"$@\" > " << testsupport::ShellQuote(args_dir_.string()) << "/$$\n"
              "args=(); prev=\n"
              "for a in \"$@\"; do if [ \"$prev\" = -segment_time ]; then args+=(1); else args+=(\"$a\"); fi; prev=$a; done\n"
              "exec " << *real << " \"${args[@]}\"\n";
    }
    std::filesystem::permissions(shim_, std::filesystem::perms::owner_all);
  }

  // Every argument list the shim was started with.
  std::vector<std::vector<std::string>> ShimCalls() const {
    std::vector<std::vector<std::string>> calls;
    // The directory gives its entries in no fixed order, so with several captures the position in
    // the result says nothing about which started first.
    for (const auto& entry : std::filesystem::directory_iterator(args_dir_)) {
      std::ifstream in(entry.path());
      std::vector<std::string> args;
      // One line is one argument; an argument holding a line break would come back as two.
      for (std::string line; std::getline(in, line);) args.push_back(line);
      calls.push_back(std::move(args));
    }
    return calls;
  }

  // With recognition false both transcription variables are left out, which the refusal test uses
  // to get the answers of a program that is not configured. The sound server and the shim are set
  // either way.
  std::map<std::string, std::string> Env(bool recognition = true) {
    std::map<std::string, std::string> env = Offline();
    env["PULSE_SERVER"] = sound_->Address();
    env["VELMAR_FFMPEG_PATH"] = shim_.string();
    if (recognition) {
      env["VELMAR_TRANSCRIPTION_API_KEY"] = "asr-key";
      env["VELMAR_TRANSCRIPTION_ENDPOINT"] = recognition_->URL();
    }
    return env;
  }

  // The ID runs from the equals sign to the next fullwidth comma:
  // "recording_id=rec-1，状态=recording" gives "rec-1". Without the comma the rest of the text is
  // returned, and without the key the result is empty, which callers assert against before they
  // build SQL or paths from it.
  static std::string IDIn(const std::string& text) {
    const size_t at = text.find("recording_id=");
    if (at == std::string::npos) return "";
    const size_t start = at + std::string_view("recording_id=").size();
    return text.substr(start, text.find("，", start) - start);
  }

  // The segment pattern holds the recording's ID and this test's home folder, so captures of other
  // recordings or of tests running alongside do not match. The shim passes the pattern on
  // unchanged, so it is found both before and after the exec.
  std::vector<pid_t> Captures(const std::string& id) const {
    return testsupport::ProcessesWithArgument(SegmentPattern(id));
  }
  // This must equal the last argument the program gives ffmpeg, character for character, as it is
  // compared with the noted arguments and searched for in the process table. ffmpeg itself fills
  // in %06d with the segment number, padded to six digits.
  std::string SegmentPattern(const std::string& id) const {
    return (home_.path() / ".velmar" / "recordings" / id / "segments" / "%06d.wav").string();
  }

  std::unique_ptr<testsupport::SoundServer> sound_;
  std::unique_ptr<testsupport::RecognitionStandIn> recognition_;
  // The initialisers may use home_ because it belongs to a base class, which is constructed before
  // these members.
  std::filesystem::path shim_ = home_.path() / "ffmpeg-shim";
  std::filesystem::path args_dir_ = home_.path() / "ffmpeg-args";
};

// Three rounds of calls follow one recording: the start, the stop together with a read, and reads
// alone. Exact totals are checked in the last round, when no segment can be added any more.
TEST_F(RecordingProgram, RecordsInTheBackgroundAndReadsTheTranscriptAfterTheStop) {
  Serve(Env());
  auto started = RunCalls({{"start_audio_recording", R"({"title":"会议","auto_stop_after_minutes":1})"}});
  // A result's key is the tool's name and the call's position in its batch, counted over all
  // tools: the second call below is read_audio_transcript#1 although it is the first of its name.
  const std::string& text = started["start_audio_recording#0"];
  EXPECT_TRUE(text.starts_with("已开始录音：recording_id=rec-")) << text;
  EXPECT_NE(text.find("状态=recording"), std::string::npos) << text;
  const std::string id = IDIn(text);
  ASSERT_FALSE(id.empty());
  const size_t stop_at = text.find("auto_stop_at=");
  ASSERT_NE(stop_at, std::string::npos);
  // 13 is the length of "auto_stop_at="; the moment ends before the fullwidth full stop.
  const std::string stop_moment = text.substr(stop_at + 13, text.find("。", stop_at) - stop_at - 13);
  EXPECT_TRUE(stop_moment.ends_with("Z")) << stop_moment;
  EXPECT_TRUE(base::Time::ParseRFC3339(stop_moment).has_value()) << stop_moment;

  // One ffmpeg process cuts the segments of the whole recording. The 5 seconds are what the
  // program asked for, noted before the shim put 1 in their place.
  ASSERT_EQ(ShimCalls().size(), 1u);
  EXPECT_EQ(ShimCalls()[0], (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "pulse", "-i",
                                                      "velmar_mic", "-ac", "1", "-ar", "16000", "-f", "segment",
                                                      "-segment_time", "5", "-reset_timestamps", "1",
                                                      SegmentPattern(id)}))
      << "the first input of the sound server, with no device chosen";
  EXPECT_EQ(Sql("SELECT status FROM audio_recordings WHERE id = '" + id + "';"), "recording")
      << "the run has ended; the recording goes on";

  // Segments arrive while it records, in order, each whole when stored.
  EXPECT_EQ(WaitSql("SELECT count(*) >= 2 FROM audio_recording_segments WHERE recording_id = '" + id + "';", "1"), "1");
  // The recording is still going on and rows keep coming, so the query is held to the first two,
  // which the wait above has shown to exist.
  const std::string rows = Sql("SELECT segment_index, json_extract(value_json, '$.text'), "
                               "json_extract(value_json, '$.audioPath') FROM audio_recording_segments "
                               "WHERE recording_id = '" + id + "' ORDER BY segment_index LIMIT 2;");
  std::istringstream lines(rows);
  int expected_index = 0;
  for (std::string line; std::getline(lines, line); ++expected_index) {
    SCOPED_TRACE(line);
    // sqlite3 separates columns with "|" by default, so a text or path holding that character
    // would fail the check for three fields.
    const auto fields = base::Split(line, '|');
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], std::to_string(expected_index));
    EXPECT_EQ(fields[1], "大家好") << "trimmed";
    // ffprobe opens the file at the stored path, so this shows that the path leads to readable
    // audio, at the rate asked for with -ar.
    EXPECT_EQ(testsupport::ShellOutput("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " +
                                       testsupport::ShellQuote(std::string(fields[2]))),
              "16000\n");
  }

  // An offset of -5 is read as 0 and a limit of 0 as the default of 20, as the expected answer
  // below shows.
  auto stopped = RunCalls({{"stop_audio_recording", R"({"recording_id":")" + id + R"("})"},
                           {"read_audio_transcript", R"({"recording_id":")" + id + R"(","offset":-5,"limit":0})"}});
  // Counted after the batch has ended, and so after the stop, when the number is final; the stop's
  // answer must give the same one.
  const std::string count = Sql("SELECT count(*) FROM audio_recording_segments WHERE recording_id = '" + id + "';");
  const std::string folder = (home_.path() / ".velmar" / "recordings" / id).string();
  // The batch's two calls run at once: the transcript may be read before or after the stop ended.
  EXPECT_EQ(stopped["stop_audio_recording#0"],
            "已停止录音：recording_id=" + id + "，状态=stopped，分段数=" + count + "，目录=" + folder + "。");
  EXPECT_TRUE(stopped["read_audio_transcript#1"].starts_with("recording_id=" + id + " offset=0 limit=20 total="))
      << stopped["read_audio_transcript#1"];
  EXPECT_TRUE(Captures(id).empty()) << "ffmpeg has ended";
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.stoppedAt') IS NOT NULL FROM audio_recordings "
                "WHERE id = '" + id + "';"),
            "stopped|1");

  // The second read starts past the end. With 3 segments its offset of 40 is answered as 3,
  // has_more is false and no text follows the first line.
  auto read = RunCalls({{"read_audio_transcript", R"({"recording_id":")" + id + R"(","offset":-5,"limit":0})"},
                        {"read_audio_transcript", R"({"recording_id":")" + id + R"(","offset":40})"}});
  const int total = std::stoi(count);
  std::string texts;
  // A page holds at most 20 texts, one a line: 3 segments give three lines, while 25 would give
  // twenty and has_more=true.
  for (int i = 0; i < std::min(total, 20); ++i) texts += (i ? "\n" : "") + std::string("大家好");
  EXPECT_EQ(read["read_audio_transcript#0"], "recording_id=" + id + " offset=0 limit=20 total=" + count +
                                                  " has_more=" + (total > 20 ? "true" : "false") + "\n" + texts);
  EXPECT_EQ(read["read_audio_transcript#1"],
            "recording_id=" + id + " offset=" + count + " limit=20 total=" + count + " has_more=false\n");
}

// The program is ended in the middle of a recording and started again on the same home folder. The
// capture must die with the first program, while the record stays as "recording" and is stopped by
// the second one, which never started an ffmpeg for it.
TEST_F(RecordingProgram, AnEndedProgramLeavesNoCaptureAndARestartedOneStopsTheOldRecording) {
  Serve(Env());
  auto started = RunCalls({{"start_audio_recording", R"({"title":"周会"})"}});
  const std::string id = IDIn(started["start_audio_recording#0"]);
  ASSERT_FALSE(id.empty()) << started["start_audio_recording#0"];
  // The capture may show up in the process table a little after the tool has answered, and front()
  // below needs a list that is not empty.
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return !Captures(id).empty(); }));
  // Taken before the program ends, since afterwards there is nothing left to find it by. The
  // capture's process ID serves as its group's ID, so the check also covers children that stayed
  // in the group.
  const pid_t group = Captures(id).front();
  StopServing();
  EXPECT_TRUE(testsupport::ProcessGroupMembers(group).empty()) << "no ffmpeg left";
  EXPECT_EQ(Sql("SELECT status FROM audio_recordings WHERE id = '" + id + "';"), "recording") << "left as it was";

  Serve(Env());
  auto status = RunCalls({{"audio_recording_status", "{}"}});
  EXPECT_TRUE(status["audio_recording_status#0"].starts_with("录音状态：recording_id=" + id + "，状态=recording，"))
      << status["audio_recording_status#0"];
  // No capture is left to end here, yet the stop must succeed and write the new status; otherwise
  // the record would stay "recording" for good.
  auto stopped = RunCalls({{"stop_audio_recording", R"({"recording_id":")" + id + R"("})"}});
  EXPECT_TRUE(stopped["stop_audio_recording#0"].starts_with("已停止录音：recording_id=" + id + "，状态=stopped，"))
      << stopped["stop_audio_recording#0"];
  EXPECT_EQ(Sql("SELECT status FROM audio_recordings WHERE id = '" + id + "';"), "stopped");
}

TEST_F(RecordingProgram, AFailedTranscriptionFailsTheRecordingWhileItGoesOn) {
  Serve(Env());
  auto started = RunCalls({{"start_audio_recording", R"({"title":"评审"})"}});
  const std::string id = IDIn(started["start_audio_recording#0"]);
  ASSERT_FALSE(id.empty()) << started["start_audio_recording#0"];
  const std::string count_sql = "SELECT count(*) FROM audio_recording_segments WHERE recording_id = '" + id + "';";
  // One segment has to be stored first, so that the failure meets a recording that was already
  // working.
  ASSERT_EQ(WaitSql("SELECT count(*) > 0 FROM audio_recording_segments WHERE recording_id = '" + id + "';", "1"), "1");

  recognition_->SetScript({.FailToStart = true});
  EXPECT_EQ(WaitSql("SELECT status, json_extract(value_json, '$.errorMessage') FROM audio_recordings WHERE id = '" +
                        id + "';",
                    "failed|语音转文字失败，请稍后重试"),
            "failed|语音转文字失败，请稍后重试");
  const int before = std::stoi(Sql(count_sql));
  // The new text differs from the one given at the start, so a row holding it can only come from a
  // segment transcribed after the failure.
  recognition_->SetScript({.OnFirstAudio = {RecognitionStep::Result("之后", true)}});
  EXPECT_EQ(WaitSql("SELECT count(*) > 0 FROM audio_recording_segments WHERE recording_id = '" + id +
                        "' AND json_extract(value_json, '$.text') = '之后';",
                    "1"),
            "1")
      << "later segments are still stored";
  EXPECT_GT(std::stoi(Sql(count_sql)), before);

  // Stopping ends the capture but does not cover up the failure: the answer and the record keep
  // the status "failed", and stoppedAt stays unset.
  auto stopped = RunCalls({{"stop_audio_recording", R"({"recording_id":")" + id + R"("})"}});
  EXPECT_TRUE(stopped["stop_audio_recording#0"].starts_with("已停止录音：recording_id=" + id + "，状态=failed，"))
      << stopped["stop_audio_recording#0"];
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.stoppedAt') IS NULL FROM audio_recordings WHERE id = '" +
                id + "';"),
            "failed|1");
  EXPECT_TRUE(Captures(id).empty());
}

// Two programs run in turn on one home folder: the first without recognition settings, the second
// with them but with its chosen microphone gone. At the end neither a record nor a capture may
// exist.
TEST_F(RecordingProgram, RefusalsStartNothing) {
  Serve(Env(false));
  // No recording "x" exists, yet the read is answered with the missing configuration, so that
  // check comes before the lookup.
  auto unconfigured = RunCalls({{"audio_recording_status", "{}"}, {"read_audio_transcript", R"({"recording_id":"x"})"}});
  EXPECT_EQ(unconfigured["audio_recording_status#0"], "请先配置阿里语音识别 API Key 和 Workspace ID");
  EXPECT_EQ(unconfigured["read_audio_transcript#1"], "请先配置阿里语音识别 API Key 和 Workspace ID");
  StopServing();

  // The chosen microphone is unplugged after it was chosen; another one is left.
  Serve(Env());
  // The setting names a source as "pulse-source:" and the sound server's own name for it. The
  // choice is saved while the source still exists.
  auto chosen = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "PUT", "/api/settings/audio-routing",
                                   {{"Content-Type", "application/json"}},
                                   R"({"listen_input_device_id":"pulse-source:velmar_mic"})");
  ASSERT_TRUE(chosen && chosen->status == 200) << (chosen ? chosen->body : chosen.error().Text());
  // The spare microphone is loaded before the chosen one goes, so the program has something it
  // could fall back on. A silent switch to it would show as a started recording.
  ASSERT_TRUE(sound_->Pactl({"load-module", "module-null-source", "source_name=spare_mic"}));
  // Unloading takes the module's number, found here by the source name among its arguments. awk
  // prints it without a line break, so that it can be passed on as it is.
  const std::string module = testsupport::ShellOutput(
      "PULSE_SERVER=" + testsupport::ShellQuote(sound_->Address()) +
      " pactl list short modules | awk '/source_name=velmar_mic/ {printf \"%s\", $1}'");
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(sound_->Pactl({"unload-module", module}));
  // The batch covers both sides of the limits and missing or unknown IDs. 1441 is one minute over
  // the limit, and the largest 64-bit number would overflow if it were turned into seconds before
  // being checked. A recording_id that is a number counts as not given. The limit of 101 is
  // refused before the unknown recording is looked up.
  auto refused = RunCalls({{"start_audio_recording", R"({"auto_stop_after_minutes":0})"},
                           {"start_audio_recording", R"({"auto_stop_after_minutes":-5})"},
                           {"start_audio_recording", R"({"title":"会议"})"},
                           {"audio_recording_status", "{}"},
                           {"audio_recording_status", R"({"recording_id":"rec-none"})"},
                           {"stop_audio_recording", R"({"recording_id":7})"},
                           {"read_audio_transcript", "{}"},
                           {"start_audio_recording", R"({"auto_stop_after_minutes":1441})"},
                           {"start_audio_recording", R"({"auto_stop_after_minutes":9223372036854775807})"},
                           {"read_audio_transcript", R"({"recording_id":"rec-none","limit":101})"}});
  EXPECT_EQ(refused["start_audio_recording#0"], "auto_stop_after_minutes 必须大于 0。");
  EXPECT_EQ(refused["start_audio_recording#1"], "auto_stop_after_minutes 必须大于 0。");
  // This call's arguments are valid, so the missing microphone is the one reason left to refuse
  // it.
  EXPECT_EQ(refused["start_audio_recording#2"], "已选择的录音输入设备当前不可用，请在语音设置中重新选择");
  EXPECT_EQ(refused["audio_recording_status#3"], "当前没有正在录音的记录。");
  EXPECT_EQ(refused["audio_recording_status#4"], "没有找到这条录音记录。");
  EXPECT_EQ(refused["stop_audio_recording#5"], "请提供要停止的 recording_id。");
  EXPECT_EQ(refused["read_audio_transcript#6"], "请提供要读取的 recording_id。");
  EXPECT_EQ(refused["start_audio_recording#7"], "auto_stop_after_minutes 不能超过 1440（24 小时）。");
  EXPECT_EQ(refused["start_audio_recording#8"], "auto_stop_after_minutes 不能超过 1440（24 小时）。");
  EXPECT_EQ(refused["read_audio_transcript#9"], "limit 不能超过 100。");
  EXPECT_EQ(Sql("SELECT count(*) FROM audio_recordings;"), "0") << "no record for a refused start";
  // The folder was made in SetUp, so an empty list means that ffmpeg was not started, not even for
  // a moment.
  EXPECT_TRUE(ShimCalls().empty());
}

// Both calls start a recording, so two run at once here and each is checked against its own
// record.
TEST_F(RecordingProgram, TheAutoStopMinutesAreReadAsTheModelWroteThem) {
  Serve(Env());
  auto started = RunCalls({{"start_audio_recording", R"({"auto_stop_after_minutes":2.9})"},
                           {"start_audio_recording", R"({"auto_stop_after_minutes":"abc"})"}});
  // A fraction is cut off, not rounded, so 2.9 becomes 2. A text that is no number is not refused
  // but gives the default of 30.
  const struct {
    std::string key;
    int64_t minutes;
  } cases[] = {{"start_audio_recording#0", 2}, {"start_audio_recording#1", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string& text = started[c.key];
    const std::string id = IDIn(text);
    ASSERT_FALSE(id.empty()) << text;
    const size_t at = text.find("auto_stop_at=") + 13;
    auto stop_moment = base::Time::ParseRFC3339(text.substr(at, text.find("。", at) - at));
    ASSERT_TRUE(stop_moment.has_value()) << text;
    auto start = base::Time::ParseRFC3339(Sql("SELECT json_extract(value_json, '$.startedAt') FROM audio_recordings "
                                              "WHERE id = '" + id + "';"));
    ASSERT_TRUE(start.has_value());
    // The moment is the tool's own, to the second, taken just after the start.
    const int64_t after = stop_moment->Unix() - start->Unix();
    // For 2 minutes the difference must be 120 or 121 seconds. The extra second allows for a new
    // second beginning between the recorded start and the moment the tool worked out.
    EXPECT_GE(after, c.minutes * 60);
    EXPECT_LE(after, c.minutes * 60 + 1);
  }
}

}  // namespace
}  // namespace velmar
