// Conversation turns: one unit of work for one participant of a conversation (the message that
// asks for the work, where it came from and how far it has got). The turns of one agent in one
// conversation wait in a queue, oldest first, and the agent works on one at a time.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/diagnostics.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"

namespace velmar::domain {

// The prefix of a delivered message's turn ID: "turn-" + the message ID, so that a second delivery
// of the same message finds the first one's turn. Other turns take NewID("turn").
inline constexpr std::string_view kTurnIDPrefix = "turn-";

// Where the work of a turn came from.
using ConversationTurnSourceKind = std::string;
inline constexpr std::string_view kTurnSourceHuman = "human";        // the chairman's own message
inline constexpr std::string_view kTurnSourceAgent = "agent";        // another agent's message
inline constexpr std::string_view kTurnSourceExternal = "external";  // an online group or the outside inbox
inline constexpr std::string_view kTurnSourceSchedule = "schedule";  // a reminder
inline constexpr std::string_view kTurnSourceBoard = "board";        // the task board
// Work the chairman asked of the system for one agent, outside the chat (a self-review, a manual
// context compression); its channel names which.
inline constexpr std::string_view kTurnSourceSystemAction = "system_action";

struct ConversationTurnSource {
  ConversationTurnSourceKind Kind;
  // Within the kind: "chat" for the chairman's chat, the notice channel of an agent's message,
  // "inbox" for a batch of outside messages, "schedule", "board".
  std::string Channel;
  std::string ChannelName;
  domain::ID SourceMessageID;  // the message the work stems from (a chat message: itself)
  domain::ID ParentTurnID;     // the sending agent's turn
  std::string SenderAgentID;
  std::string SenderName;
  std::string SenderAppearance;
  // An outside chat the work came from, as send_message names it ("social-group:<group ID>"), so
  // that an answer there needs no approval where a message to any other outside chat does.
  std::string ReplyTargetID;

  bool operator==(const ConversationTurnSource&) const = default;
};

constexpr auto JsonFields(std::type_identity<ConversationTurnSource>) {
  using base::JsonField;
  using enum base::Omit;
  using S = ConversationTurnSource;
  return std::tuple{JsonField("kind", &S::Kind),
                    JsonField("channel", &S::Channel, kEmpty),
                    JsonField("channelName", &S::ChannelName, kEmpty),
                    JsonField("sourceMessageId", &S::SourceMessageID, kEmpty),
                    JsonField("parentTurnId", &S::ParentTurnID, kEmpty),
                    JsonField("senderAgentId", &S::SenderAgentID, kEmpty),
                    JsonField("senderName", &S::SenderName, kEmpty),
                    JsonField("senderAppearance", &S::SenderAppearance, kEmpty),
                    JsonField("replyTargetId", &S::ReplyTargetID, kEmpty)};
}

struct ConversationTurn {
  domain::ID ID;
  domain::ID ConversationID;
  std::string AgentID;          // the participant that works on the turn
  domain::ID TriggerMessageID;  // set by the store when the turn is created with its message
  ConversationTurnSource Source;
  RunStatus Status;  // created "queued"; then follows its run
  std::string ReasoningEffort;
  std::string ToolPermissionMode;  // of the turn's run: "default", anything else is full access
  domain::Diagnostics Diagnostics;
  domain::TraceOrigin TraceOrigin;
  base::Time CreatedAt;   // the queue order (the gateway uses the trigger message's time)
  base::Time StartedAt;   // the zero time until claimed
  base::Time FinishedAt;  // the zero time until the run ends
  std::string Error;      // failure or cancellation text of the turn's run

  bool operator==(const ConversationTurn&) const = default;
};

constexpr auto JsonFields(std::type_identity<ConversationTurn>) {
  using base::JsonField;
  using enum base::Omit;
  using T = ConversationTurn;
  return std::tuple{JsonField("id", &T::ID),
                    JsonField("conversationId", &T::ConversationID),
                    JsonField("agentId", &T::AgentID),
                    JsonField("triggerMessageId", &T::TriggerMessageID, kEmpty),
                    JsonField("source", &T::Source),
                    JsonField("status", &T::Status),
                    JsonField("reasoningEffort", &T::ReasoningEffort, kEmpty),
                    JsonField("toolPermissionMode", &T::ToolPermissionMode, kEmpty),
                    JsonField("diagnostics", &T::Diagnostics),
                    JsonField("traceOrigin", &T::TraceOrigin),
                    JsonField("createdAt", &T::CreatedAt),
                    JsonField("startedAt", &T::StartedAt),
                    JsonField("finishedAt", &T::FinishedAt),
                    JsonField("error", &T::Error, kEmpty)};
}

}  // namespace velmar::domain
