/*
 * Assembles the speech clients from stored settings and environment variables, where a variable
 * comes before the setting of the same value. Each builder reads the settings afresh, picks every
 * credential through firstNonBlank and refuses a set that usable() finds incomplete. Synthesis
 * access is worked out in one place, shared by the client builders and the check for pushed
 * speech. A failed settings read is replaced by a fixed error of this module, or by false in that
 * check.
 */
#include "internal/speech/configuration.h"

#include <initializer_list>
#include <optional>

#include "internal/base/text.h"
#include "internal/domain/settings.h"
#include "internal/store/settings_store.h"

namespace velmar::speech {

const base::Error kErrTranscriptionSettingsUnreadable = base::Error::Sentinel("读取语音识别配置失败");
const base::Error kErrSynthesisSettingsUnreadable = base::Error::Sentinel("读取语音合成配置失败");
const base::Error kErrSpeakTextWithoutSettings = base::Error::Sentinel("说话工具没有可用的设置存储");

namespace {

// One candidate of a value: an environment variable's name or a settings value.
struct Candidate {
  enum class Source { kEnvironment, kSetting } From;
  // Only a view, so the settings must outlive the call to firstNonBlank, which copies the value it
  // picks.
  std::string_view Text;  // the variable's name, or the setting's value
};

Candidate fromEnv(std::string_view name) { return {Candidate::Source::kEnvironment, name}; }
Candidate fromSetting(std::string_view value) { return {Candidate::Source::kSetting, value}; }

// The first candidate that is not blank, trimmed; "" when none is.
std::string firstNonBlank(const config::Env& env, std::initializer_list<Candidate> candidates) {
  // The order of the list is the priority. A blank value counts as missing: with a variable set to
  // "  " and a setting of " abc ", the result is "abc".
  for (const Candidate& candidate : candidates) {
    std::string value;
    if (candidate.From == Candidate::Source::kSetting) {
      value = std::string(candidate.Text);
    } else if (env.LookupEnv) {
      // An unset variable is treated like an empty one. If env has no lookup function, value stays
      // empty and the candidate is passed over.
      value = env.LookupEnv(candidate.Text).value_or("");
    }
    std::string_view trimmed = base::TrimSpace(value);
    // trimmed points into value, which ends with this round of the loop, hence the copy.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "";
}

// A key is always needed, and with it a workspace or an endpoint; either of the two will do. A key
// alone is not enough.
bool usable(const std::string& key, const std::string& workspace, const std::string& endpoint) {
  return !key.empty() && (!workspace.empty() || !endpoint.empty());
}

struct SynthesisAccess {
  std::string Key, Workspace, Endpoint;
};

// Key and workspace fall back to those of transcription, but only after both synthesis sources: a
// key in the TextToSpeech settings beats VELMAR_TRANSCRIPTION_API_KEY. Each value is picked on its
// own, so the key may come from one source and the workspace from another. The endpoint has no
// such fallback, so a transcription endpoint does not make synthesis usable.
SynthesisAccess synthesisAccess(const domain::Settings& s, const config::Env& env) {
  return {
      .Key =
          firstNonBlank(env, {fromEnv("VELMAR_TTS_API_KEY"), fromSetting(s.TextToSpeech.APIKey),
                              fromEnv("VELMAR_TRANSCRIPTION_API_KEY"), fromSetting(s.Transcription.APIKey)}),
      .Workspace = firstNonBlank(
          env, {fromEnv("VELMAR_TTS_WORKSPACE_ID"), fromSetting(s.TextToSpeech.WorkspaceID),
                fromEnv("VELMAR_TRANSCRIPTION_WORKSPACE_ID"), fromSetting(s.Transcription.WorkspaceID)}),
      .Endpoint = firstNonBlank(env, {fromEnv("VELMAR_TTS_ENDPOINT"), fromSetting(s.TextToSpeech.Endpoint)})};
}

// Only the access values are checked. Model, voice and language may stay empty and are passed on
// like that. The instructions come from the settings alone, with no variable to override them and
// no trimming.
base::Result<QwenTTSSynthesizer> synthesizerFrom(const domain::Settings& s, const config::Env& env) {
  SynthesisAccess access = synthesisAccess(s, env);
  if (!usable(access.Key, access.Workspace, access.Endpoint)) return base::Fail(kErrSynthesisNotConfigured);
  return QwenTTSSynthesizer{
      .Endpoint = access.Endpoint,
      .APIKey = access.Key,
      .WorkspaceID = access.Workspace,
      .Model = firstNonBlank(env, {fromEnv("VELMAR_TTS_MODEL"), fromSetting(s.TextToSpeech.Model)}),
      .Voice = firstNonBlank(env, {fromEnv("VELMAR_TTS_VOICE"), fromSetting(s.TextToSpeech.Voice)}),
      .Language = firstNonBlank(env, {fromEnv("VELMAR_TTS_LANGUAGE"), fromSetting(s.TextToSpeech.Language)}),
      .Instructions = s.TextToSpeech.Instructions,
      .Timeout = kSynthesisTimeout};
}

}  // namespace

// The timeout is the caller's choice; the voice and recording variants below differ in nothing
// else.
base::Result<DashScopeTranscriber> ConfiguredTranscriber(const base::Context& ctx,
                                                         store::SettingsReader& settings,
                                                         const config::Env& env, base::Duration timeout) {
  auto read = settings.GetSettings(ctx);
  if (!read) return base::Fail(kErrTranscriptionSettingsUnreadable);
  // Refers into read, which therefore has to live until the last setting has been picked.
  const domain::TranscriptionSettings& s = read->Transcription;
  DashScopeTranscriber client;
  client.APIKey = firstNonBlank(env, {fromEnv("VELMAR_TRANSCRIPTION_API_KEY"), fromSetting(s.APIKey)});
  client.WorkspaceID =
      firstNonBlank(env, {fromEnv("VELMAR_TRANSCRIPTION_WORKSPACE_ID"), fromSetting(s.WorkspaceID)});
  client.Model = firstNonBlank(env, {fromEnv("VELMAR_TRANSCRIPTION_MODEL"), fromSetting(s.Model)});
  client.Endpoint = firstNonBlank(env, {fromEnv("VELMAR_TRANSCRIPTION_ENDPOINT"), fromSetting(s.Endpoint)});
  client.Timeout = timeout;
  // Checked on the finished client, so a setting counts just as much as a variable: a key from the
  // environment and a workspace from the settings pass together.
  if (!usable(client.APIKey, client.WorkspaceID, client.Endpoint))
    return base::Fail(kErrTranscriptionNotConfigured);
  return client;
}

base::Result<DashScopeTranscriber> VoiceTranscriber(const base::Context& ctx, store::SettingsReader& settings,
                                                    const config::Env& env) {
  return ConfiguredTranscriber(ctx, settings, env, kVoiceRecognitionTimeout);
}

base::Result<DashScopeTranscriber> RecordingTranscriber(const base::Context& ctx,
                                                        store::SettingsReader& settings,
                                                        const config::Env& env) {
  return ConfiguredTranscriber(ctx, settings, env, kRecordingRecognitionTimeout);
}

// Does not look at TextToSpeech.Enabled, so a client can be built while pushed speech is switched
// off.
base::Result<QwenTTSSynthesizer> ConfiguredSynthesizer(const base::Context& ctx,
                                                       store::SettingsReader& settings,
                                                       const config::Env& env) {
  auto read = settings.GetSettings(ctx);
  if (!read) return base::Fail(kErrSynthesisSettingsUnreadable);
  return synthesizerFrom(*read, env);
}

base::Result<SpeakTextRequest> ConfiguredSpeakTextRequest(const base::Context& ctx,
                                                          store::SettingsReader* settings, std::string text,
                                                          std::string agent_id, const config::Env& env) {
  // Takes a pointer, unlike the other builders, because a caller may have no settings store; this
  // gets its own error and is checked before anything is read.
  if (settings == nullptr) return base::Fail(kErrSpeakTextWithoutSettings);
  auto read = settings->GetSettings(ctx);
  if (!read) return base::Fail(kErrSynthesisSettingsUnreadable);
  VELMAR_ASSIGN_OR_RETURN(QwenTTSSynthesizer synthesizer, synthesizerFrom(*read, env));
  return SpeakTextRequest{
      .Text = std::move(text),
      .AgentID = std::move(agent_id),
      .OutputDeviceID = std::string(base::TrimSpace(read->AudioRouting.SpeakOutputDeviceID)),
      .Synthesizer = std::move(synthesizer)};
}

// Answers yes or no without giving a reason: unreadable settings, a switched-off feature and
// incomplete access all give false. Because the access check is the one synthesizerFrom uses, true
// means that a synthesizer can be built from the same settings and environment.
bool TextToSpeechPushEnabled(const base::Context& ctx, store::SettingsReader& settings,
                             const config::Env& env) {
  auto read = settings.GetSettings(ctx);
  if (!read || !read->TextToSpeech.Enabled) return false;
  SynthesisAccess access = synthesisAccess(*read, env);
  return usable(access.Key, access.Workspace, access.Endpoint);
}

}  // namespace velmar::speech
