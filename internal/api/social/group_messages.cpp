// GET and POST /api/social/groups/{id}/messages and PUT /api/social/groups/{id}/secretary of
// SocialRoutes: the chairman's own chat in an online group, and the company's secretary joining it.
#include <optional>

#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/api/social/attachment_transfer.h"
#include "internal/api/social/local_answers.h"
#include "internal/api/social/message_input.h"
#include "internal/api/social/proxy_response.h"
#include "internal/api/social/routes.h"
#include "internal/api/social/social_groups.h"
#include "internal/base/text.h"
#include "internal/cloudnode/manager.h"
#include "internal/store/social_message_store.h"

namespace velmar::social {

namespace {

const base::Error kErrBadGroupMessage =
    base::Error::Sentinel("群消息格式无效", base::ErrorKind::kInvalidArgument);
const base::Error kErrGroupMessagesUnavailable =
    base::Error::Sentinel("本机群聊消息存储不可用", base::ErrorKind::kUnavailable);
const base::Error kErrGroupMessagesUnreadable =
    base::Error::Sentinel("读取本机群聊记录失败", base::ErrorKind::kInternal);
const base::Error kErrGroupMessageNotSaved =
    base::Error::Sentinel("保存群消息失败", base::ErrorKind::kInternal);
const base::Error kErrNoOwnSecretary =
    base::Error::Sentinel("请先在公司里初始化自己的秘书", base::ErrorKind::kNotFound);
// Answered with kStatusBadGateway: the cloud could not give the group.
const base::Error kErrGroupUnreadable = base::Error::Sentinel("读取群聊资料失败");

// A mention or a recipient as the client names it and the cloud takes it.
struct GroupAddressee {
  // Says which kind of addressee this is; it is the one key written even when empty.
  std::string Kind;
  std::string UserID;
  std::string OwnerUserID;
  std::string SecretaryID;
};
constexpr auto JsonFields(std::type_identity<GroupAddressee>) {
  using base::JsonField;
  using enum base::Omit;
  using A = GroupAddressee;
  // The three ID keys are left out when empty, so an addressee with just Kind and UserID set goes
  // to the cloud as "kind" and "user_id" alone.
  return std::tuple{JsonField("kind", &A::Kind), JsonField("user_id", &A::UserID, kEmpty),
                    JsonField("owner_user_id", &A::OwnerUserID, kEmpty),
                    JsonField("secretary_id", &A::SecretaryID, kEmpty)};
}
using Addressees = std::optional<std::vector<GroupAddressee>>;

// Of these fields, the ID, content and attachment IDs are checked and stored on this machine.
// Mentions, urgency and recipients are passed to the cloud as they came and do not enter the local
// row.
struct GroupMessageInput {
  std::string ID;
  std::string Content;
  std::optional<std::vector<std::string>> AttachmentIDs;
  Addressees Mentions;
  std::string Urgency;
  Addressees Recipients;
};
constexpr auto JsonFields(std::type_identity<GroupMessageInput>) {
  using base::JsonField;
  using I = GroupMessageInput;
  return std::tuple{JsonField("id", &I::ID),           JsonField("content", &I::Content),
                    JsonField("attachment_ids", &I::AttachmentIDs), JsonField("mentions", &I::Mentions),
                    JsonField("urgency", &I::Urgency), JsonField("recipients", &I::Recipients)};
}

// The client's message plus SenderType, which the handler fills in itself, so a client cannot
// choose it through the request body.
struct CloudGroupMessage {
  std::string ID;
  std::string Content;
  std::string SenderType;
  std::optional<std::vector<std::string>> AttachmentIDs;
  Addressees Mentions;
  std::string Urgency;
  Addressees Recipients;
};
constexpr auto JsonFields(std::type_identity<CloudGroupMessage>) {
  using base::JsonField;
  using M = CloudGroupMessage;
  return std::tuple{JsonField("id", &M::ID),
                    JsonField("content", &M::Content),
                    JsonField("sender_type", &M::SenderType),
                    JsonField("attachment_ids", &M::AttachmentIDs),
                    JsonField("mentions", &M::Mentions),
                    JsonField("urgency", &M::Urgency),
                    JsonField("recipients", &M::Recipients)};
}

// What the cloud is told about the secretary that joins; the values come from the local assistant,
// not from the request.
struct SecretaryJoin {
  std::string Appearance;
  std::string Name;
  std::string SecretaryID;
};
constexpr auto JsonFields(std::type_identity<SecretaryJoin>) {
  using base::JsonField;
  return std::tuple{JsonField("appearance", &SecretaryJoin::Appearance), JsonField("name", &SecretaryJoin::Name),
                    JsonField("secretary_id", &SecretaryJoin::SecretaryID)};
}

}  // namespace

// Follows the friend route's order of check, bind, store, send and update, with one step more: a
// POST also loads the group from the cloud before it binds or stores anything. A GET answers from
// the local store without that load, so the history can be read while the cloud cannot be reached.
void SocialRoutes::handleLocalSocialGroupMessages(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  const std::string& group_id) {
  // A missing group service and a service without a message store end in the same refusal. Past
  // this check groups_ is known to be set, which the POST branch relies on when it loads the
  // group.
  store::SocialGroupMessageStore* messages = groups_ ? groups_->Messages() : nullptr;
  if (messages == nullptr) return api::writeError(w, kErrGroupMessagesUnavailable);
  const std::optional<std::string> account = currentSocialAccountUserID(r, w);
  if (!account) return;

  if (r.Method() == "GET") {
    auto listed = messages->ListSocialGroupMessages(r.Context(), *account, group_id);
    if (!listed) return api::writeError(w, kErrGroupMessagesUnreadable);
    return api::writeJSON(w, 200, Envelope<MessagesData<domain::SocialGroupMessage>>{.Data = {.Messages = std::move(*listed)}});
  }

  GroupMessageInput input;
  if (!readMessageBody(r, w, input, kErrBadGroupMessage)) return;
  const std::string id(base::TrimSpace(input.ID));
  const std::string content(base::TrimSpace(input.Content));
  // An absent list becomes an empty one here for checking and binding; input.AttachmentIDs keeps
  // the difference for the cloud.
  const std::vector<std::string> attachment_ids = input.AttachmentIDs.value_or(std::vector<std::string>{});
  if (!validSocialMessage(id, content, attachment_ids)) return api::writeError(w, kErrInvalidMessage);

  // Done ahead of binding and storing, so a group that cannot be loaded leaves no bound attachment
  // and no local row. The input was checked before this, which spares the cloud a request for a
  // message that would be refused anyway.
  auto group = groups_->LoadRemoteSocialGroup(r.Context(), group_id);
  if (!group) return api::writeError(w, api::kStatusBadGateway, kErrGroupUnreadable);
  // Null when the loaded group does not list this account. That does not stop the send: the stored
  // sender name then falls back to "我", and the cloud decides on the message itself.
  const SocialMember* own = group->Member(*account);

  std::vector<domain::SocialAttachment> attachments;
  if (!attachment_ids.empty()) {
    if (!attachments_) return api::writeError(w, kErrAttachmentsUnavailable);
    // The attachments are bound to this account, group and message ID together, so the ID must
    // already have passed validSocialMessage. A failure is answered as an invalid argument and
    // ends the send before a row exists.
    auto bound = attachments_->Bind(r.Context(), *account, domain::kAttachmentKindGroup, group_id, id, attachment_ids);
    if (!bound)
      return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, bound.error()));
    attachments = std::move(*bound);
  }
  const base::Time now = clock_->Now();
  // The sender is the chairman in person, so SenderID and SenderOwnerUserID both hold the
  // account's own user ID. The name is copied into the message, taken from the group as it was
  // loaded for this send.
  domain::SocialGroupMessage message{.ID = id,
                                     .AccountUserID = *account,
                                     .GroupID = group_id,
                                     .SenderKind = std::string(domain::kSenderHuman),
                                     .SenderID = *account,
                                     .SenderOwnerUserID = *account,
                                     .SenderName = own ? own->Profile.DisplayName : "我",
                                     .Direction = std::string(domain::kMessageOutgoing),
                                     .Content = content,
                                     .Attachments = std::move(attachments),
                                     .Status = std::string(domain::kMessageSending),
                                     .CreatedAt = now,
                                     .UpdatedAt = now};
  // Written as sending before the cloud is asked, so that a failed send still shows in the local
  // history and the status updates below have a row to change.
  if (!messages->UpsertSocialGroupMessage(r.Context(), message))
    return api::writeError(w, kErrGroupMessageNotSaved);

  // Content and ID are the trimmed values that were stored; the lists and the urgency are the
  // client's own.
  const CloudGroupMessage sent{.ID = id,
                               .Content = content,
                               .SenderType = std::string(domain::kSenderHuman),
                               .AttachmentIDs = input.AttachmentIDs,
                               .Mentions = input.Mentions,
                               .Urgency = input.Urgency,
                               .Recipients = input.Recipients};
  auto answer = manager_->DoSocialRequest(r.Context(), "POST", socialGroupCloudPath(group_id, "/messages"),
                                          base::EncodeJson(base::ToJson(sent)));
  // A failed request has no Status to read, hence the order of the tests. The failed mark is
  // written on the background context so that a cancelled request cannot keep it from being
  // stored.
  if (!answer || answer->Status < 200 || answer->Status > 299) {
    (void)messages->UpdateSocialGroupMessageStatus(base::Context::Background(), id, domain::kMessageFailed);
    // The client sees the cloud's own status and body, or a local error when no answer came; the
    // message stays in the store as failed.
    return writeSocialProxyResponse(w, answer);
  }
  (void)messages->UpdateSocialGroupMessageStatus(r.Context(), id, domain::kMessageDelivered);
  // A group message counts as delivered once the cloud has accepted it, where a friend message is
  // only queued; so the answer here is 201 and not 202.
  message.Status = std::string(domain::kMessageDelivered);
  message.UpdatedAt = clock_->Now();
  api::writeJSON(w, 201, Envelope<MessageData<domain::SocialGroupMessage>>{.Data = {.Message = std::move(message)}});
}

