// The metadata keys that inbox entries carry for the gateway (who sent them, through which channel,
// the trace and capture level of the request that queued them), and how they are read.
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/domain/agent_inbox.h"

namespace velmar::gateway {

using InboxMetadata = decltype(domain::AgentInboxMessage::Metadata);

inline constexpr std::string_view kMetaChannel = "channel";
inline constexpr std::string_view kMetaChannelName = "channel_name";
inline constexpr std::string_view kMetaGroupName = "group_name";
inline constexpr std::string_view kMetaSourceKind = "source_kind";
inline constexpr std::string_view kMetaSourceMessageID = "source_message_id";
inline constexpr std::string_view kMetaSourceCreatedAt = "source_created_at";
inline constexpr std::string_view kMetaParentTurnID = "parent_turn_id";
inline constexpr std::string_view kMetaSenderID = "sender_id";
inline constexpr std::string_view kMetaSenderName = "sender_name";
inline constexpr std::string_view kMetaSenderAppearance = "sender_appearance";
inline constexpr std::string_view kMetaReplyTargetID = "reply_target_id";
inline constexpr std::string_view kMetaDisplayContent = "display_content";
inline constexpr std::string_view kMetaTraceparent = "traceparent";
inline constexpr std::string_view kMetaDiagnosticsCapture = "diagnostics_capture";

// The trimmed text under key; empty when the key is missing or its value is not text (a number,
// a boolean, a list, an object, null).
std::string inboxMetadataString(const InboxMetadata& metadata, std::string_view key);

}  // namespace velmar::gateway
