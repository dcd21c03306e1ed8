/*
 * Runs the service against a SQLite store in a temporary folder, with a recorder, a transcriber
 * and a clock that the tests control. A test starts a recording, pushes segment files through the
 * scripted session and lets the service's own tasks transcribe them by their content. It then
 * stops or shuts down and compares the returned values with the stored records. Service time moves
 * only when a fixture test advances the manual clock, so grace periods and auto-stops do not
 * depend on the machine's speed.
 */
#include "internal/recording/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/state_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::recording {
namespace {

using namespace std::chrono_literals;

// A capture the test drives: it writes the segment files and says when the capture ends. An
// interrupt ends it unless it was told to ignore interrupts; a kill always does.
class ScriptedSession final : public RecorderSession {
 public:
  explicit ScriptedSession(std::string dir) : dir_(std::move(dir)) {}
  std::shared_ptr<SegmentQueue> Segments() const override { return queue_; }
  // Succeeds as soon as the queue is closed, even under an ended ctx, because the loop is then
  // never entered. It fails only if ctx ends while the queue is still open.
  base::Status Stop(const base::Context& ctx) override {
    if (!ignore_interrupt) queue_->Close();
    // The first round of a Shutdown passes a context without a deadline, so stop_deadline_ stays
    // empty until the round that grants the grace period.
    if (auto deadline = ctx.Deadline()) {
      std::lock_guard lock(mu_);
      stop_deadline_ = deadline;
    }
    while (!queue_->Closed()) {
      if (ctx.WaitFor(5ms)) continue;
      return base::Fail(*ctx.Err());
    }
    // Closed: the consumer may still be taking the last ones, which the service waits for itself.
    return {};
  }
  void Kill() override {
    killed = true;
    // Closing the queue lets the service's segment loop end; without it Shutdown would never
    // finish joining its tasks.
    queue_->Close();
  }
  // Writes segment index with content and hands it on.
  void Push(int64_t index, const std::string& content) {
    char name[16];
    // Index 3 becomes "000003.wav", 10 characters and a terminator, well within the buffer.
    std::snprintf(name, sizeof name, "%06lld.wav", static_cast<long long>(index));
    const std::string path = (std::filesystem::path(dir_) / name).string();
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the segment is queued for the consumer.
    std::ofstream(path) << content;
    // A failed ASSERT returns from Push only; the test that called it goes on.
    ASSERT_TRUE(queue_->Send(base::Context::Background(), {.Index = index, .AudioPath = path}));
  }

  // Atomic, because a test may set or read these flags while the service uses the session on
  // another thread.
  std::atomic<bool> ignore_interrupt = false;
  std::atomic<bool> killed = false;
  // The deadline of the last Stop that had one.
  std::optional<base::Time> StopDeadline() const {
    std::lock_guard lock(mu_);
    return stop_deadline_;
  }

 private:
  std::string dir_;
  mutable std::mutex mu_;  // guards stop_deadline_
  std::optional<base::Time> stop_deadline_;
  std::shared_ptr<SegmentQueue> queue_ = std::make_shared<SegmentQueue>(kSegmentQueueCapacity);
};

class ScriptedRecorder final : public Recorder {
 public:
  base::Result<std::shared_ptr<RecorderSession>> Start(const base::Context&,
                                                       const RecorderStartRequest& request) const override {
    // Noted before the failure check, so refused starts are listed too. Start is const in the
    // interface, which is why the fields it writes are mutable.
    requests.push_back(request);
    if (fail) return base::Fail("no microphone");
    // Keeps the latest session only, and shares it with the service, so a test can still inspect
    // it after the service has let go of it.
    session = std::make_shared<ScriptedSession>(request.SegmentDirectory);
    return session;
  }
  mutable std::vector<RecorderStartRequest> requests;
  mutable std::shared_ptr<ScriptedSession> session;
  bool fail = false;
};

// Recognises a file by its content: "fail" fails as the service's task-failed does, "silence" is
// no speech, anything else is said with blanks around it.
class ContentTranscriber final : public speech::Transcriber {
 public:
  base::Result<std::string> Transcribe(const base::Context&,
                                       const speech::TranscriptionRequest& r) const override {
    // EXPECT, not ASSERT: ASSERT needs a function returning void. These checks run on the
    // service's segment task.
    EXPECT_EQ(r.Format, "wav");
    EXPECT_EQ(r.SampleRate, 16000);
    EXPECT_EQ(r.Languages, (std::vector<std::string>{"zh", "en"}));
    if (r.Audio == "fail") return base::Fail(speech::kErrTranscriptionTaskFailed);
    if (r.Audio == "silence") return base::Fail(speech::kErrNoSpeechRecognized);
    if (r.Audio == "blank") return std::string("   ");
    // The added blanks make the service's trimming visible: "第一段" comes back as "  第一段\n" and must
    // be stored without them.
    return "  " + r.Audio + "\n";
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::shared_ptr<store::SQLiteStore>(testsupport::OpenTestStore(dir_));
    ASSERT_NE(store_, nullptr);
    service_.emplace(recorder_, (dir_.path() / "recordings").string(), &clock_);
    service_->SetStore(store_);
    service_->SetTranscriber(std::make_shared<ContentTranscriber>());
  }
  // Destroying the service joins its tasks while the store, the recorder and the clock they use
  // still exist.
  void TearDown() override { service_.reset(); }

