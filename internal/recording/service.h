// The recording service: background audio recordings transcribed while they run. A start creates
// the recording record and its folder, starts a recorder and a task that transcribes each finished
// segment and stores its text; a recording ends when it is stopped, by a call or by its auto-stop
// time. Status and transcript are read from the store, so they survive a restart.
//
// A recording belongs to no request and no run: it runs under the service's own lifetime, which
// ends at Shutdown (the program's end). Shutdown interrupts every capture still running, gives
// them the grace period to finish their files, then ends their process groups; their records stay
// as they are ("recording" until a later stop marks them).
//
// Files: <root>/<id>/recording.wav (named in the record, written by no one) and
// <root>/<id>/segments/NNNNNN.wav. Nothing deletes them.
//
// Errors: the fixed texts of service.cpp for what the user can act on; store errors unchanged.
// Thread-safety: every operation may be called from any thread at once. The store and the
// transcriber may be replaced at any time; a segment uses those current when its work begins.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/wait_group.h"
#include "internal/domain/audio_recording.h"
#include "internal/recording/recorder.h"
#include "internal/speech/dashscope_transcriber.h"

namespace velmar::store {
class AudioRecordingStore;
}  // namespace velmar::store

namespace velmar::recording {

extern const base::Error kErrRecorderNotStarted;  // "启动录音失败，请确认麦克风可用并已授权。"
extern const base::Error kErrStopFailed;           // "停止录音失败，请稍后重试。"
inline constexpr std::string_view kSegmentFailedMessage = "语音转文字失败，请稍后重试";

struct StartRequest {
  std::string Title;
  std::string ConversationID;
  std::string AgentID;
  base::Duration AutoStopAfter{};  // zero or below: no auto-stop
  std::string InputDevice;         // ffmpeg's input, passed to the recorder
};

struct StatusResult {
  domain::AudioRecording Recording;
  int64_t SegmentCount = 0;  // stored segment records
};

struct TranscriptPage {
  std::string RecordingID;
  int64_t Offset = 0;
  int64_t Limit = 0;
  int64_t Total = 0;
  bool HasMore = false;
  std::string Text;  // the page's texts, trimmed, blank ones left out, joined with "\n"
  std::vector<domain::AudioRecordingSegment> Segments;
};

// How long Shutdown waits for interrupted captures before it kills them.
inline constexpr std::chrono::seconds kShutdownGrace{5};

class Service {
 public:
  // root_path blank: ~/.velmar/recordings (".velmar/recordings" under the working folder without a
  // home). clock null: the system clock. Borrowed; outlives the service.
  explicit Service(std::shared_ptr<const Recorder> recorder, std::string root_path = "",
                   const base::Clock* clock = nullptr);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetStore(std::shared_ptr<store::AudioRecordingStore> store);
  void SetTranscriber(std::shared_ptr<const speech::Transcriber> transcriber);

  base::Result<domain::AudioRecording> Start(const base::Context& ctx, const StartRequest& request);
  base::Result<StatusResult> Status(const base::Context& ctx, std::string_view id);
  // Returns once every finished segment is transcribed and stored.
  base::Result<StatusResult> Stop(const base::Context& ctx, std::string_view id);
  base::Result<TranscriptPage> ReadTranscript(const base::Context& ctx, std::string_view id, int64_t offset,
                                              int64_t limit);

  // Ends every capture this service started (see the file comment) and joins its tasks; later
  // starts fail with kErrRecorderNotStarted. Idempotent.
  void Shutdown(base::Duration grace = kShutdownGrace);

  // The folder of all recordings.
  std::string rootPath() const;

 private:
  struct Active;

  std::shared_ptr<store::AudioRecordingStore> currentStore() const;
  std::shared_ptr<const speech::Transcriber> currentTranscriber() const;
  base::Time now() const;
  void consumeSegments(const std::string& id, const std::shared_ptr<Active>& active);
  base::Status transcribeSegment(const std::string& id, const RecordedSegment& segment);
  void markFailed(const std::string& id, std::string_view message);
  void autoStop(const std::string& id, const std::shared_ptr<Active>& active, base::Duration after);
  base::Result<StatusResult> statusForRecording(const base::Context& ctx, domain::AudioRecording recording);

  const std::shared_ptr<const Recorder> recorder_;
  const std::string root_path_;
  const base::Clock& clock_;
  base::Context lifetime_;
  base::CancelFunc end_lifetime_;

  mutable std::mutex services_mu_;  // guards store_ and transcriber_
  std::shared_ptr<store::AudioRecordingStore> store_;
  std::shared_ptr<const speech::Transcriber> transcriber_;

  std::mutex mu_;  // guards active_ and shut_down_; never held across the store, recorder or transcriber
  std::map<std::string, std::shared_ptr<Active>> active_;
  bool shut_down_ = false;

  base::WaitGroup tasks_;  // segment and auto-stop tasks
};

}  // namespace velmar::recording
