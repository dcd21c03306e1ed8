/*
 * Builds the payload of a delivered-message event, records the event in the run store and then
 * announces it on the bus. The public functions differ only in the payload they assemble: the base
 * keys come first, then either one recipient's keys or the lists and maps of a group. All of them
 * end in publish, which adds the sender's keys and the metadata, wraps the payload in an event and
 * sends it. No state is kept between calls.
 */
#include "internal/gateway/delivered_events.h"

#include <utility>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/gateway/ids.h"
#include "internal/store/run_store.h"
#include "internal/tools/messaging/source_tool_call.h"

namespace velmar::gateway {
namespace {

constexpr std::string_view kDirectionOutbound = "outbound";

// The keys every delivered event has besides those of its kind.
base::AnyJson basePayload(const base::Context& ctx, const DeliveredMessage& message) {
  base::AnyJson payload = base::AnyJson::object();
  payload["direction"] = kDirectionOutbound;
  payload["messageId"] = message.MessageID;
  payload["content"] = message.Content;
  // Without a call ID in the context the key is left out, not written empty, so its presence alone
  // tells that a tool call sent the message.
  if (std::string call_id = tools::messaging::sourceToolCallIDFromContext(ctx); !call_id.empty())
    payload["toolCallId"] = call_id;
  return payload;
}

base::Status publish(const base::Context& ctx, const ServiceDeps& deps, const DeliveredMessage& message,
                     base::AnyJson payload) {
  // The sender's fields go in after the caller's keys, so a field with the same name as one of
  // those replaces it. The metadata key is written last and wins in the same way.
  for (auto& [key, value] : message.Sender.eventFields()) payload[key] = value;
  if (!message.Metadata.empty()) payload["metadata"] = base::ToAnyJson(message.Metadata);
  const domain::Event event{.ID = domain::NewID(kEventIDPrefix),
                            .Type = std::string(domain::kEventAgentMessageDelivered),
                            .RunID = message.SenderRunID,
                            .ConversationID = message.ConversationID,
                            .Payload = std::move(payload),
                            .CreatedAt = deps.Clock->Now().UTC()};
  // The append comes first so that an event the log refused is not announced: on failure the
  // function returns here. A bus error, in contrast, reaches the caller when the event is already
  // in the log.
  VELMAR_TRY(deps.Stores.Runs->AppendEvent(ctx, event));
  if (!deps.Events) return base::Ok();
  return deps.Events->Publish(ctx, event);
}

base::AnyJson directPayload(const base::Context& ctx, const DeliveredMessage& message,
                            const domain::ConversationAgent& target, std::string_view notice_content) {
  base::AnyJson payload = basePayload(ctx, message);
  payload["toAgentId"] = target.ID;
  payload["toAgentName"] = target.Name;
  payload["noticeContent"] = notice_content;
  return payload;
}

}  // namespace

base::Status publishAgentMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                          const DeliveredMessage& message, const domain::ConversationAgent& target,
                                          std::string_view notice_content) {
  return publish(ctx, deps, message, directPayload(ctx, message, target, notice_content));
}

base::Status publishCompanyMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                            const DeliveredMessage& message,
                                            const domain::ConversationAgent& target,
                                            std::string_view notice_content) {
  base::AnyJson payload = directPayload(ctx, message, target, notice_content);
  payload["scope"] = domain::kMailboxScopeCompany;
  return publish(ctx, deps, message, std::move(payload));
}

base::Status publishGroupMessageDelivered(const base::Context& ctx, const ServiceDeps& deps,
                                          const DeliveredMessage& message, const std::vector<GroupNotice>& members) {
  base::AnyJson payload = basePayload(ctx, message);
  payload["scope"] = domain::kMailboxScopeGroup;
  payload["groupMessageId"] = message.MessageID;
  base::AnyJson ids = base::AnyJson::array(), names = base::AnyJson::array();
  base::AnyJson notice_ids = base::AnyJson::object(), notice_texts = base::AnyJson::object();
  // For members a1 with notice n1 and a2 with notice n2, "toAgentIds" becomes [a1, a2] and
  // "messageIds" becomes {a1: n1, a2: n2}. An empty list still writes all four keys, as empty
  // arrays and objects.
  for (const GroupNotice& member : members) {
    ids.push_back(member.Member.ID);
    names.push_back(member.Member.Name);
    notice_ids[member.Member.ID] = member.NoticeMessageID;
    notice_texts[member.Member.ID] = member.NoticeText;
  }
  payload["toAgentIds"] = std::move(ids);
  payload["toAgentNames"] = std::move(names);
  payload["messageIds"] = std::move(notice_ids);
  payload["noticeContents"] = std::move(notice_texts);
  return publish(ctx, deps, message, std::move(payload));
}

}  // namespace velmar::gateway