  domain::AudioRecording Record(const std::string& id) {
    auto got = store_->GetAudioRecording({}, id);
    EXPECT_TRUE(got.has_value());
    // EXPECT does not stop a missing record, so an empty one is returned instead of reading a
    // result that holds an error.
    return got.value_or(domain::AudioRecording{});
  }
  std::vector<int64_t> Indices(const std::string& id) {
    std::vector<int64_t> indices;
    // The limit of -1 asks for all stored segments, not one page.
    auto segments = store_->ListAudioRecordingSegments({}, id, 0, -1);
    EXPECT_TRUE(segments.has_value());
    for (const auto& s : segments.value_or(std::vector<domain::AudioRecordingSegment>{}))
      indices.push_back(s.Index);
    return indices;
  }
  // Waits until the record has the status.
  bool EventuallyStatus(const std::string& id, std::string_view status) {
    return testsupport::Eventually([&] { return Record(id).Status == status; });
  }

  // Declared first and so destroyed last, after the store that keeps its files there.
  testsupport::TempDir dir_;
  base::ManualClock clock_{base::Time::FromUnix(1767225600, 0)};
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<ScriptedRecorder> recorder_ = std::make_shared<ScriptedRecorder>();
  std::optional<Service> service_;
};

TEST_F(ServiceTest, ARecordingStoresEachSpokenSegmentAndStopsOnceAllAreStored) {
  auto started = service_->Start({}, {.Title = " 会议 ", .ConversationID = "conv-1", .AgentID = " e1 "});
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  EXPECT_TRUE(started->ID.starts_with("rec-"));
  EXPECT_EQ(started->Status, "recording");
  EXPECT_EQ(started->Title, "会议");
  EXPECT_EQ(started->AgentID, "e1");
  const std::filesystem::path folder = dir_.path() / "recordings" / started->ID;
  EXPECT_EQ(started->DirectoryPath, folder.string());
  EXPECT_EQ(started->AudioPath, (folder / "recording.wav").string());
  EXPECT_TRUE(std::filesystem::is_directory(folder / "segments"));
  ASSERT_EQ(recorder_->requests.size(), 1u);
  EXPECT_EQ(recorder_->requests[0].SegmentDirectory, (folder / "segments").string());
  // Fields not yet set must be absent from the JSON, not present as null or an empty string.
  const base::Json json = base::ToJson(*started);
  for (const char* key : {"stoppedAt", "errorMessage"}) EXPECT_FALSE(json.contains(key)) << key;

  // Four segments cover spoken text, the no-speech error and blank text; only 0 and 3 should reach
  // the store.
  recorder_->session->Push(0, "第一段");
  recorder_->session->Push(1, "silence");
  recorder_->session->Push(2, "blank");
  recorder_->session->Push(3, "第四段");
  // Moves the clock, so StoppedAt has to come from the moment of the stop and not from the start.
  clock_.Advance(20s);
  auto stopped = service_->Stop({}, started->ID);
  ASSERT_TRUE(stopped.has_value()) << stopped.error().Text();
  EXPECT_EQ(stopped->Recording.Status, "stopped");
  EXPECT_EQ(stopped->SegmentCount, 2) << "silence leaves gaps";
  EXPECT_EQ(Indices(started->ID), (std::vector<int64_t>{0, 3}));
  ASSERT_TRUE(stopped->Recording.StoppedAt.has_value());
  EXPECT_EQ(*stopped->Recording.StoppedAt, clock_.Now().UTC());

  // A limit of 0 selects the default of 20, enough for both segments.
  auto page = service_->ReadTranscript({}, started->ID, 0, 0);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->Text, "第一段\n第四段") << "trimmed, in index order";

