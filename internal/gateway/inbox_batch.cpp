/*
 * Folds a claimed batch into a single delivery. inboxBatchTrigger joins the content of all entries
 * and attaches the result of inboxBatchNotice, while inboxBatchTurnSource builds the turn's source
 * separately. Notice and source both read the first entry's metadata, so they agree on channel and
 * sender unless the source falls back.
 */
#include "internal/gateway/inbox_batch.h"

#include <string>

#include "internal/base/time.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/ids.h"
#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {
namespace {

// The match is exact, so "Group" or an empty channel gets the general title. Both group channels
// share one title.
std::string_view batchNoticeTitle(std::string_view channel) {
  if (channel == kChannelGroup || channel == kChannelSocialGroup) return "收到群聊消息";
  if (channel == kChannelDirect) return "收到员工消息";
  if (channel == kChannelCompany) return "收到跨公司消息";
  return "收到新消息";
}

std::string batchNoticeSummary(size_t entries) { return "收到 " + std::to_string(entries) + " 条新消息，正在处理。"; }

// value, or fallback when value is empty.
std::string orElse(std::string value, const std::string& fallback) { return value.empty() ? fallback : value; }

}  // namespace

// An empty batch gives a message with no content and no notice; nothing here rejects it. Each call
// makes a new ID, so two calls for the same batch give two different messages.
domain::Message inboxBatchTrigger(std::string_view conversation_id, std::string_view agent_id,
                                  const domain::AgentInboxBatch& batch, base::Time now) {
  std::vector<domain::ContentBlock> content;
  content.reserve(batch.Entries.size());
  for (const domain::AgentInboxMessage& entry : batch.Entries) {
    // Blocks take precedence: when an entry has them, its Content is dropped. An entry with
    // neither still adds a text block with empty text, so each entry leaves at least one block.
    if (entry.ContentBlocks.empty()) {
      content.push_back({.Type = std::string(domain::kContentText), .Text = entry.Content});
    } else {
      content.insert(content.end(), entry.ContentBlocks.begin(), entry.ContentBlocks.end());
    }
  }
  // TurnID stays unset, so turnIDForMessage derives the turn's ID from this new message ID.
  return {.ID = domain::NewID(kMessageIDPrefix),
          .ConversationID = std::string(conversation_id),
          .AgentID = std::string(agent_id),
          .Role = std::string(domain::kRoleUser),
          .Content = std::move(content),
          .Notice = inboxBatchNotice(batch),
          .CreatedAt = now};
}

std::optional<domain::ConversationNotice> inboxBatchNotice(const domain::AgentInboxBatch& batch) {
  if (batch.Entries.empty()) return std::nullopt;
  const InboxMetadata& first = batch.Entries.front().Metadata;
  const std::string channel = inboxMetadataString(first, kMetaChannel);
  // The summary counts entries, not content blocks: three entries of which one holds two blocks
  // give four blocks but "收到 3 条新消息".
  return domain::ConversationNotice{.Channel = channel,
                                    .SourceMessageID = inboxMetadataString(first, kMetaSourceMessageID),
                                    .SenderAgentID = inboxMetadataString(first, kMetaSenderID),
                                    .SenderName = inboxMetadataString(first, kMetaSenderName),
                                    .Title = std::string(batchNoticeTitle(channel)),
                                    .Summary = batchNoticeSummary(batch.Entries.size())};
}

domain::ConversationTurnSource inboxBatchTurnSource(const domain::AgentInboxBatch& batch,
                                                    const domain::ConversationTurnSource& fallback) {
  if (batch.Entries.empty()) return fallback;
  const InboxMetadata& first = batch.Entries.front().Metadata;
  // Only Kind, Channel and SourceMessageID fall back. The other fields come from the metadata
  // alone, so a sender or channel name set in fallback is lost once the batch has an entry.
  return {.Kind = orElse(inboxMetadataString(first, kMetaSourceKind), fallback.Kind),
          .Channel = orElse(inboxMetadataString(first, kMetaChannel), fallback.Channel),
          .ChannelName = inboxMetadataString(first, kMetaChannelName),
          .SourceMessageID = orElse(inboxMetadataString(first, kMetaSourceMessageID), fallback.SourceMessageID),
          .ParentTurnID = inboxMetadataString(first, kMetaParentTurnID),
          .SenderAgentID = inboxMetadataString(first, kMetaSenderID),
          .SenderName = inboxMetadataString(first, kMetaSenderName),
          .SenderAppearance = inboxMetadataString(first, kMetaSenderAppearance),
          .ReplyTargetID = inboxMetadataString(first, kMetaReplyTargetID)};
}

}  // namespace velmar::gateway
