/*
 * Carries a recording from its record in the store, through capture and transcription, to a
 * stopped or failed status. Start writes the record, launches a recorder session and adds it to
 * active_ with a task that drains the session's segment queue. Stop ends the session, waits for
 * that task and only then rereads the record, so a failure written meanwhile is kept. Two mutexes
 * guard the shared state, one for the replaceable store and transcriber, one for active_ and
 * shut_down_. Shutdown cancels the lifetime context that captures and transcriptions run under,
 * then joins the tasks.
 */
#include "internal/recording/service.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "internal/base/text.h"
#include "internal/config/env.h"
#include "internal/domain/id.h"
#include "internal/platform/atomic_file.h"
#include "internal/store/audio_recording_store.h"

namespace velmar::recording {

const base::Error kErrRecorderNotStarted = base::Error::Sentinel("启动录音失败，请确认麦克风可用并已授权。");
const base::Error kErrStopFailed = base::Error::Sentinel("停止录音失败，请稍后重试。");

namespace fs = std::filesystem;

// A recording started by this process and not yet stopped through it.
struct Service::Active {
  std::shared_ptr<RecorderSession> session;
  // Raised once every segment of the session is transcribed and the segment task has ended.
  std::promise<void> raise_done;
  // Shared, because an auto-stop and a caller's Stop may wait on the same recording at once. It
  // must stay declared after raise_done, which its initializer uses.
  std::shared_future<void> done = raise_done.get_future().share();
  // Ends with done, or with the service's lifetime: what the auto-stop wait watches.
  base::Context done_ctx;
  base::CancelFunc end_done_ctx;
};

Service::Service(std::shared_ptr<const Recorder> recorder, std::string root_path, const base::Clock* clock)
    : recorder_(std::move(recorder)),
      root_path_(std::move(root_path)),
      clock_(clock != nullptr ? *clock : base::SystemClock()) {
  std::tie(lifetime_, end_lifetime_) = base::WithCancel(base::Context::Background());
}

// The tasks capture this, so they have to be joined before the members they use are destroyed.
Service::~Service() { Shutdown(); }

void Service::SetStore(std::shared_ptr<store::AudioRecordingStore> store) {
  std::lock_guard lock(services_mu_);
  store_ = std::move(store);
}

void Service::SetTranscriber(std::shared_ptr<const speech::Transcriber> transcriber) {
  std::lock_guard lock(services_mu_);
  transcriber_ = std::move(transcriber);
}

// Hands out a copy of the pointer, so the caller's store stays alive and the lock is free again
// even if SetStore replaces it in the middle of an operation.
std::shared_ptr<store::AudioRecordingStore> Service::currentStore() const {
  std::lock_guard lock(services_mu_);
  return store_;
}

std::shared_ptr<const speech::Transcriber> Service::currentTranscriber() const {
  std::lock_guard lock(services_mu_);
  return transcriber_;
}

base::Time Service::now() const { return clock_.Now().UTC(); }

// Trimming only decides whether a path is blank; a path that is not blank is returned untrimmed.
std::string Service::rootPath() const {
  if (!base::TrimSpace(root_path_).empty()) return root_path_;
  std::optional<std::string> home = config::UserHomeDir();
  if (home && !base::TrimSpace(*home).empty()) return (fs::path(*home) / ".velmar" / "recordings").string();
  return (fs::path(".velmar") / "recordings").string();
}

// ctx bounds only the creation of the record. The three checks come first, so a refused start
// leaves neither a folder nor a record.
base::Result<domain::AudioRecording> Service::Start(const base::Context& ctx, const StartRequest& request) {
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return base::Fail("录音服务没有可用的存储");
  if (recorder_ == nullptr) return base::Fail("录音服务没有可用的录音器");
  if (currentTranscriber() == nullptr) return base::Fail("录音服务没有可用的语音转文字配置");

  const base::Time started = now();
  const std::string id = domain::NewID("rec");
  const fs::path folder = fs::path(rootPath()) / id;
  const fs::path segments = folder / "segments";
  // What the microphone heard is the chairman's alone: no other user of the machine reads it.
  if (!platform::MakeDirectories(segments.string(), 0700)) return base::Fail("创建录音目录失败");

  domain::AudioRecording recording{.ID = id,
                                   .Title = std::string(base::TrimSpace(request.Title)),
                                   .Status = std::string(domain::kRecordingRecording),
                                   .ConversationID = request.ConversationID,
                                   .AgentID = std::string(base::TrimSpace(request.AgentID)),
                                   .DirectoryPath = folder.string(),
                                   .AudioPath = (folder / "recording.wav").string(),
                                   .StartedAt = started,
                                   .UpdatedAt = started};
  // The record exists before the recorder runs, so a start that fails later still has a record to
  // carry its error.
  VELMAR_TRY(store->CreateAudioRecording(ctx, recording));

  // Writes under a background context, so a caller's cancelled ctx cannot keep the failure out of
  // the record. The update's own result is dropped: the start error is what the caller gets.
  auto fail_start = [&]() -> base::Result<domain::AudioRecording> {
    domain::AudioRecording failed = recording;
    failed.Status = std::string(domain::kRecordingFailed);
    failed.ErrorMessage = kErrRecorderNotStarted.Text();
    failed.UpdatedAt = now();
    (void)store->UpdateAudioRecording(base::Context::Background(), failed);
    return base::Fail(kErrRecorderNotStarted);
  };
  auto session = recorder_->Start(lifetime_, {.RecordingID = id,
                                              .DirectoryPath = folder.string(),
                                              .AudioPath = recording.AudioPath,
                                              .SegmentDirectory = segments.string(),
                                              .InputDevice = request.InputDevice});
  if (!session) return fail_start();

  auto active = std::make_shared<Active>();
  active->session = std::move(*session);
  // A child of lifetime_, so a pending auto-stop wakes when the segments are done and also when
  // the service shuts down.
  std::tie(active->done_ctx, active->end_done_ctx) = base::WithCancel(lifetime_);
  {
    // Tasks are started under the lock so that a shutdown that follows waits for them.
    std::lock_guard lock(mu_);
    // Shutdown may have run while the recorder was starting. Its list of captures then lacks this
    // session, so the session is killed here and the empty pointer reports the failure once the
    // lock is released.
    if (shut_down_) {
      active->session->Kill();
      active.reset();
    } else {
      active_[id] = active;
      // The task owns copies of id and active, since it outlives this call and its active_ entry
      // may be erased first.
      tasks_.Go([this, id, active] { consumeSegments(id, active); });
      if (request.AutoStopAfter > base::Duration::zero()) {
        tasks_.Go([this, id, active, after = request.AutoStopAfter] { autoStop(id, active, after); });
      }
    }
  }
  if (active == nullptr) return fail_start();
  return recording;
}

void Service::consumeSegments(const std::string& id, const std::shared_ptr<Active>& active) {
  const std::shared_ptr<SegmentQueue> queue = active->session->Segments();
  // The loop ends when the queue is closed and drained, so it goes on after a failed segment and
  // later ones are still stored.
  while (std::optional<RecordedSegment> segment = queue->Receive()) {
    // At shutdown the files stay for the record, untranscribed, and the record as it is.
    if (lifetime_.Done()) continue;
    // A transcription cut short by the shutdown is no failure of the recording.
    if (!transcribeSegment(id, *segment) && !lifetime_.Done()) markFailed(id, kSegmentFailedMessage);
  }
  // Runs once for each Active, as a promise can be fulfilled only once. From here a waiting Stop
  // can go on and a pending auto-stop gives up.
  active->raise_done.set_value();
  active->end_done_ctx();
}

// Success means that the segment was stored or held no speech; a failure makes the caller mark the
// whole recording failed.
base::Status Service::transcribeSegment(const std::string& id, const RecordedSegment& segment) {
  std::ifstream in(segment.AudioPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that cannot be opened has failbit set without eofbit, so it is refused here.
  if (!in.good() && !in.eof()) return base::Fail("读取录音分段失败");
  std::shared_ptr<const speech::Transcriber> transcriber = currentTranscriber();
  if (transcriber == nullptr) return base::Fail("录音服务没有可用的语音转文字配置");
  auto text = transcriber->Transcribe(
      lifetime_, {.Audio = bytes.str(), .Format = "wav", .SampleRate = 16000, .Languages = {"zh", "en"}});
  // Silence is a gap in the indices, not a failure.
  if (!text && base::Is(text.error(), speech::kErrNoSpeechRecognized)) return {};
  if (!text) return base::Fail(text.error());
  const std::string trimmed(base::TrimSpace(*text));
  // Blank text is treated as silence. If segment 1 of 0 to 3 is silent and 2 is blank, indices 0
  // and 3 are stored.
  if (trimmed.empty()) return {};
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return base::Fail("录音服务没有可用的存储");
  // Transcription is cancelled with lifetime_, but this write is not: text already obtained is
  // stored even if a shutdown begins now.
  return store->AddAudioRecordingSegment(base::Context::Background(),
                                         {.ID = domain::NewID("seg"),
                                          .RecordingID = id,
                                          .Index = segment.Index,
                                          .AudioPath = segment.AudioPath,
                                          .Text = trimmed,
                                          .StartedAt = segment.StartedAt.UTC(),
                                          .EndedAt = segment.EndedAt.UTC(),
                                          .CreatedAt = now()});
}

// Best effort: without a store or a readable record nothing happens. StoppedAt is left alone, and
// a later failure replaces an earlier message.
void Service::markFailed(const std::string& id, std::string_view message) {
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return;
  const base::Context background = base::Context::Background();
  auto recording = store->GetAudioRecording(background, id);
  if (!recording) return;
  recording->Status = std::string(domain::kRecordingFailed);
  recording->ErrorMessage = std::string(message);
  recording->UpdatedAt = now();
  (void)store->UpdateAudioRecording(background, *recording);
}

void Service::autoStop(const std::string& id, const std::shared_ptr<Active>& active, base::Duration after) {
  // False means that done_ctx ended before the time was up, so there is nothing left to stop.
  if (!clock_.WaitFor(active->done_ctx, after)) return;
  (void)Stop(base::Context::Background(), id);
}

base::Result<StatusResult> Service::Stop(const base::Context& ctx, std::string_view id) {
  std::shared_ptr<Active> active;
  {
    std::lock_guard lock(mu_);
    if (auto found = active_.find(std::string(id)); found != active_.end()) active = found->second;
  }
  // No entry means that the recording was already stopped or was started by another process; then
  // only its record is handled.
  if (active != nullptr) {
    if (!active->session->Stop(ctx)) {
      // The capture must not go on recording into a record that says it failed.
      active->session->Kill();
      markFailed(std::string(id), kErrStopFailed.Text());
      return base::Fail(kErrStopFailed);
    }
    // The segment task raises done. Stop must therefore not be called from that task, while the
    // auto-stop task may call it.
    active->done.wait();
    std::lock_guard lock(mu_);
    // A concurrent Stop may have erased the entry already, hence the second lookup.
    if (auto found = active_.find(std::string(id)); found != active_.end() && found->second == active)
      active_.erase(found);
  }
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return base::Fail("录音服务没有可用的存储");
  VELMAR_ASSIGN_OR_RETURN(domain::AudioRecording recording, store->GetAudioRecording(ctx, id));
  // Only a record still marked as recording changes. A failed one stays failed, and a repeated
  // Stop keeps the first StoppedAt.
  if (recording.Status == domain::kRecordingRecording) {
    const base::Time stopped = now();
    recording.Status = std::string(domain::kRecordingStopped);
    recording.StoppedAt = stopped;
    recording.UpdatedAt = stopped;
    VELMAR_TRY(store->UpdateAudioRecording(ctx, recording));
  }
  return statusForRecording(ctx, std::move(recording));
}

base::Result<StatusResult> Service::Status(const base::Context& ctx, std::string_view id) {
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return base::Fail("录音服务没有可用的存储");
  VELMAR_ASSIGN_OR_RETURN(domain::AudioRecording recording, store->GetAudioRecording(ctx, id));
  return statusForRecording(ctx, std::move(recording));
}

base::Result<StatusResult> Service::statusForRecording(const base::Context& ctx, domain::AudioRecording recording) {
  VELMAR_ASSIGN_OR_RETURN(const int64_t segments,
                          currentStore()->CountAudioRecordingSegments(ctx, recording.ID));
  // The count above reads recording.ID, so it has to come before this move.
  return StatusResult{.Recording = std::move(recording), .SegmentCount = segments};
}

base::Result<TranscriptPage> Service::ReadTranscript(const base::Context& ctx, std::string_view id, int64_t offset,
                                                     int64_t limit) {
  std::shared_ptr<store::AudioRecordingStore> store = currentStore();
  if (store == nullptr) return base::Fail("录音服务没有可用的存储");
  // The total is counted and only the page's segments are read, however long the recording.
  VELMAR_ASSIGN_OR_RETURN(const int64_t total, store->CountAudioRecordingSegments(ctx, id));
  TranscriptPage page{.RecordingID = std::string(id), .Total = total};
  page.Limit = limit <= 0 ? 20 : limit;
  page.Offset = std::clamp<int64_t>(offset, 0, page.Total);
  // Compares with what remains instead of adding first, so a huge limit cannot overflow. With
  // total 25, offset 23 and limit 5, 5 exceeds the remaining 2 and end is 25.
  const int64_t end = page.Limit > page.Total - page.Offset ? page.Total : page.Offset + page.Limit;
  page.HasMore = end < page.Total;
  // An offset past the end was clamped to Total, which makes end equal to it, and the list is not
  // read.
  if (end > page.Offset) {
    VELMAR_ASSIGN_OR_RETURN(page.Segments, store->ListAudioRecordingSegments(ctx, id, page.Offset, end - page.Offset));
  }
  for (const domain::AudioRecordingSegment& segment : page.Segments) {
    if (std::string_view text = base::TrimSpace(segment.Text); !text.empty()) {
      // Tests the text built so far, not the position, so a blank first segment leaves no leading
      // newline.
      if (!page.Text.empty()) page.Text += "\n";
      page.Text += text;
    }
  }
  return page;
}

void Service::Shutdown(base::Duration grace) {
  std::vector<std::shared_ptr<Active>> running;
  {
    std::lock_guard lock(mu_);
    if (shut_down_) return;
    shut_down_ = true;
    for (auto& [id, active] : active_) running.push_back(active);
  }
  // Cancels running transcriptions, wakes the auto-stop waits and makes segment tasks skip what is
  // still queued.
  end_lifetime_();
  // Every capture is interrupted first, so that they all finish their files within one grace period.
  auto [ended, end] = base::WithCancel(base::Context::Background());
  // Ended before use, so the first round of Stop calls has no time to wait. Its results are
  // dropped because the second round decides.
  end();
  for (const auto& active : running) (void)active->session->Stop(ended);
  // One deadline serves all captures: three of them under a grace of 5 seconds share those 5
  // seconds, not 15.
  auto [bounded, release] = base::WithTimeout(base::Context::Background(), grace, clock_);
  for (const auto& active : running) {
    if (!active->session->Stop(bounded)) active->session->Kill();
  }
  release();
  // mu_ is free here, which matters because an auto-stop task inside Stop takes it before it can
  // finish.
  tasks_.Wait();
}

}  // namespace velmar::recording
