// QwenTTSSynthesizer: text to speech with DashScope's realtime synthesis service (the Qwen TTS
// realtime models), a stateful protocol of JSON text messages over one WebSocket connection per
// synthesis.
//
// Stream sends one text and hands every piece of audio to a callback as soon as the service sends
// it, so that a listener can start before the whole text is spoken. The record carries its
// configuration (configuration.h builds it from the settings and the environment); it keeps no
// state between calls.
//
// Errors: the texts below, in the users' language. The service's own description reaches the
// caller only through "阿里实时语音合成任务失败: ..."; a read failure's text follows "读取阿里实时语音合成结果失败: ".
// The key is never written to a log line or an error text.
// Logging: every line carries component=speech, provider=qwen-tts-realtime, model=<realtime model>
// and text_chars (the trimmed text's characters).
// Thread-safety: any number of syntheses may run at once on one record; each runs entirely on the
// calling task, which also calls the handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/logging/logger.h"

namespace velmar::speech {

extern const base::Error kErrSynthesisNotConfigured;  // "请先配置阿里语音合成 API Key 和 Workspace ID"
extern const base::Error kErrNothingToSpeak;          // "请输入要朗读的文字"
extern const base::Error kErrPlaybackUnavailable;     // "语音播放暂时不可用，请稍后重试"
extern const base::Error kErrSynthesisConnect;        // "连接阿里实时语音合成服务失败"
extern const base::Error kErrSynthesisConfigure;      // "配置阿里实时语音合成会话失败"
extern const base::Error kErrSynthesisSendText;       // "发送语音合成文本失败"
extern const base::Error kErrSynthesisCommitText;     // "提交语音合成文本失败"
extern const base::Error kErrSynthesisFinish;         // "结束实时语音合成会话失败"
extern const base::Error kErrSynthesisRead;           // "读取阿里实时语音合成结果失败" (the cause follows)
extern const base::Error kErrSynthesisAudioInvalid;   // "解析阿里实时语音合成音频失败"
extern const base::Error kErrSynthesisTaskFailed;     // "阿里实时语音合成任务失败" (the details follow)
extern const base::Error kErrSynthesisNoAudio;        // "阿里实时语音合成没有返回音频"

inline constexpr std::string_view kDefaultSynthesisModel = "qwen3-tts-flash";
inline constexpr std::string_view kDefaultSynthesisVoice = "Cherry";
inline constexpr std::string_view kDefaultSynthesisLanguage = "Chinese";
inline constexpr std::string_view kDefaultSpeechUserAgent = "velmar-go";
inline constexpr std::chrono::seconds kDefaultSynthesisTimeout{30};
// What the service speaks: 16-bit little-endian mono PCM at this rate.
inline constexpr int kSynthesisSampleRate = 24000;
// The largest message accepted from the service.
inline constexpr size_t kSynthesisMessageLimit = 4'194'304;

struct SynthesisRequest {
  std::string Text;          // what to say
  std::string AgentID;       // who speaks; not sent to the service
  std::string Instructions;  // speaking style for this request; before the record's own
};

// Called with each chunk of audio in the order the service sent them; an error ends the synthesis
// with that error unchanged.
using AudioChunkHandler = std::function<base::Status(std::string_view chunk)>;

struct QwenTTSSynthesizer {
  std::string Endpoint;  // full WebSocket URL; empty or not ws(s)://: the workspace's default endpoint
  std::string APIKey;    // sent as a bearer token
  std::string WorkspaceID;
  std::string Model;  // empty: kDefaultSynthesisModel
  std::string Voice;  // empty: kDefaultSynthesisVoice
  std::string Language;      // empty: kDefaultSynthesisLanguage
  std::string Instructions;  // used only by models whose realtime name contains "instruct"
  base::Duration Timeout{};  // bound on one whole synthesis, connecting included; zero or negative: 30 s
  std::string UserAgent;     // empty: kDefaultSpeechUserAgent
  // The clock the bound and the logged durations are measured on; null: the system clock. Borrowed.
  const base::Clock* Clock = nullptr;
  // Where the synthesis's lines go.
  logging::Logger Log;

  // Speaks request.Text: the audio goes to handler chunk by chunk. Fails with
  // kErrSynthesisNotConfigured without a key or endpoint and kErrNothingToSpeak for a blank text,
  // both before any connection; then with the protocol's failures. Once opened, the connection is
  // closed with 1000 however the synthesis ends.
  base::Status Stream(const base::Context& ctx, const SynthesisRequest& request,
                      const AudioChunkHandler& handler) const;

  // The trimmed Model, else kDefaultSynthesisModel.
  std::string model() const;
  // model() with "-realtime" appended unless it ends so already.
  std::string realtimeModel() const;
  // The URL connected to: a ws:// or wss:// Endpoint (with "model=" added to its query unless it has
  // one), else the workspace's default address; "" when there is neither.
  std::string realtimeEndpoint() const;
};

}  // namespace velmar::speech
