/*
 * Turns the request body into message text and the gateway's result into the answer. A handler
 * first calls readMobileMessageContent, which either returns text that is ready to deliver or has
 * already written the refusal, so that on nullopt the handler must simply return. After delivery
 * it calls writeMobileMessageAccepted, which copies the stored message and the run, if one was
 * named, into small structs whose JsonFields overloads fix the keys.
 */
#include "internal/api/mobile/chat_delivery.h"

#include <tuple>

#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/chat_messages.h"
#include "internal/api/read_json.h"
#include "internal/base/text.h"

namespace velmar::api::mobile {

// It stands outside the unnamed namespace, and the header's extern declaration gives this const
// external linkage, so the handlers can use it.
const base::Error kErrMobileMessageNotSent =
    base::Error::Sentinel("发送消息失败，请稍后重试", base::ErrorKind::kInternal);

namespace {

struct MobileMessageRequest {
  std::string Content;
};

constexpr auto JsonFields(std::type_identity<MobileMessageRequest>) {
  return std::tuple{base::JsonField("content", &MobileMessageRequest::Content)};
}

struct MobileSentMessage {
  std::string ID;
  std::string ConversationID;
  std::string AgentID;
  std::string Role;
  std::string Content;
  base::Time CreatedAt;
};

constexpr auto JsonFields(std::type_identity<MobileSentMessage>) {
  using base::JsonField;
  using M = MobileSentMessage;
  return std::tuple{JsonField("id", &M::ID),           JsonField("conversationId", &M::ConversationID),
                    JsonField("agentId", &M::AgentID), JsonField("role", &M::Role),
                    JsonField("content", &M::Content), JsonField("createdAt", &M::CreatedAt)};
}

struct MobileRunMetadata {
  std::string ID;
  std::string ConversationID;
  std::string AgentID;
  // writeMobileMessageAccepted leaves this default in place, so the answer reports a new run as
  // queued without looking up its present state.
  std::string Status = "queued";
};

constexpr auto JsonFields(std::type_identity<MobileRunMetadata>) {
  using base::JsonField;
  using R = MobileRunMetadata;
  return std::tuple{JsonField("id", &R::ID), JsonField("conversationId", &R::ConversationID),
                    JsonField("agentId", &R::AgentID), JsonField("status", &R::Status)};
}

struct MobileMessageAccepted {
  MobileSentMessage Message;
  // Empty means that the delivery named no run; kEmpty then drops the "run" key instead of writing
  // null.
  std::optional<MobileRunMetadata> Run;
};

constexpr auto JsonFields(std::type_identity<MobileMessageAccepted>) {
  return std::tuple{base::JsonField("message", &MobileMessageAccepted::Message),
                    base::JsonField("run", &MobileMessageAccepted::Run, base::Omit::kEmpty)};
}

const base::Error kErrMessageTooLarge =
    base::Error::Sentinel("消息内容过大", base::ErrorKind::kPayloadTooLarge);
const base::Error kErrMessageMalformed =
    base::Error::Sentinel("消息格式不正确", base::ErrorKind::kInvalidArgument);
const base::Error kErrMessageEmpty =
    base::Error::Sentinel("消息内容不能为空", base::ErrorKind::kInvalidArgument);

}  // namespace

std::optional<std::string> readMobileMessageContent(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // The limit has to be set before readJSON reads the body, or it would not bound that read.
  r.SetBodyLimit(kMobileMessageBodyLimit);
  MobileMessageRequest body;
  if (base::Status read = readJSON(r, body); !read) {
    if (base::Is(read.error(), httpserver::kErrBodyTooLarge)) {
      writeError(w, kErrMessageTooLarge);
    } else {
      writeError(w, kErrMessageMalformed);
    }
    return std::nullopt;
  }
  // The check uses the trimmed text: "  hi " is returned as "hi", while a body of blanks only, or
  // "", is refused as empty.
  std::string content(base::TrimSpace(body.Content));
  if (content.empty()) {
    writeError(w, kErrMessageEmpty);
    return std::nullopt;
  }
  return content;
}

void writeMobileMessageAccepted(httpserver::ResponseWriter& w, const gateway::UserMessageResult& delivered,
                                std::string_view run_agent_id) {
  const domain::Message& message = delivered.Message;
  MobileMessageAccepted accepted{.Message = {.ID = message.ID,
                                             .ConversationID = message.ConversationID,
                                             .AgentID = message.AgentID,
                                             .Role = message.Role,
                                             .Content = mobileMessageText(message),
                                             .CreatedAt = message.CreatedAt}};
  if (!delivered.RunID.empty()) {
    // The run's agent comes from the caller, not from the message, so the two agentId values in
    // one answer may differ.
    accepted.Run = MobileRunMetadata{.ID = delivered.RunID,
                                     .ConversationID = message.ConversationID,
                                     .AgentID = std::string(run_agent_id)};
  }
  writeJSON(w, 202, accepted);
}

}  // namespace velmar::api::mobile
