// The speech services' configuration: the one set of rules by which every user of speech fills a
// recognition or synthesis client from the process environment and the settings record.
//
// Nothing is cached: each call reads the current settings (keys included, as the settings store
// hands them out from the credential store) and the environment, so a saved change applies to the
// next use without a restart. Each value is the first of its candidates that is not blank, trimmed:
//
//   recognition key        VELMAR_TRANSCRIPTION_API_KEY, the stored recognition key
//   recognition workspace  VELMAR_TRANSCRIPTION_WORKSPACE_ID, the recognition setting
//   recognition model      VELMAR_TRANSCRIPTION_MODEL, the recognition setting
//   recognition endpoint   VELMAR_TRANSCRIPTION_ENDPOINT, the recognition setting
//   synthesis key          VELMAR_TTS_API_KEY, the stored synthesis key, then the recognition key's two
//   synthesis workspace    VELMAR_TTS_WORKSPACE_ID, the synthesis setting, then the recognition two
//   synthesis endpoint, model, voice, language   VELMAR_TTS_*, the synthesis setting (never the
//                          recognition ones)
//
// A configuration is usable with a key and at least one of workspace ID and endpoint.
//
// Errors: the fixed texts below; nothing is logged here.
// Thread-safety: stateless; any number of tasks may build at once. Each built record belongs to its
// one use.
#pragma once

#include <chrono>
#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/config/env.h"
#include "internal/speech/dashscope_transcriber.h"
#include "internal/speech/qwen_tts_synthesizer.h"

namespace velmar::store {
class SettingsReader;
}  // namespace velmar::store

namespace velmar::speech {

extern const base::Error kErrTranscriptionSettingsUnreadable;  // "读取语音识别配置失败"
extern const base::Error kErrSynthesisSettingsUnreadable;      // "读取语音合成配置失败"
extern const base::Error kErrSpeakTextWithoutSettings;  // "说话工具没有可用的设置存储"

// How long one recognition may take: for the voice endpoints and for background recordings.
inline constexpr std::chrono::seconds kVoiceRecognitionTimeout{60};
inline constexpr std::chrono::seconds kRecordingRecognitionTimeout{30};
inline constexpr std::chrono::seconds kSynthesisTimeout{30};

// What the speak_text tool plays: the text, who speaks, where and with which synthesis.
struct SpeakTextRequest {
  std::string Text;
  std::string AgentID;
  std::string OutputDeviceID;
  QwenTTSSynthesizer Synthesizer;
};

// A recognition client with the given time-out; kErrTranscriptionSettingsUnreadable when the
// settings cannot be read, kErrTranscriptionNotConfigured when the configuration is not usable.
base::Result<DashScopeTranscriber> ConfiguredTranscriber(const base::Context& ctx,
                                                         store::SettingsReader& settings,
                                                         const config::Env& env, base::Duration timeout);
// The voice endpoints' client (60 s per recognition).
base::Result<DashScopeTranscriber> VoiceTranscriber(const base::Context& ctx, store::SettingsReader& settings,
                                                    const config::Env& env = config::OsEnv());
// The background recordings' client (30 s per recognition).
base::Result<DashScopeTranscriber> RecordingTranscriber(const base::Context& ctx,
                                                        store::SettingsReader& settings,
                                                        const config::Env& env = config::OsEnv());

// A synthesis client (30 s, the default user agent); kErrSynthesisSettingsUnreadable or
// kErrSynthesisNotConfigured.
base::Result<QwenTTSSynthesizer> ConfiguredSynthesizer(const base::Context& ctx,
                                                       store::SettingsReader& settings,
                                                       const config::Env& env = config::OsEnv());

// The speak_text tool's playback request for text spoken by agent_id, on the audio routing's
// output device; settings null (a tool call without a store) gives kErrSpeakTextWithoutSettings
// first.
base::Result<SpeakTextRequest> ConfiguredSpeakTextRequest(const base::Context& ctx,
                                                          store::SettingsReader* settings, std::string text,
                                                          std::string agent_id,
                                                          const config::Env& env = config::OsEnv());

// Whether finished runs are spoken to the clients: the synthesis setting `enabled` and a usable
// synthesis key, workspace and endpoint. False when the settings cannot be read.
bool TextToSpeechPushEnabled(const base::Context& ctx, store::SettingsReader& settings,
                             const config::Env& env = config::OsEnv());

}  // namespace velmar::speech
