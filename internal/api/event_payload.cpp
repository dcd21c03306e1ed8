/*
 * Builds the client's view of an event in layers: the base keys, then the payload's keys over them
 * or the payload nested whole, then the rewrites chosen by the event's own type. The steps share
 * one PayloadObject, so a later step sees and may replace what an earlier one wrote.
 */
#include "internal/api/event_payload.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "internal/api/message_payload.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/message.h"
#include "internal/toolcatalog/catalog.h"

namespace velmar::api {
namespace {

// Types whose payload stays nested: bookkeeping of the runtime that clients read as a whole.
bool nestsPayload(std::string_view type) {
  static constexpr std::array<std::string_view, 7> kNested = {
      domain::kEventTokenUsage,        domain::kEventContextInjected,           domain::kEventAutoCompactStart,
      domain::kEventAutoCompactDone,   domain::kEventAutoCompactFailed,         domain::kEventContextCompressionStarted,
      domain::kEventContextCompressionCompleted,
  };
  return std::ranges::find(kNested, type) != kNested.end();
}

// Relies on the payload's keys being in object already. A resultSummary that is present is kept,
// even when it is null or empty.
void defaultResultSummary(PayloadObject& object) {
  if (object.contains("resultSummary")) return;
  const auto content = object.find("content");
  // The right side is evaluated first and yields a copy, so the iterator is no longer needed when
  // operator[] inserts the new key.
  object["resultSummary"] = content == object.end() ? base::Json(nullptr) : content->second;
}

// A replayed message is the stored message record; it goes out in the client's message form.
void rewriteReplayedMessage(const domain::Event& event, PayloadObject& object) {
  if (!event.ID.starts_with(domain::kReplayEventIDPrefix)) return;
  const auto message = object.find("message");
  if (message == object.end() || !message->second.is_object()) return;
  domain::Message record;
  // Parsing into a separate record means that a message which does not fit the stored form stays
  // untouched instead of going out half filled.
  if (!base::FromJson(message->second, record)) return;
  message->second = messagePayload(record);
}

void rewriteByType(const domain::Event& event, PayloadObject& object) {
  // The branches test the event's own type, not object's "type", which the payload may have
  // replaced by now.
  const std::string_view type = event.Type;
  if (type == domain::kEventRunFailed) {
    if (!object.contains("error")) object["error"] = "run failed";
  } else if (type == domain::kEventToolStarted || type == domain::kEventToolPermissionRequired ||
             type == domain::kEventToolPermissionApproved || type == domain::kEventToolPermissionRejected) {
    appendToolDisplayMetadata(object);
  } else if (type == domain::kEventToolCompleted || type == domain::kEventToolCancelled) {
    appendToolDisplayMetadata(object);
    defaultResultSummary(object);
  } else if (type == domain::kEventToolFailed) {
    appendToolDisplayMetadata(object);
    // Assigned after the payload was copied in, so it also replaces a "type" that the payload
    // carried.
    object["type"] = std::string(domain::kEventToolCompleted);
    defaultResultSummary(object);
  } else if (type == domain::kEventFileChanged) {
    object["changeType"] = "modified";
    object["summary"] = "文件已修改";
  } else if (type == domain::kEventMessageAdded) {
    rewriteReplayedMessage(event, object);
  }
}

}  // namespace

void appendToolDisplayMetadata(PayloadObject& object) {
  const auto name = object.find("name");
  if (name == object.end() || !name->second.is_string()) return;
  // Only the lookup uses the trimmed text: " write " finds the catalog entry of "write", while
  // "name" keeps its blanks.
  const std::string_view trimmed = base::TrimSpace(name->second.get_ref<const std::string&>());
  if (trimmed.empty()) return;
  const toolcatalog::ToolMeta meta = toolcatalog::Meta(trimmed);
  object["displayName"] = meta.Label;
  object["groupId"] = meta.Group;
}

base::Json agentEventPayload(const domain::Event& event) {
  PayloadObject object = {{"type", event.Type},
                          {"runId", event.RunID},
                          {"conversationId", event.ConversationID},
                          {"createdAt", base::ToJson(event.CreatedAt)}};
  if (const base::AnyJson& payload = event.Payload.Get(); payload.is_object()) {
    if (nestsPayload(event.Type)) {
      object["payload"] = base::ToOrderedJson(payload);
    } else {
      for (auto it = payload.begin(); it != payload.end(); ++it) {
        object[it.key()] = base::ToOrderedJson(it.value());
      }
    }
  }
  // Has to come after the copy: the defaults depend on which keys the payload brought, and the
  // fixed values, such as "changeType", must win over the payload's.
  rewriteByType(event, object);
  return objectJson(std::move(object));
}

}  // namespace velmar::api