  // The first Stop removed the active entry, so this one works from the record alone.
  auto again = service_->Stop({}, started->ID);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Recording.StoppedAt, stopped->Recording.StoppedAt) << "a stopped record stays as it is";
}

TEST_F(ServiceTest, AFailedSegmentFailsTheRecordingWhileLaterOnesAreStillStored) {
  auto started = service_->Start({}, {});
  ASSERT_TRUE(started.has_value());
  recorder_->session->Push(0, "零");
  // Marks the record failed while the loop moves on to segment 2. The Stop below still returns a
  // value, because the capture itself ended properly.
  recorder_->session->Push(1, "fail");
  recorder_->session->Push(2, "二");
  auto stopped = service_->Stop({}, started->ID);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->Recording.Status, "failed");
  EXPECT_EQ(stopped->Recording.ErrorMessage, "语音转文字失败，请稍后重试");
  EXPECT_FALSE(stopped->Recording.StoppedAt.has_value());
  EXPECT_EQ(Indices(started->ID), (std::vector<int64_t>{0, 2}));
}

TEST_F(ServiceTest, TranscriptPagesAreBoundedToTheSegments) {
  auto started = service_->Start({}, {});
  ASSERT_TRUE(started.has_value());
  // 25 segments are more than the default page of 20, so the first page must report that more
  // follow.
  for (int i = 0; i < 25; ++i) recorder_->session->Push(i, "段" + std::to_string(i));
  ASSERT_TRUE(service_->Stop({}, started->ID).has_value());
  std::string first_twenty;
  for (int i = 0; i < 20; ++i) first_twenty += (i ? "\n段" : "段") + std::to_string(i);
  struct Case {
    int64_t offset, limit;
    int64_t want_offset, want_limit;
    bool more;
    std::string text;
  };
  // Offset -5 becomes 0 and limit 0 becomes 20, which leaves 5 more. Offset 40 is clamped to 25,
  // giving an empty page. Offset 23 with limit 5 is cut at 25, and offset 20 with limit 5 ends
  // exactly there, so neither has more.
  const std::vector<Case> cases = {
      {-5, 0, 0, 20, true, first_twenty},
      {40, 10, 25, 10, false, ""},
      {23, 5, 23, 5, false, "段23\n段24"},
      {20, 5, 20, 5, false, "段20\n段21\n段22\n段23\n段24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto page = service_->ReadTranscript({}, started->ID, c.offset, c.limit);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Offset, c.want_offset);
    EXPECT_EQ(page->Limit, c.want_limit);
    EXPECT_EQ(page->Total, 25);
    EXPECT_EQ(page->HasMore, c.more);
    EXPECT_EQ(page->Text, c.text);
  }
  // An unknown id yields an empty page, unlike Stop, which reports it as not found.
  auto unknown = service_->ReadTranscript({}, "rec-none", 0, 0);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->Total, 0);
}

TEST_F(ServiceTest, TheAutoStopStopsTheRecordingInTheBackground) {
  auto started = service_->Start({}, {.AutoStopAfter = 3s});
  ASSERT_TRUE(started.has_value());
  recorder_->session->Push(0, "一");
  // The auto-stop task must already be waiting when the clock moves. Otherwise its 3 seconds would
  // be counted from the advanced time and never run out.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  clock_.Advance(3s);
  ASSERT_TRUE(EventuallyStatus(started->ID, "stopped"));
  // The clock moved by exactly 3 seconds, so the stop time can be compared exactly.
  EXPECT_EQ(Record(started->ID).StoppedAt, started->StartedAt.Add(3s));
  EXPECT_EQ(Indices(started->ID), (std::vector<int64_t>{0}));
}

TEST_F(ServiceTest, StopsOfRecordsThisProcessDidNotStart) {
  auto missing = service_->Stop({}, "rec-none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), store::ErrNotFound));

  // One left "recording" by an earlier run of the program, and one that failed.
  const base::Time before = clock_.Now().UTC();
  ASSERT_TRUE(store_->CreateAudioRecording({}, {.ID = "rec-old",
                                                .Status = "recording",
                                                .DirectoryPath = "/d",
                                                .AudioPath = "/d/a",
                                                .StartedAt = before,
                                                .UpdatedAt = before}));
  ASSERT_TRUE(store_->CreateAudioRecording({}, {.ID = "rec-failed",
                                                .Status = "failed",
                                                .DirectoryPath = "/d",
                                                .AudioPath = "/d/a",
                                                .ErrorMessage = "x",
                                                .StartedAt = before,
                                                .UpdatedAt = before}));
  // The service has no active entry for this id, so Stop goes straight to the record and closes
  // it.
  auto old = service_->Stop({}, "rec-old");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->Recording.Status, "stopped");
  auto failed = service_->Stop({}, "rec-failed");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->Recording.Status, "failed");
  EXPECT_FALSE(failed->Recording.StoppedAt.has_value());
}

