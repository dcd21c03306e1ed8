// The request bodies and answers of the client API under /v1 (handlers_client_conversations.cpp,
// handlers_client_runs.cpp), as records with their JSON forms. Keys a body does not list are
// ignored and missing keys are empty; the steering input keeps its snake_case keys.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"

namespace velmar::api::conversations {

// Nested under "diagnostics" in the two requests that deliver text. A missing object leaves
// Capture empty, and the record accepts other strings too, so the value has to be checked after
// decoding.
struct DiagnosticsRequest {
  std::string Capture;  // "summary", "detail" or empty
};
// std::type_identity carries the record type without needing a record, so one overload per type
// can exist. Its template argument also brings this namespace into argument-dependent lookup, so
// the overload belongs beside its record.
constexpr auto JsonFields(std::type_identity<DiagnosticsRequest>) {
  return std::tuple{base::JsonField("capture", &DiagnosticsRequest::Capture)};
}

// Decoding does not judge CreationMode: an unknown mode arrives here as plain text and is refused
// with 400 later, as client_api_test.cpp shows for "x".
struct CreateConversationRequest {
  std::string Title;
  std::string CreationMode;
  std::string TeamTemplateID;
  std::string WorkspacePath;
  std::vector<std::string> WorkspaceRoots;
};
constexpr auto JsonFields(std::type_identity<CreateConversationRequest>) {
  using base::JsonField;
  using T = CreateConversationRequest;
  return std::tuple{JsonField("title", &T::Title), JsonField("creationMode", &T::CreationMode),
                    JsonField("teamTemplateId", &T::TeamTemplateID), JsonField("workspacePath", &T::WorkspacePath),
                    JsonField("workspaceRoots", &T::WorkspaceRoots)};
}

struct AddMessageRequest {
  std::string Text;
  DiagnosticsRequest Diagnostics;
};
constexpr auto JsonFields(std::type_identity<AddMessageRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("text", &AddMessageRequest::Text),
                    JsonField("diagnostics", &AddMessageRequest::Diagnostics)};
}

struct AddPendingInputRequest {
  std::string AgentID;
  std::string Text;
  std::string ToolPermissionMode;
  DiagnosticsRequest Diagnostics;
};
// Two keys are snake_case here, while the run request spells the same mode toolPermissionMode. As
// unlisted keys are ignored, a key in the wrong style gives an empty member and no error.
constexpr auto JsonFields(std::type_identity<AddPendingInputRequest>) {
  using base::JsonField;
  using T = AddPendingInputRequest;
  return std::tuple{JsonField("agent_id", &T::AgentID), JsonField("text", &T::Text),
                    JsonField("tool_permission_mode", &T::ToolPermissionMode),
                    JsonField("diagnostics", &T::Diagnostics)};
}

// Has no agent member: an "agentId" in the body is ignored, and the run belongs to the turn of the
// message that MessageID names.
struct CreateRunRequest {
  std::string ConversationID;
  std::string MessageID;
  std::string ReasoningEffort;
  std::string ToolPermissionMode;
};
constexpr auto JsonFields(std::type_identity<CreateRunRequest>) {
  using base::JsonField;
  using T = CreateRunRequest;
  return std::tuple{JsonField("conversationId", &T::ConversationID), JsonField("messageId", &T::MessageID),
                    JsonField("reasoningEffort", &T::ReasoningEffort),
                    JsonField("toolPermissionMode", &T::ToolPermissionMode)};
}

struct ConversationListAnswer {
  std::vector<domain::Conversation> Conversations;
};
constexpr auto JsonFields(std::type_identity<ConversationListAnswer>) {
  // An empty list is written as null under its key, so clients get {"conversations":null} rather
  // than [] or a missing key.
  return std::tuple{base::JsonField("conversations", &ConversationListAnswer::Conversations,
                                    base::Omit::kNullWhenEmpty)};
}

struct ConversationAnswer {
  domain::Conversation Conversation;
};
constexpr auto JsonFields(std::type_identity<ConversationAnswer>) {
  return std::tuple{base::JsonField("conversation", &ConversationAnswer::Conversation)};
}

// The run a message started, as the answer names it: always "queued" at that moment.
struct StartedRunBrief {
  std::string ID;
  std::string TurnID;
  std::string AgentID;
  std::string Status;
};
constexpr auto JsonFields(std::type_identity<StartedRunBrief>) {
  using base::JsonField;
  using T = StartedRunBrief;
  return std::tuple{JsonField("id", &T::ID), JsonField("turnId", &T::TurnID), JsonField("agentId", &T::AgentID),
                    JsonField("status", &T::Status)};
}

struct AddMessageAnswer {
  domain::Message Message;
  std::string TurnID;
  std::optional<StartedRunBrief> Run;  // only when the delivery started a run
};
constexpr auto JsonFields(std::type_identity<AddMessageAnswer>) {
  using base::JsonField;
  using T = AddMessageAnswer;
  // Only "run" is left out when unset; the answer for a busy agent therefore has no "run" key but
  // still carries its turnId.
  return std::tuple{JsonField("message", &T::Message), JsonField("turnId", &T::TurnID),
                    JsonField("run", &T::Run, base::Omit::kEmpty)};
}

struct AddPendingInputAnswer {
  domain::Message Message;
  std::string TurnID;  // empty: steering forms no turn
  std::string RunID;   // the agent's active run; empty when it was idle
};
constexpr auto JsonFields(std::type_identity<AddPendingInputAnswer>) {
  using base::JsonField;
  using T = AddPendingInputAnswer;
  // Both IDs are written even when empty, so steering an idle agent answers "turnId":"" and
  // "runId":"" instead of dropping the keys.
  return std::tuple{JsonField("message", &T::Message), JsonField("turnId", &T::TurnID), JsonField("runId", &T::RunID)};
}

// The answer to starting a run. Repeating the request for the same message while the run is still
// queued gives the same three values, as they describe the turn's existing run.
struct RunStatusAnswer {
  std::string RunID;
  std::string TurnID;
  std::string Status;
};
constexpr auto JsonFields(std::type_identity<RunStatusAnswer>) {
  using base::JsonField;
  using T = RunStatusAnswer;
  return std::tuple{JsonField("runId", &T::RunID), JsonField("turnId", &T::TurnID), JsonField("status", &T::Status)};
}

struct CancelRunAnswer {
  std::string RunID;
  std::string Status;
};
constexpr auto JsonFields(std::type_identity<CancelRunAnswer>) {
  using base::JsonField;
  return std::tuple{JsonField("runId", &CancelRunAnswer::RunID), JsonField("status", &CancelRunAnswer::Status)};
}

// Wraps the whole run record under "run"; the inner keys come from the form of domain::Run, so a
// change there changes this answer.
struct RunAnswer {
  domain::Run Run;
};
constexpr auto JsonFields(std::type_identity<RunAnswer>) { return std::tuple{base::JsonField("run", &RunAnswer::Run)}; }

struct RunEventsAnswer {
  std::vector<domain::Event> Events;
};
constexpr auto JsonFields(std::type_identity<RunEventsAnswer>) {
  // Same rule as the conversation list: a run without events answers {"events":null}.
  return std::tuple{base::JsonField("events", &RunEventsAnswer::Events, base::Omit::kNullWhenEmpty)};
}

}  // namespace velmar::api::conversations
