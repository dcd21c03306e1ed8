// GET and POST /api/social/friends/{user}/messages of SocialRoutes: the chairman's conversation
// with one online friend.
#include <optional>

#include "internal/api/json_response.h"
#include "internal/api/social/attachment_transfer.h"
#include "internal/api/social/local_answers.h"
#include "internal/api/social/message_input.h"
#include "internal/api/social/proxy_response.h"
#include "internal/api/social/routes.h"
#include "internal/base/text.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpclient/url.h"
#include "internal/store/social_message_store.h"

namespace velmar::social {

namespace {

const base::Error kErrBadFriendMessage =
    base::Error::Sentinel("消息格式无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrFriendMessagesUnavailable =
    base::Error::Sentinel("本机消息存储不可用", base::ErrorKind::kUnavailable);
const base::Error kErrFriendMessagesUnreadable =
    base::Error::Sentinel("读取本机聊天记录失败", base::ErrorKind::kInternal);
const base::Error kErrFriendMessageNotSaved =
    base::Error::Sentinel("保存消息失败", base::ErrorKind::kInternal);

struct FriendMessageInput {
  std::string ID;
  std::string Content;
  // Kept optional so that the cloud receives the list in the state the client gave it, absent or
  // empty; the handler's own checks use a copy in which absent becomes empty.
  std::optional<std::vector<std::string>> AttachmentIDs;
};
constexpr auto JsonFields(std::type_identity<FriendMessageInput>) {
  using base::JsonField;
  using I = FriendMessageInput;
  return std::tuple{JsonField("id", &I::ID), JsonField("content", &I::Content),
                    JsonField("attachment_ids", &I::AttachmentIDs)};
}

// What the cloud takes; the keys in the order it has always received them.
struct CloudFriendMessage {
  std::optional<std::vector<std::string>> AttachmentIDs;
  std::string Content;
  std::string ID;
};
constexpr auto JsonFields(std::type_identity<CloudFriendMessage>) {
  using base::JsonField;
  using M = CloudFriendMessage;
  return std::tuple{JsonField("attachment_ids", &M::AttachmentIDs), JsonField("content", &M::Content),
                    JsonField("id", &M::ID)};
}

}  // namespace

// A GET lists what this machine has stored and does not ask the cloud. A POST goes through fixed
// steps: check the input, bind the attachments, store the message as sending, ask the cloud, then
// mark the stored row failed or queued. Each early return comes before the next step has left
// anything behind.
void SocialRoutes::handleLocalFriendMessages(httpserver::Request& r, httpserver::ResponseWriter& w,
                                             const std::string& friend_id) {
  if (!friends_) return api::writeError(w, kErrFriendMessagesUnavailable);
  const std::optional<std::string> account = currentSocialAccountUserID(r, w);
  if (!account) return;

  if (r.Method() == "GET") {
    auto listed = friends_->ListFriendMessages(r.Context(), *account, friend_id);
    if (!listed) return api::writeError(w, kErrFriendMessagesUnreadable);
    return api::writeJSON(w, 200, Envelope<MessagesData<domain::FriendMessage>>{.Data = {.Messages = std::move(*listed)}});
  }

  FriendMessageInput input;
  if (!readMessageBody(r, w, input, kErrBadFriendMessage)) return;
  // The trimmed copies are what gets checked, stored and sent, so the local row and the cloud's
  // message carry the same ID and text.
  const std::string id(base::TrimSpace(input.ID));
  const std::string content(base::TrimSpace(input.Content));
  const std::vector<std::string> attachment_ids = input.AttachmentIDs.value_or(std::vector<std::string>{});
  if (!validSocialMessage(id, content, attachment_ids)) return api::writeError(w, kErrInvalidMessage);

  std::vector<domain::SocialAttachment> attachments;
  if (!attachment_ids.empty()) {
    if (!attachments_) return api::writeError(w, kErrAttachmentsUnavailable);
    // Binding comes before the message is stored: when it fails, no row is written and the cloud
    // is not asked. Whatever kind the failure had, the client is told that its argument was
    // invalid.
    auto bound = attachments_->Bind(r.Context(), *account, domain::kAttachmentKindFriend, friend_id, id, attachment_ids);
    if (!bound)
      return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, bound.error()));
    attachments = std::move(*bound);
  }
  // One clock reading serves both times, so a new message starts with CreatedAt equal to
  // UpdatedAt.
  const base::Time now = clock_->Now();
  domain::FriendMessage message{.ID = id,
                                .AccountUserID = *account,
                                .FriendUserID = friend_id,
                                .Direction = std::string(domain::kMessageOutgoing),
                                .Content = content,
                                .Attachments = std::move(attachments),
                                .Status = std::string(domain::kMessageSending),
                                .CreatedAt = now,
                                .UpdatedAt = now};
  // The row must exist before the cloud is asked, because the later status updates find it by ID.
  // If it cannot be stored, the send stops here.
  if (!friends_->UpsertFriendMessage(r.Context(), message))
    return api::writeError(w, kErrFriendMessageNotSaved);

  const CloudFriendMessage sent{.AttachmentIDs = input.AttachmentIDs, .Content = content, .ID = id};
  // The friend's ID comes from the request path, so it is escaped to stay a single segment of the
  // cloud path.
  auto answer = manager_->DoSocialRequest(
      r.Context(), "POST", "/v1/friends/" + httpclient::PathSegmentEscape(friend_id) + "/messages",
      base::EncodeJson(base::ToJson(sent)));
  // The missing answer is tested first, since Status can only be read from an answer that exists.
  // Any status outside 200 to 299 counts as a failure, so a 302 marks the message failed just as a
  // 404 does. That update runs on the background context: the request's own may already be
  // cancelled, for instance when the client has gone, and the row would then stay at sending.
  if (!answer || answer->Status < 200 || answer->Status > 299) {
    (void)friends_->UpdateFriendMessageStatus(base::Context::Background(), id, domain::kMessageFailed);
    return writeSocialProxyResponse(w, answer);
  }
  (void)friends_->UpdateFriendMessageStatus(r.Context(), id, domain::kMessageQueued);
  // The copy in hand is brought to the new state and returned, which saves reading the row back
  // from the store. The answer is 202 because the message is queued, not yet known to have
  // arrived.
  message.Status = std::string(domain::kMessageQueued);
  message.UpdatedAt = clock_->Now();
  api::writeJSON(w, 202, Envelope<MessageData<domain::FriendMessage>>{.Data = {.Message = std::move(message)}});
}

}  // namespace velmar::social
