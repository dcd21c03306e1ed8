// DashScopeTranscriber: speech to text with DashScope's realtime recognition service, a duplex task
// protocol over one WebSocket connection per recognition.
//
// StreamTranscribe sends audio as it arrives through a queue and reports the growing text through a
// callback; Transcribe sends audio that is already complete and returns only the final text. The
// record carries its configuration (configuration.h builds it from the settings and the
// environment); it keeps no state between calls.
//
// Errors: the texts below, in the users' language, returned as they are; a cause (the connection's
// own error) may be chained behind them but never shows in their text. Callers map them to what a
// user sees. Nothing is logged here, so no key reaches a log.
// Thread-safety: any number of recognitions may run at once on one record; each uses two tasks, the
// calling one (which reads the service and calls the handler) and a sender that it always joins
// before returning.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/channel.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::speech {

extern const base::Error kErrTranscriptionNotConfigured;  // "请先配置阿里语音识别 API Key 和 Workspace ID"
extern const base::Error kErrNoAudioReceived;             // "没有收到可识别的语音内容"
extern const base::Error kErrTranscriptionConnect;     // "连接阿里语音识别服务失败"
extern const base::Error kErrTranscriptionStart;       // "启动阿里语音识别任务失败"
extern const base::Error kErrTranscriptionSendAudio;   // "发送语音内容失败"
extern const base::Error kErrTranscriptionFinish;      // "结束阿里语音识别任务失败"
extern const base::Error kErrTranscriptionRead;        // "读取阿里语音识别结果失败"
extern const base::Error kErrTranscriptionParse;       // "解析阿里语音识别结果失败"
extern const base::Error kErrTranscriptionTaskFailed;  // "阿里语音识别任务失败"
extern const base::Error kErrNoSpeechRecognized;       // "没有识别到语音内容"

// The model, format, sample rate, hints and time-out used when the record or request leaves them
// empty.
inline constexpr std::string_view kDefaultRecognitionModel = "paraformer-realtime-v2";
inline constexpr std::string_view kDefaultAudioFormat = "pcm";
inline constexpr int kDefaultSampleRate = 16000;
inline constexpr std::chrono::seconds kDefaultRecognitionTimeout{30};
// A whole recording goes out in messages of this size (the last one shorter).
inline constexpr size_t kAudioChunkBytes = 16384;
// The largest message accepted from the service.
inline constexpr size_t kServiceMessageLimit = 32768;
// The regional domain under which each workspace has a host of its own (the workspace ID is its
// first label).
inline constexpr std::string_view kDashScopeRegionalDomain = "cn-beijing.maas.aliyuncs.com";

struct TranscriptionRequest {
  std::string Audio;                   // the whole recording
  std::string Format;                  // "pcm", "wav", "mp3", "aac", "amr", "opus" or "speex"; empty: "pcm"
  int SampleRate = 0;                  // Hz; below 1: 16000
  std::vector<std::string> Languages;  // empty: "zh", "en"
};

// Chunks of audio as they are recorded; the producer closes the queue when the speech is over.
using AudioQueue = base::Channel<std::string>;

struct StreamingTranscriptionRequest {
  std::shared_ptr<AudioQueue> Audio;
  std::string Format;
  int SampleRate = 0;
  std::vector<std::string> Languages;
};

struct TranscriptionUpdate {
  // Every finished sentence so far, joined without separator, followed by the sentence in progress.
  std::string Text;
  // True when this update ended a sentence.
  bool Final = false;
};

// Called on the recognising task, in the service's order; an error ends the recognition with it.
using TranscriptionUpdateHandler = std::function<base::Status(const TranscriptionUpdate&)>;

// Recognition of a whole recording.
class Transcriber {
 public:
  virtual ~Transcriber() = default;
  virtual base::Result<std::string> Transcribe(const base::Context& ctx,
                                               const TranscriptionRequest& request) const = 0;
};

// Recognition of audio as it arrives.
class StreamingTranscriber {
 public:
  virtual ~StreamingTranscriber() = default;
  // handler may be empty.
  virtual base::Result<std::string> StreamTranscribe(const base::Context& ctx,
                                                     const StreamingTranscriptionRequest& request,
                                                     const TranscriptionUpdateHandler& handler) const = 0;
};

class DashScopeTranscriber final : public Transcriber, public StreamingTranscriber {
 public:
  // Full WebSocket URL of the service, any scheme; empty: the workspace's default endpoint.
  std::string Endpoint;
  // Sent as a bearer token.
  std::string APIKey;
  // Forms the default endpoint's host and is sent as a header.
  std::string WorkspaceID;
  // Empty: kDefaultRecognitionModel.
  std::string Model;
  // Bound on one whole recognition, connecting included; zero or negative: 30 s.
  base::Duration Timeout{};
  // The clock the bound is measured on; null: the system clock. Borrowed.
  const base::Clock* Clock = nullptr;

  // Empty audio fails with kErrNoAudioReceived before anything else; the audio goes out in
  // kAudioChunkBytes messages, then the text as StreamTranscribe gives it.
  base::Result<std::string> Transcribe(const base::Context& ctx,
                                       const TranscriptionRequest& request) const override;
  // The final text, trimmed; kErrNoSpeechRecognized when it is empty. A failure of the sender (other
  // than its cancellation at the end) comes before a failure of reading, so a deadline that passes
  // while the queue is still open is reported as the deadline; only a write that failed once
  // reading had failed gives way to the reading's failure.
  base::Result<std::string> StreamTranscribe(const base::Context& ctx,
                                             const StreamingTranscriptionRequest& request,
                                             const TranscriptionUpdateHandler& handler) const override;

  // The URL connected to: the trimmed Endpoint, else "wss://" + workspace ID + "." +
  // kDashScopeRegionalDomain + "/api-ws/v1/inference".
  std::string endpoint() const;
  // The trimmed Model, else kDefaultRecognitionModel.
  std::string model() const;
};

}  // namespace velmar::speech
