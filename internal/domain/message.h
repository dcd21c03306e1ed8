// Conversation messages and their parts: the unit that the gateway writes, the store keeps, the run
// engine feeds to the model and the API returns. Plain values; copies are independent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/conversation_notice.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// Author role of a message: "system", "user", "assistant" or "tool".
using Role = std::string;
inline constexpr std::string_view kRoleSystem = "system";
inline constexpr std::string_view kRoleUser = "user";
inline constexpr std::string_view kRoleAssistant = "assistant";
inline constexpr std::string_view kRoleTool = "tool";

// Kind of a content part: "text", "image_url" or "local_file_path".
using ContentType = std::string;
inline constexpr std::string_view kContentText = "text";
inline constexpr std::string_view kContentImageURL = "image_url";
inline constexpr std::string_view kContentLocalFilePath = "local_file_path";

struct ContentBlock {
  ContentType Type;
  std::string Text;
  std::string ImageURL;  // a URL; pasted and tool images are data URLs
  std::string FilePath;  // absolute path of a local file, which is referred to, not copied
  std::string FileName;
  int64_t FileSizeBytes = 0;

  bool operator==(const ContentBlock&) const = default;
};

constexpr auto JsonFields(std::type_identity<ContentBlock>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("type", &ContentBlock::Type),
                    JsonField("text", &ContentBlock::Text, kEmpty),
                    JsonField("imageUrl", &ContentBlock::ImageURL, kEmpty),
                    JsonField("filePath", &ContentBlock::FilePath, kEmpty),
                    JsonField("fileName", &ContentBlock::FileName, kEmpty),
                    JsonField("fileSizeBytes", &ContentBlock::FileSizeBytes, kEmpty)};
}

struct ToolCall {
  domain::ID ID;  // the call identifier as the provider gave it; results refer to it
  std::string Name;
  std::map<std::string, base::JsonValue> Arguments;

  bool operator==(const ToolCall&) const = default;
};

constexpr auto JsonFields(std::type_identity<ToolCall>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &ToolCall::ID), JsonField("name", &ToolCall::Name),
                    JsonField("arguments", &ToolCall::Arguments, kEmpty)};
}

struct ToolResult {
  domain::ID ToolCallID;
  std::string Name;
  std::string Content;  // the text given to the model; the failure text when IsError
  bool IsError = false;

  // In memory only, never serialised: pictures a tool returns for the next model request (also
  // published as a preview, never stored), and the mailbox read claim that the run engine settles
  // once the result is recorded.
  std::string TransientImageURL;
  std::vector<ContentBlock> TransientBlocks;
  domain::ID MailboxReadClaimID;

  bool operator==(const ToolResult&) const = default;
};

constexpr auto JsonFields(std::type_identity<ToolResult>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("toolCallId", &ToolResult::ToolCallID), JsonField("name", &ToolResult::Name),
                    JsonField("content", &ToolResult::Content), JsonField("isError", &ToolResult::IsError, kEmpty)};
}

// A plugin ("plugin", SkillName empty) or one of its skills ("plugin_skill") named by the user.
struct PluginMention {
  std::string Kind;
  std::string PluginID;
  std::string PluginName;
  std::string SkillName;

  bool operator==(const PluginMention&) const = default;
};

inline constexpr std::string_view kPluginMentionPlugin = "plugin";
inline constexpr std::string_view kPluginMentionSkill = "plugin_skill";

constexpr auto JsonFields(std::type_identity<PluginMention>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("kind", &PluginMention::Kind), JsonField("pluginId", &PluginMention::PluginID),
                    JsonField("pluginName", &PluginMention::PluginName),
                    JsonField("skillName", &PluginMention::SkillName, kEmpty)};
}

struct Message {
  domain::ID ID;
  domain::ID ConversationID;
  std::string AgentID;  // the participant whose history it belongs to
  domain::Role Role;
  std::vector<ContentBlock> Content;
  std::vector<PluginMention> PluginMentions;
  std::string ReasoningContent;
  // Provider values that must travel with the message into later requests to the same provider.
  std::map<std::string, std::string> ProviderMetadata;
  std::vector<ToolCall> ToolCalls;
  std::optional<domain::ToolResult> ToolResult;
  domain::ID RunID;
  domain::ID TurnID;
  // Model context only: in the agent's history, not in the visible stream, never published live.
  bool ContextOnly = false;
  std::optional<ConversationNotice> Notice;
  base::Time CreatedAt;

  bool operator==(const Message&) const = default;
};

constexpr auto JsonFields(std::type_identity<Message>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Message::ID),
                    JsonField("conversationId", &Message::ConversationID),
                    JsonField("agentId", &Message::AgentID),
                    JsonField("role", &Message::Role),
                    JsonField("content", &Message::Content, kNullWhenEmpty),
                    JsonField("pluginMentions", &Message::PluginMentions, kEmpty),
                    JsonField("reasoningContent", &Message::ReasoningContent, kEmpty),
                    JsonField("providerMetadata", &Message::ProviderMetadata, kEmpty),
                    JsonField("toolCalls", &Message::ToolCalls, kEmpty),
                    JsonField("toolResult", &Message::ToolResult, kEmpty),
                    JsonField("runId", &Message::RunID, kEmpty),
                    JsonField("turnId", &Message::TurnID, kEmpty),
                    JsonField("contextOnly", &Message::ContextOnly, kEmpty),
                    JsonField("notice", &Message::Notice, kEmpty),
                    JsonField("createdAt", &Message::CreatedAt)};
}

}  // namespace velmar::domain
