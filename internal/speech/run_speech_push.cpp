/*
 * Speaks a completed run's newest assistant text by publishing its synthesis as live events. Push
 * first goes through checks that end it quietly with Ok, then reduces the text, builds the client
 * and streams. Each chunk goes straight from the client's handler to the live bus, so no audio is
 * gathered here. After the start event come the chunks and then either done or error, all stamped
 * from one clock and tied together by the message's ID.
 */
#include "internal/speech/run_speech_push.h"

#include <utility>

#include "internal/base/base64.h"
#include "internal/base/clock.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/event.h"
#include "internal/speech/configuration.h"
#include "internal/speech/speakable_text.h"

namespace velmar::speech {
namespace {

// The event ID prefix of every event record.
constexpr std::string_view kEventIDPrefix = "evt";

// One speech event of the run's conversation, live only.
base::Status publish(const base::Context& ctx, events::LivePublisher& live, const base::Clock& clock,
                     const domain::Run& run, std::string_view type, const std::string& message_id,
                     base::AnyJson payload) {
  // Set after the caller's fields, so these two win over the same names in payload.
  payload["messageId"] = message_id;
  payload["agentId"] = run.AgentID;
  return live.PublishLive(ctx, {.ID = domain::NewID(kEventIDPrefix),
                                .Type = std::string(type),
                                .RunID = run.ID,
                                .ConversationID = run.ConversationID,
                                .Payload = std::move(payload),
                                .CreatedAt = clock.Now().UTC()});
}

}  // namespace

base::Result<std::optional<SpokenMessage>> LatestAssistantMessageForRun(const base::Context& ctx,
                                                                        store::ConversationStore& messages,
                                                                        const domain::Run& run) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Message> listed,
                          messages.ListRunMessages(ctx, run.ConversationID, run.ID));
  // Walks back from the end, which takes the store's list to be oldest first. A message without
  // text, such as a closing tool call, is passed over for the one before it.
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (it->RunID != run.ID || it->Role != domain::kRoleAssistant) continue;
    std::string text;
    for (const domain::ContentBlock& block : it->Content) {
      // Blocks are joined with nothing between them: "ab" and "c" give "abc".
      if (block.Type == domain::kContentText) text += block.Text;
    }
    text = std::string(base::TrimSpace(text));
    if (!text.empty()) return SpokenMessage{.Message = std::move(*it), .Text = std::move(text)};
  }
  return std::nullopt;
}

std::string TextToSpeechPlaybackMode(const base::Context& ctx, store::SettingsReader& settings) {
  auto read = settings.GetSettings(ctx);
  // The result is tested first, since a failed read holds no settings to look into.
  const bool interrupt = read && read->TextToSpeech.PlaybackMode == domain::kSpeechModeInterrupt;
  return std::string(interrupt ? domain::kSpeechModeInterrupt : domain::kSpeechModeQueue);
}

std::string SafeSpeechSynthesisError(const base::Error& err) {
  std::string text(base::TrimSpace(err.Text()));
  // Either phrase may stand anywhere in the text, so words placed before it do not hide it.
  if (text.find("请先配置") != std::string::npos || text.find("请输入要朗读") != std::string::npos) return text;
  return std::string(kSpeechSynthesisFailed);
}

base::Status RunSpeechPush::Push(const base::Context& ctx, const domain::ID& run_id) const {
  if (!deps_.Settings || !deps_.Runs || !deps_.Messages || !deps_.Live) return base::Ok();
  const config::Env& env = deps_.Env != nullptr ? *deps_.Env : config::OsEnv();
  if (!TextToSpeechPushEnabled(ctx, *deps_.Settings, env)) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(domain::Run run, deps_.Runs->GetRun(ctx, run_id));
  if (run.Status != domain::kRunCompleted) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(std::optional<SpokenMessage> spoken,
                          LatestAssistantMessageForRun(ctx, *deps_.Messages, run));
  if (!spoken) return base::Ok();
  const std::string text = SpeechReadableTextFromMarkdown(spoken->Text);
  if (text.empty()) return base::Ok();
  // A reference into spoken, which therefore must not be moved from or reset below.
  const std::string& message_id = spoken->Message.ID;
  events::LivePublisher& live = *deps_.Live;
  const base::Clock& clock = deps_.Clock != nullptr ? *deps_.Clock : base::SystemClock();

  auto synthesizer = ConfiguredSynthesizer(ctx, *deps_.Settings, env);
  // This failure comes before the start event, so clients can get an error for a message whose
  // speech never started.
  if (!synthesizer) {
    (void)publish(ctx, live, clock, run, domain::kEventSpeechAudioError, message_id,
                  {{"error", SafeSpeechSynthesisError(synthesizer.error())}});
    return base::Fail(synthesizer.error());
  }
  synthesizer->Log = deps_.Log;
  synthesizer->Clock = &clock;
  // If the start cannot be published the push ends here, before the service is contacted.
  VELMAR_TRY(publish(ctx, live, clock, run, domain::kEventSpeechAudioStart, message_id,
                     {{"sampleRate", kSynthesisSampleRate},
                      {"channels", 1},
                      {"playbackMode", TextToSpeechPlaybackMode(ctx, *deps_.Settings)}}));
  int64_t chunks = 0;
  base::Status synthesised =
      synthesizer->Stream(ctx, {.Text = text, .AgentID = run.AgentID}, [&](std::string_view chunk) -> base::Status {
        // An empty chunk takes no number, so the indexes have no gaps and the last one equals the
        // count in the done event: three chunks give 1, 2, 3 and then chunks 3.
        if (chunk.empty()) return base::Ok();
        ++chunks;
        // A publish failure returned from here ends the synthesis and comes back as Stream's
        // error.
        return publish(ctx, live, clock, run, domain::kEventSpeechAudioChunk, message_id,
                       {{"audio", base::Base64Encode(chunk)}, {"index", chunks}});
      });
  // Whether or not the error event goes out, the caller gets the synthesis's own error.
  if (!synthesised) {
    (void)publish(ctx, live, clock, run, domain::kEventSpeechAudioError, message_id,
                  {{"error", SafeSpeechSynthesisError(synthesised.error())}});
    return synthesised;
  }
  return publish(ctx, live, clock, run, domain::kEventSpeechAudioDone, message_id, {{"chunks", chunks}});
}

}  // namespace velmar::speech