TEST_F(ServiceTest, ARecorderThatDoesNotStartLeavesAFailedRecord) {
  recorder_->fail = true;
  auto started = service_->Start({}, {});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().Text(), "启动录音失败，请确认麦克风可用并已授权。");
  // Start creates the record before it calls the recorder, so the failed attempt leaves exactly
  // one.
  auto all = store_->ListAudioRecordings({}, {});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().Status, "failed");
  EXPECT_EQ(all->front().ErrorMessage, "启动录音失败，请确认麦克风可用并已授权。");
}

TEST_F(ServiceTest, AStopWhoseContextEndsFirstFailsTheRecording) {
  auto started = service_->Start({}, {});
  ASSERT_TRUE(started.has_value());
  // Needed for the failure: an obeyed interrupt would close the queue, and Stop would succeed in
  // spite of the ended context.
  recorder_->session->ignore_interrupt = true;
  auto [ended, end] = base::WithCancel(base::Context::Background());
  end();
  auto stopped = service_->Stop(ended, started->ID);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().Text(), "停止录音失败，请稍后重试。");
  EXPECT_EQ(Record(started->ID).Status, "failed");
  EXPECT_EQ(Record(started->ID).ErrorMessage, "停止录音失败，请稍后重试。");
  recorder_->session->ignore_interrupt = false;
}

TEST_F(ServiceTest, ShutdownEndsCapturesThatIgnoreTheInterruptAndLeavesTheirRecords) {
  // The clock advances by only 10ms in this test, so the hour never passes. The auto-stop task can
  // be joined only because the shutdown cancels its wait.
  auto started = service_->Start({}, {.AutoStopAfter = 1h});
  ASSERT_TRUE(started.has_value());
  recorder_->session->ignore_interrupt = true;
  // The grace period is measured on the service's clock: only moving it past the period ends it.
  std::thread shutdown([&] { service_->Shutdown(10ms); });
  std::optional<base::Time> grace_end;
  // A visible deadline proves that the grace round has begun; advancing earlier would push the
  // deadline back as well.
  EXPECT_TRUE(
      testsupport::Eventually([&] { return (grace_end = recorder_->session->StopDeadline()).has_value(); }));
  EXPECT_EQ(grace_end ? grace_end->FormatRFC3339Nano() : "none", clock_.Now().Add(10ms).FormatRFC3339Nano());
  EXPECT_FALSE(recorder_->session->killed);
  clock_.Advance(10ms);
  shutdown.join();
  // Has to be checked before the next Start, which replaces recorder_->session.
  EXPECT_TRUE(recorder_->session->killed);
  // Neither the kill nor the cancelled lifetime counts as a failure of the recording, so its
  // status does not change.
  EXPECT_EQ(Record(started->ID).Status, "recording");
  auto later = service_->Start({}, {});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().Text(), "启动录音失败，请确认麦克风可用并已授权。");
}

// Uses no fixture, because the fixture's SetUp provides all three services.
TEST(ServiceRefusalTest, NeedsAStoreARecorderAndATranscriber) {
  testsupport::TempDir dir;
  std::shared_ptr<store::SQLiteStore> store(testsupport::OpenTestStore(dir));
  struct Case {
    std::string name;
    bool store, recorder, transcriber;
    std::string error;
  };
  // The first case lacks all three and expects the store's message, which fixes the order of the
  // checks; each of the others lacks just one.
  const std::vector<Case> cases = {
      {"nothing", false, false, false, "录音服务没有可用的存储"},
      {"no recorder", true, false, true, "录音服务没有可用的录音器"},
      {"no transcriber", true, true, false, "录音服务没有可用的语音转文字配置"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service service(c.recorder ? std::make_shared<ScriptedRecorder>() : nullptr, dir.path().string());
    if (c.store) service.SetStore(store);
    if (c.transcriber) service.SetTranscriber(std::make_shared<ContentTranscriber>());
    auto started = service.Start({}, {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().Text(), c.error);
  }
}

}  // namespace
}  // namespace velmar::recording
