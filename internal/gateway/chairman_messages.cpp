/*
 * Builds plain values from a message and its turn source; nothing is stored or sent here.
 * groupInboxMessage takes the entry's content from messageDisplayText, while the display text its
 * caller passes goes only into the metadata, so the two texts may differ.
 */
#include "internal/gateway/chairman_messages.h"

#include "internal/base/text.h"
#include "internal/base/time.h"
#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {

std::string messageDisplayText(const domain::Message& message) {
  if (message.Notice && !base::TrimSpace(message.Notice->Summary).empty()) {
    return std::string(base::TrimSpace(message.Notice->Summary));
  }
  std::string text;
  for (const domain::ContentBlock& block : message.Content) {
    // Trimming here only decides whether a block counts; the block itself is appended untrimmed.
    // "a", "  " and " b " give "a\n b": the blank block adds no empty line, and the final trim
    // reaches just the outer ends of the joined text.
    if (block.Type != domain::kContentText || base::TrimSpace(block.Text).empty()) continue;
    if (!text.empty()) text += '\n';
    text += block.Text;
  }
  return std::string(base::TrimSpace(text));
}

domain::AgentInboxMessage groupInboxMessage(std::string_view display_text, const domain::Message& message,
                                            const domain::ConversationTurnSource& source, base::Time now) {
  // One value feeds AvailableAt, CreatedAt and the source_created_at metadata, so the three agree
  // even for a message without a time of its own.
  const base::Time created = message.CreatedAt.IsZero() ? now : message.CreatedAt;
  InboxMetadata metadata{
      {std::string(kMetaSourceMessageID), source.SourceMessageID},
      {std::string(kMetaSourceCreatedAt), created.FormatRFC3339Nano()},
      {std::string(kMetaChannel), source.Channel},
      {std::string(kMetaChannelName), source.ChannelName},
      {std::string(kMetaGroupName), source.ChannelName},
      {std::string(kMetaSenderID), source.SenderAgentID},
      {std::string(kMetaSenderName), source.SenderName},
      {std::string(kMetaSenderAppearance), source.SenderAppearance},
      {std::string(kMetaDisplayContent), std::string(base::TrimSpace(display_text))},
  };
  return {.ID = message.ID,
          .ConversationID = message.ConversationID,
          .AgentID = message.AgentID,
          .Role = message.Role,
          .Content = messageDisplayText(message),
          .ContentBlocks = message.Content,
          .Source = std::string(domain::kInboxSourceSocialGroupMessage),
          .Mode = std::string(domain::kInboxModeQueued),
          .ContextOnly = true,
          .AvailableAt = created,
          .CreatedAt = created,
          .Metadata = std::move(metadata)};
}

}  // namespace velmar::gateway
