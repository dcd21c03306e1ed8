// RunSpeechPush: reads the final reply of a completed run aloud to the clients. The run's latest
// assistant text is reduced to speakable text (speakable_text.h), synthesised with the configured
// synthesis client (configuration.h) and published live on the run's conversation, chunk by chunk
// as the service delivers it:
//
//   "speech.audio.start"  {messageId, agentId, sampleRate 24000, channels 1, playbackMode}
//   "speech.audio.chunk"  {messageId, agentId, audio (standard base64 of 16-bit mono PCM), index 1, 2, ...}
//   "speech.audio.done"   {messageId, agentId, chunks}
//   "speech.audio.error"  {messageId, agentId, error (the user's message)}
//
// The events go to the live bus only (PublishLive), never to the event log: nothing of the speech
// is stored and a stream that connects later never sees it. A run that is not completed, a run
// without assistant text and a text that reduces to nothing publish nothing at all; neither does a
// push that is disabled (the synthesis setting `enabled` false or no usable key).
//
// Errors: Push returns what ended it early for whoever logs it; the run is never touched. Its users
// hear of a failure only through "speech.audio.error".
// Thread-safety: Push may run on any number of tasks at once; pushes of runs that end close
// together interleave their events, which clients tell apart by messageId. The deps are shared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/config/env.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/events/publisher.h"
#include "internal/logging/logger.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"

namespace velmar::speech {

// The message that replaces every synthesis failure but a configuration one.
inline constexpr std::string_view kSpeechSynthesisFailed = "文字转语音失败，请稍后重试";

struct RunSpeechPushDeps {
  std::shared_ptr<store::SettingsReader> Settings;
  std::shared_ptr<store::RunStore> Runs;
  std::shared_ptr<store::ConversationStore> Messages;
  std::shared_ptr<events::LivePublisher> Live;
  // Where the synthesis configuration's variables are read.
  const config::Env* Env = &config::OsEnv();
  // Where the synthesis's lines go.
  logging::Logger Log;
  // What the events are stamped at and the synthesis is timed on; null: base::SystemClock().
  // Borrowed.
  const base::Clock* Clock = nullptr;
};

// The assistant message spoken for a run, and its text.
struct SpokenMessage {
  domain::Message Message;
  std::string Text;
};

class RunSpeechPush {
 public:
  explicit RunSpeechPush(RunSpeechPushDeps deps) : deps_(std::move(deps)) {}

  // Speaks the run's latest assistant text; runs to its end (bounded by the synthesis's own
  // deadline) unless ctx ends, which closes the synthesis's connection.
  base::Status Push(const base::Context& ctx, const domain::ID& run_id) const;

 private:
  RunSpeechPushDeps deps_;
};

// The newest message of the run whose role is "assistant" and whose text blocks, joined and
// trimmed, are not empty; nullopt when there is none.
base::Result<std::optional<SpokenMessage>> LatestAssistantMessageForRun(const base::Context& ctx,
                                                                        store::ConversationStore& messages,
                                                                        const domain::Run& run);

// "interrupt" when the synthesis setting `playbackMode` is exactly that, else "queue" (also when
// the settings cannot be read).
std::string TextToSpeechPlaybackMode(const base::Context& ctx, store::SettingsReader& settings);

// The user's message for a synthesis failure: its trimmed text when it asks to configure the
// service or to give a text, else kSpeechSynthesisFailed.
std::string SafeSpeechSynthesisError(const base::Error& err);

}  // namespace velmar::speech