// Sends the company's own secretary into the group, then hands the members of the group the cloud
// returns to the group service. The request body is not read.
void SocialRoutes::handleLocalSocialGroupSecretary(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                   const std::string& group_id) {
  // A missing group service and a secretary that cannot be found get the same answer, since in
  // both cases there is nobody to send.
  if (!groups_) return api::writeError(w, kErrNoOwnSecretary);
  auto secretary = groups_->FindSecretary(r.Context());
  if (!secretary) return api::writeError(w, kErrNoOwnSecretary);
  // Refers into the secretary result, which lives until the end of the handler.
  const domain::ConversationAgent& assistant = secretary->Assistant;
  const SecretaryJoin join{.Appearance = assistant.Appearance, .Name = assistant.Name, .SecretaryID = assistant.ID};
  auto answer = manager_->DoSocialRequest(r.Context(), "PUT", socialGroupCloudPath(group_id, "/secretary"),
                                          base::EncodeJson(base::ToJson(join)));
  // Members are enqueued only after the cloud has accepted the secretary; a refused join must not
  // start work for a group it is not in.
  if (answer && answer->Status >= 200 && answer->Status <= 299) {
    // An accepted answer whose body does not yield a group skips the enqueueing and is still
    // passed on as the success it is.
    if (auto group = socialGroupFromResponse(answer->Body)) {
      (void)groups_->EnqueueSocialGroupMembers(r.Context(), *secretary, *group);
    }
  }
  // Reached on success and failure alike, so the client gets the cloud's answer whatever became of
  // the enqueueing.
  writeSocialProxyResponse(w, answer);
}

}  // namespace velmar::social
