/*
 * Writes agent message notices as JSON text and reads them back from a message's first content
 * block. Both render functions start from the same base object and add their own keys before
 * encoding. Reading has two levels: a check of the type key alone, and a full decode that also
 * needs the known keys to be text. The choice of turn source uses both, and treats a message as
 * human when no notice results.
 */
#include "internal/gateway/agent_message_notice.h"

#include <string>
#include <tuple>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/gateway/channels.h"

namespace velmar::gateway {
namespace {

// The keys of the notice that the gateway reads; others are ignored.
struct NoticePayload {
  std::string Type;
  std::string Scope;
  std::string MessageID;
  std::string GroupMessageID;
  std::string FromAgentID;
  std::string FromAgentName;
  std::string Content;
};

// Ties each JSON key to its member for base::FromJson. A key missing from the text leaves its
// member empty, which the defaults for scope and source message rely on.
constexpr auto JsonFields(std::type_identity<NoticePayload>) {
  using base::JsonField;
  using P = NoticePayload;
  return std::tuple{JsonField("type", &P::Type),
                    JsonField("scope", &P::Scope),
                    JsonField("message_id", &P::MessageID),
                    JsonField("group_message_id", &P::GroupMessageID),
                    JsonField("from_agent_id", &P::FromAgentID),
                    JsonField("from_agent_name", &P::FromAgentName),
                    JsonField("content", &P::Content)};
}

constexpr std::string_view kStatusReceived = "received";
constexpr std::string_view kTitleGroup = "在群聊发来一条消息";
constexpr std::string_view kTitleDirect = "发来一条消息";

// The first block's text as a JSON object, or nullopt.
std::optional<base::Json> firstBlockObject(const domain::Message& message) {
  // front() on an empty list is undefined, so this check has to come first.
  if (message.Content.empty()) return std::nullopt;
  auto parsed = base::ParseJson(message.Content.front().Text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

base::AnyJson noticeObject(std::string_view message_id, std::string_view content, const MessageMetadata& metadata,
                           const MessageSenderInfo& sender) {
  base::AnyJson notice = base::AnyJson::object();
  // The sender's keys go in first, so the fixed keys below would win if a name were ever the same.
  for (auto& [key, value] : sender.noticeFields()) notice[key] = value;
  notice["type"] = kAgentMessageNoticeType;
  notice["message_id"] = message_id;
  notice["content"] = content;
  if (!metadata.empty()) notice["metadata"] = base::ToAnyJson(metadata);
  return notice;
}

}  // namespace

std::string renderAgentMessageNotice(std::string_view message_id, std::string_view content,
                                     const MessageMetadata& metadata, const MessageSenderInfo& sender) {
  base::AnyJson notice = noticeObject(message_id, content, metadata, sender);
  notice["system_message"] = "收到来自 " + base::Quote(sender.displayName()) + " 的消息。";
  return base::EncodeJsonIndented(notice);
}

std::string renderGroupMessageNotice(std::string_view group_message_id, std::string_view message_id,
                                     std::string_view content, const MessageMetadata& metadata,
                                     const MessageSenderInfo& sender) {
  base::AnyJson notice = noticeObject(message_id, content, metadata, sender);
  // The reader picks the group title by this key; a direct notice leaves it out and is read as
  // direct.
  notice["scope"] = kChannelGroup;
  notice["group_message_id"] = group_message_id;
  notice["system_message"] = "群聊收到来自 " + base::Quote(sender.displayName()) + " 的消息。";
  return base::EncodeJsonIndented(notice);
}

bool isAgentMessageNotice(const domain::Message& message) {
  const std::optional<base::Json> object = firstBlockObject(message);
  if (!object) return false;
  auto type = object->find("type");
  // The order matters: the iterator must not be read at the end, and get_ref needs a string, so
  // {"type":1} stops at is_string.
  return type != object->end() && type->is_string() && type->get_ref<const std::string&>() == kAgentMessageNoticeType;
}

std::optional<domain::ConversationNotice> noticeFromMessage(const domain::Message& message) {
  const std::optional<base::Json> object = firstBlockObject(message);
  if (!object) return std::nullopt;
  NoticePayload payload;
  // Stricter than isAgentMessageNotice: {"type":"agent_message_notice","content":5} has the right
  // type but fails to decode.
  if (!base::FromJson(*object, payload) || payload.Type != kAgentMessageNoticeType) return std::nullopt;
  const std::string scope = payload.Scope.empty() ? std::string(kChannelDirect) : payload.Scope;
  // The group message ID is preferred because members share it, while message_id differs for each:
  // "m1" with "g1" gives "g1".
  return domain::ConversationNotice{
      .Channel = scope,
      .SourceMessageID = payload.GroupMessageID.empty() ? payload.MessageID : payload.GroupMessageID,
      .SenderAgentID = payload.FromAgentID,
      .SenderName = payload.FromAgentName,
      .Title = std::string(scope == kChannelGroup ? kTitleGroup : kTitleDirect),
      .Summary = std::string(base::TrimSpace(payload.Content)),
      .Status = std::string(kStatusReceived),
  };
}

domain::ConversationTurnSource inferTurnSource(const domain::Message& message) {
  if (message.Notice || isAgentMessageNotice(message)) {
    // A notice already attached to the message wins, so its text is not parsed even if it holds
    // another one.
    const std::optional<domain::ConversationNotice> notice = message.Notice ? message.Notice : noticeFromMessage(message);
    // Empty when the type matched but decoding failed; the message then falls through to the human
    // source below.
    if (notice) {
      return {.Kind = std::string(domain::kTurnSourceAgent),
              .Channel = notice->Channel,
              .SourceMessageID = notice->SourceMessageID,
              .SenderAgentID = notice->SenderAgentID,
              .SenderName = notice->SenderName};
    }
  }
  return {.Kind = std::string(domain::kTurnSourceHuman), .Channel = std::string(kChannelChat), .SourceMessageID = message.ID};
}

}  // namespace velmar::gateway
