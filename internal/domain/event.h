// Events: one thing that happened during a run (it started, the model streamed text, a tool was
// called, a permission was asked, the run ended), the unit of the event log and of every live
// stream. The store keeps most of them; the bus carries all of them to live watchers.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// A dotted lower-case name such as "run.started"; the store keeps any type without reading it.
using EventType = std::string;

// The run engine's types.
inline constexpr std::string_view kEventRunStarted = "run.started";
inline constexpr std::string_view kEventRunRetrying = "run.retrying";
inline constexpr std::string_view kEventRunCompleted = "run.completed";
inline constexpr std::string_view kEventRunFailed = "run.failed";
inline constexpr std::string_view kEventRunCancelled = "run.cancelled";
inline constexpr std::string_view kEventAssistantDelta = "assistant.delta";        // live only
inline constexpr std::string_view kEventAssistantThinking = "assistant.thinking";  // live only
inline constexpr std::string_view kEventAssistantCompleted = "assistant.completed";
inline constexpr std::string_view kEventTokenUsage = "runtime.token_usage";
inline constexpr std::string_view kEventContextInjected = "runtime.context_injected";
inline constexpr std::string_view kEventAutoCompactStart = "runtime.auto_compact_start";
inline constexpr std::string_view kEventAutoCompactDone = "runtime.auto_compact_done";
inline constexpr std::string_view kEventAutoCompactFailed = "runtime.auto_compact_failed";
inline constexpr std::string_view kEventContextCompressionStarted = "context_compression.started";
inline constexpr std::string_view kEventContextCompressionCompleted = "context_compression.completed";
inline constexpr std::string_view kEventMessageAdded = "message.added";
inline constexpr std::string_view kEventToolStarted = "tool.started";
inline constexpr std::string_view kEventToolCompleted = "tool.completed";
inline constexpr std::string_view kEventToolFailed = "tool.failed";
inline constexpr std::string_view kEventToolCancelled = "tool.cancelled";
inline constexpr std::string_view kEventToolPermissionRequired = "tool.permission_required";
inline constexpr std::string_view kEventToolPermissionApproved = "tool.permission_approved";
inline constexpr std::string_view kEventToolPermissionRejected = "tool.permission_rejected";
inline constexpr std::string_view kEventToolImage = "tool.image";  // live only
inline constexpr std::string_view kEventFileChanged = "file.changed";
inline constexpr std::string_view kEventSelfReviewStarted = "self_review.started";
inline constexpr std::string_view kEventSelfReviewDelta = "self_review.delta";  // live only
inline constexpr std::string_view kEventSelfReviewCompleted = "self_review.completed";
// Types of other publishers on the same bus.
inline constexpr std::string_view kEventAgentMessageDelivered = "agent.message_delivered";
inline constexpr std::string_view kEventConversationUpdated = "conversation.updated";
inline constexpr std::string_view kEventTeamTaskChanged = "team_task.changed";
inline constexpr std::string_view kEventSpeechAudioStart = "speech.audio.start";
inline constexpr std::string_view kEventSpeechAudioChunk = "speech.audio.chunk";
inline constexpr std::string_view kEventSpeechAudioDone = "speech.audio.done";
inline constexpr std::string_view kEventSpeechAudioError = "speech.audio.error";

// The prefix of the IDs that a conversation's replay gives the "message.added" events it makes from
// stored messages: "replay-" + the stream entry's ID.
inline constexpr std::string_view kReplayEventIDPrefix = "replay-";

struct Event {
  // Never serialised. Read back from a conversation's stream it is the stream entry's sequence;
  // read by run it is 0; on a live event it is what the publisher set (every publisher sets 0).
  int64_t Sequence = 0;
  domain::ID ID;  // "evt" prefix
  EventType Type;
  domain::ID RunID;
  domain::ID ConversationID;
  // The event's data as the publisher built it (an object as a rule); null when there is none.
  // Read back from the store it is generic JSON.
  base::JsonValue Payload;
  base::Time CreatedAt;

  bool operator==(const Event&) const = default;
};

constexpr auto JsonFields(std::type_identity<Event>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Event::ID),
                    JsonField("type", &Event::Type),
                    JsonField("runId", &Event::RunID),
                    JsonField("conversationId", &Event::ConversationID),
                    JsonField("payload", &Event::Payload, kEmpty),
                    JsonField("createdAt", &Event::CreatedAt)};
}

}  // namespace velmar::domain
