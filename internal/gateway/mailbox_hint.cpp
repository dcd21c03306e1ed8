/*
 * Turns a sender's urgency into an inbox mode and builds the entry that announces a mailbox
 * message. mailboxHintEntry puts the text from mailboxHint in the content and the turn source in
 * the metadata, so a turn started later from the stored entry can still tell where the message
 * came from.
 */
#include "internal/gateway/mailbox_hint.h"

#include "internal/base/json.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {

std::string_view inboxModeForUrgency(std::string_view urgency) {
  if (urgency == domain::kInboxModeSteer) return domain::kInboxModeSteer;
  if (urgency == domain::kInboxModeSilent) return domain::kInboxModeSilent;
  // Unknown urgencies fall through to queued instead of failing, so a misspelt one still reaches
  // the agent.
  return domain::kInboxModeQueued;
}

std::string mailboxHint(std::string_view mode, std::string_view mailbox_message_id) {
  // The ID goes into an array even though a hint names a single message.
  return base::EncodeJson(base::AnyJson{{"type", "mailbox_hint"},
                                        {"delivery_mode", mode},
                                        {"message_ids", base::AnyJson::array({mailbox_message_id})}});
}

domain::AgentInboxMessage mailboxHintEntry(const base::Context& ctx, std::string_view conversation_id,
                                           std::string_view agent_id, std::string_view mailbox_message_id,
                                           std::string_view mode, std::string_view inbox_source,
                                           const domain::ConversationTurnSource& source, const base::Time& now) {
  // The message ID comes from the mailbox message, not from source.SourceMessageID, which is not
  // read here. Empty fields are written too; inboxMetadataString reads an empty value and a
  // missing key alike.
  const InboxMetadata metadata{{std::string(kMetaSourceMessageID), mailbox_message_id},
                               {std::string(kMetaSourceKind), source.Kind},
                               {std::string(kMetaChannel), source.Channel},
                               {std::string(kMetaChannelName), source.ChannelName},
                               {std::string(kMetaParentTurnID), source.ParentTurnID},
                               {std::string(kMetaSenderID), source.SenderAgentID},
                               {std::string(kMetaSenderName), source.SenderName},
                               {std::string(kMetaSenderAppearance), source.SenderAppearance},
                               {std::string(kMetaReplyTargetID), source.ReplyTargetID}};
  // The same mode goes into the hint's text and into the entry, so what the agent reads matches
  // the mode under which the entry is claimed.
  return {.ID = domain::NewID(domain::kInboxIDPrefix),
          .ConversationID = std::string(conversation_id),
          .AgentID = std::string(agent_id),
          .Role = std::string(domain::kRoleUser),
          .Content = mailboxHint(mode, mailbox_message_id),
          .Source = std::string(inbox_source),
          .Mode = std::string(mode),
          .ContextOnly = true,
          .AvailableAt = now,
          .CreatedAt = now,
          .Metadata = diagnosticsInboxMetadata(ctx, metadata)};
}

}  // namespace velmar::gateway
