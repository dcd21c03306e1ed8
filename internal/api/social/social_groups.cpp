/*
 * Connects the cloud's online groups with the company's secretary, who is an executive assistant
 * in a local conversation. Incoming messages take two ways: one call stores them in the mailbox,
 * another starts a background delivery that waits for images, reloads the group and then hints the
 * assistant. Outgoing messages are stored first, posted to the cloud and then marked with the
 * result. Background work runs on lifetime_, and mu_ guards the shutdown flag and the set of
 * deliveries in flight. Shutdown ends that work before the object goes away.
 */
#include "internal/api/social/social_groups.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/gateway/channels.h"
#include "internal/httpclient/url.h"
#include "internal/socialattachment/model_image.h"
#include "internal/store/agent_inbox_store.h"
#include "internal/store/errors.h"
#include "internal/store/mailbox_store.h"
#include "internal/store/social_message_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::social {

namespace {

using namespace std::chrono_literals;

// How long a delivery waits for the message's images to arrive, and its pauses between looks.
constexpr base::Duration kImageWait = 120s;
// The pause doubles from here up to the longest one: 0.3 s, 0.6 s, 1.2 s, 2.4 s, then 3 s each
// time, as 4.8 s is capped.
constexpr base::Duration kFirstPause = 300ms;
constexpr base::Duration kLongestPause = 3s;

// With GroupEnvelope this mirrors the nesting of the answer, {"data": {"group": ...}}, so that one
// FromJson call reads it.
struct GroupData {
  SocialGroup Group;
};
constexpr auto JsonFields(std::type_identity<GroupData>) { return std::tuple{base::JsonField("group", &GroupData::Group)}; }
struct GroupEnvelope {
  GroupData Data;
};
constexpr auto JsonFields(std::type_identity<GroupEnvelope>) {
  return std::tuple{base::JsonField("data", &GroupEnvelope::Data)};
}

// What the cloud takes of a recipient: the empty members are left out, the employee never sent.
struct CloudRecipient {
  std::string Kind;
  std::string UserID;
  std::string OwnerUserID;
  std::string SecretaryID;
};
constexpr auto JsonFields(std::type_identity<CloudRecipient>) {
  using base::JsonField;
  using enum base::Omit;
  using R = CloudRecipient;
  // The kind has no kEmpty and is written for every recipient; the three IDs appear only when
  // filled, so a human needs no secretary_id.
  return std::tuple{JsonField("kind", &R::Kind), JsonField("user_id", &R::UserID, kEmpty),
                    JsonField("owner_user_id", &R::OwnerUserID, kEmpty),
                    JsonField("secretary_id", &R::SecretaryID, kEmpty)};
}
// The JSON body of a secretary's post. Its ID is the one the local copy is stored under.
struct SecretaryPost {
  std::string ID;
  std::string Content;
  std::string SenderType;
  std::string SecretaryID;
  std::string Urgency;
  std::vector<CloudRecipient> Recipients;
};
constexpr auto JsonFields(std::type_identity<SecretaryPost>) {
  using base::JsonField;
  using P = SecretaryPost;
  return std::tuple{JsonField("id", &P::ID),
                    JsonField("content", &P::Content),
                    JsonField("sender_type", &P::SenderType),
                    JsonField("secretary_id", &P::SecretaryID),
                    JsonField("urgency", &P::Urgency),
                    JsonField("recipients", &P::Recipients)};
}

// An answer from DoSocialRequest only means that the cloud replied; callers need this as well to
// know that it agreed. 299 counts, 300 does not.
bool is2xx(int status) { return status >= 200 && status <= 299; }

std::string newUUID() {
  uuid_t id;
  uuid_generate_random(id);
  // A UUID in text form has 36 characters, and uuid_unparse_lower adds a terminating zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

// The secretary's own post, echoed back by the cloud.
bool fromOwnSecretary(const domain::SocialGroupMessage& message, std::string_view assistant_id) {
  // All three must hold. The owner is compared too, so a post by another account's secretary is
  // not taken for an echo even if both secretaries have the same ID.
  return message.SenderKind == domain::kSenderSecretary && message.SenderOwnerUserID == message.AccountUserID &&
         message.SenderID == assistant_id;
}

// Account "u1" and message "m7" give "u1:m7". The account is part of the key so that one message
// reaching two accounts counts as two deliveries.
std::string deliveryKey(std::string_view account_user_id, std::string_view message_id) {
  return std::string(account_user_id) + ":" + std::string(message_id);
}

// Anything but "steer" and "silent" becomes queued, so a mode this code does not know still leads
// to a hint.
std::string_view hintMode(std::string_view delivery_mode) {
  if (delivery_mode == domain::kInboxModeSteer) return domain::kInboxModeSteer;
  if (delivery_mode == domain::kInboxModeSilent) return domain::kInboxModeSilent;
  return domain::kInboxModeQueued;
}

// The appearance the turn shows for the sender.
std::string socialGroupSenderAppearance(const SocialGroup& group, const domain::SocialGroupMessage& message) {
  if (message.SenderKind == domain::kSenderHuman) {
    const SocialMember* member = group.Member(message.SenderID);
    return member ? std::string(base::TrimSpace(member->Profile.ChairmanAppearance)) : "";
  }
  // An entry matches by its ID or, when the message names an owner, by that owner; the first match
  // in list order decides. The test for an empty owner keeps a message without one from matching
  // entries that have none either.
  for (const SocialSecretary& secretary : group.Secretaries) {
    if (secretary.SecretaryID == message.SenderID ||
        (!message.SenderOwnerUserID.empty() && secretary.OwnerUserID == message.SenderOwnerUserID)) {
      return std::string(base::TrimSpace(secretary.Appearance));
    }
  }
  return "";
}

// The text block, then each local image the model can take.
std::vector<domain::ContentBlock> socialGroupSecretaryContent(const domain::SocialGroupMessage& message) {
  // The text block comes first even when the message has only attachments. Files that are not
  // images get no block; the mailbox names them in its metadata instead.
  std::vector<domain::ContentBlock> content{{.Type = std::string(domain::kContentText), .Text = message.Content}};
  for (const domain::SocialAttachment& attachment : message.Attachments) {
    if (attachment.Kind != "image" || attachment.Status != domain::kSocialAttachmentAvailable ||
        attachment.LocalPath.empty()) {
      continue;
    }
    // An image that cannot be turned into a data URL is left out, and the rest of the content
    // still goes through.
    auto url = socialattachment::ModelDataURL(attachment.LocalPath, attachment.MediaType);
    if (url) content.push_back({.Type = std::string(domain::kContentImageURL), .ImageURL = std::move(*url)});
  }
  return content;
}

}  // namespace

std::string renderDownloadedSocialAttachmentNotice(const domain::SocialAttachment& attachment) {
  // The path appears twice, once as plain data under "resource" and once quoted inside the
  // sentence, where the quotes show where it starts and ends.
  const base::AnyJson notice{
      {"group_id", attachment.TargetID},
      {"message_id", attachment.MessageID},
      {"name", attachment.Name},
      {"size_bytes", attachment.SizeBytes},
      {"resource", {{"id", attachment.ID}, {"type", "local_file"}, {"path", attachment.LocalPath}}},
      {"system_message", "董事长已手动下载一份在线群文件，文件已保存到本机路径 " + base::Quote(attachment.LocalPath) + "。"},
      {"type", "social_group_attachment_downloaded"}};
  return "<system message> " + base::EncodeJson(notice);
}

// The pointer leads into Members, so it holds only while the group lives and that vector is
// unchanged.
const SocialMember* SocialGroup::Member(std::string_view user_id) const {
  for (const SocialMember& member : Members) {
    if (member.Profile.UserID == user_id) return &member;
  }
  return nullptr;
}

// Both IDs must match one entry: the same assistant ID under another owner is a different
// company's secretary. The pointer is bound to Secretaries in the same way.
const SocialSecretary* SocialGroup::Secretary(std::string_view account_user_id, std::string_view assistant_id) const {
  for (const SocialSecretary& secretary : Secretaries) {
    if (secretary.OwnerUserID == account_user_id && secretary.SecretaryID == assistant_id) return &secretary;
  }
  return nullptr;
}

base::Result<SocialGroup> socialGroupFromResponse(std::string_view body) {
  auto json = base::ParseJson(body);
  GroupEnvelope envelope;
  // The order matters: the parse result is tested before it is dereferenced, and the ID is looked
  // at only after the fields were read. Without the ID test an answer such as {"data": {}} could
  // pass as a group.
  if (!json || !json->is_object() || !base::FromJson(*json, envelope) || envelope.Data.Group.ID.empty()) {
    return base::Fail(base::Error::New("群聊资料无效", base::ErrorKind::kUnavailable));
  }
  return std::move(envelope.Data.Group);
}

std::string socialAccountUserID(const cloudnode::AccountStatus& status) {
  const auto& user = status.User.Get();
  // Each test guards the next, so a missing user or a numeric ID leads to the empty result and not
  // to an exception: {"id": "u1"} gives "u1", {"id": 7} gives "".
  if (user.is_object() && user.contains("id") && user["id"].is_string()) return user["id"].get<std::string>();
  return "";
}

// Group "a/b" with the tail "/messages" gives "/v1/social-groups/a%2Fb/messages". The tail is
// appended as it is, so callers bring their own slash.
std::string socialGroupCloudPath(std::string_view group_id, std::string_view tail) {
  return "/v1/social-groups/" + httpclient::PathSegmentEscape(group_id) + std::string(tail);
}

SocialGroups::SocialGroups(SocialGroupsDeps deps) : deps_(std::move(deps)) {
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
  // Derived from the background context and not from a request, so a delivery outlives the request
  // that queued it and ends only by itself or through Shutdown.
  std::tie(lifetime_, cancel_) = base::WithCancel(base::Context::Background());
}

// Queued tasks capture this, hence the destructor has to wait for them before any member is
// destroyed.
SocialGroups::~SocialGroups() { Shutdown(); }

// Three steps in a fixed order: refuse new deliveries, cancel the running ones, wait for them.
// Waiting before cancelling could last as long as a delivery's whole image wait.
void SocialGroups::Shutdown() {
  {
    // The lock is released before the wait below, since each task takes mu_ at its end to remove
    // its key; holding it would block both sides for good.
    std::lock_guard lock(mu_);
    shut_down_ = true;
  }
  cancel_();
  tasks_.Wait();
}

// Counts deliveries from queueing to the end of their task, including those pausing for images.
size_t SocialGroups::DeliveriesInFlight() const {
  std::lock_guard lock(mu_);
  return deliveries_.size();
}

base::Result<CompanySecretary> SocialGroups::FindSecretary(const base::Context& ctx) const {
  // A missing finder looks the same to callers as a company without a secretary.
  if (!deps_.FindSecretary) return base::Fail(store::ErrNotFound);
  return deps_.FindSecretary(ctx);
}

// A failed request and any status outside 2xx, a 404 too, come back as ErrCloudUnavailable, so
// callers cannot tell a vanished group from an unreachable cloud. Only an unreadable body of a 2xx
// answer has its own error.
base::Result<SocialGroup> SocialGroups::LoadRemoteSocialGroup(const base::Context& ctx, std::string_view group_id) {
  if (!deps_.Manager) return base::Fail(cloudnode::ErrCloudUnavailable);
  auto answer = deps_.Manager->DoSocialRequest(ctx, "GET", socialGroupCloudPath(group_id), "");
  if (!answer || !is2xx(answer->Status)) return base::Fail(cloudnode::ErrCloudUnavailable);
  return socialGroupFromResponse(answer->Body);
}

// Puts the group's roster as a system message into the assistant's inbox, in the conversation that
// is the secretary's office. Humans are listed first, then secretaries, so that the assistant can
// match online names to senders.
base::Status SocialGroups::EnqueueSocialGroupMembers(const base::Context& ctx, const CompanySecretary& secretary,
                                                     const SocialGroup& group) {
  if (!deps_.Inbox) return base::Fail(base::Error::New("本机收件箱不可用", base::ErrorKind::kUnavailable));
  std::string text = "<system message> 你已加入在线好友群“" + group.Name + "”（群号：" + group.ID + "）。当前成员名册如下：\n";
  std::vector<std::string> lines;
  for (const SocialMember& member : group.Members) {
    // The owner is found by comparing with the group's OwnerUserID; the member's Role text is not
    // consulted.
    const bool owner = member.Profile.UserID == group.OwnerUserID;
    lines.push_back("- " + member.Profile.DisplayName + "（真人，" + (owner ? "群主" : "群成员") + "）");
  }
  for (const SocialSecretary& s : group.Secretaries) {
    // An owner who is not among the members is shown as "我".
    const SocialMember* owner = group.Member(s.OwnerUserID);
    lines.push_back("- " + s.DisplayName + "（秘书，所属用户：" + (owner ? owner->Profile.DisplayName : "我") + "）");
  }
  // The break goes in front of every line but the first, so three lines get two breaks and the
  // closing sentence brings its own.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  text += "\n在线群昵称与公司内称呼可能不同，请按此名册识别消息发送者。";
  // Read once and used for both times, so the entry is available from the moment it is created.
  const base::Time now = deps_.Clock->Now();
  const domain::AgentInboxMessage entry{.ID = domain::NewID(domain::kInboxIDPrefix),
                                        .ConversationID = secretary.Conversation.ID,
                                        .AgentID = secretary.Assistant.ID,
                                        .EmployeeID = secretary.Assistant.EmployeeID,
                                        .Role = "system",
                                        .Content = std::move(text),
                                        .Source = std::string(domain::kInboxSourceSocialGroupMembers),
                                        .Mode = std::string(domain::kInboxModeSteer),
                                        .AvailableAt = now,
                                        .CreatedAt = now,
                                        .Metadata = {{"group_id", group.ID}, {"group_name", group.Name}}};
  return deps_.Inbox->EnqueueAgentInboxMessage(ctx, entry);
}

// Tells the assistant about a downloaded group file as a best effort: it returns nothing, and any
// step that fails ends it silently, leaving the download itself untouched.
void SocialGroups::EnqueueDownloadedSocialAttachmentForSecretary(const base::Context& ctx,
                                                                 const domain::SocialAttachment& attachment) {
  // Only files of group messages with a local path count; images and files from friends cause no
  // notice. These local tests come first because the later ones need the cloud.
  if (attachment.MessageKind != "group" || attachment.Kind != "file" || attachment.LocalPath.empty()) return;
  if (!deps_.Inbox || !deps_.Manager) return;
  auto secretary = FindSecretary(ctx);
  if (!secretary) return;
  auto account = deps_.Manager->AccountStatus(ctx);
  if (!account) return;
  auto group = LoadRemoteSocialGroup(ctx, attachment.TargetID);
  // The notice goes out only while the group lists this account's assistant as a secretary, judged
  // by a fresh copy from the cloud.
  if (!group || group->Secretary(socialAccountUserID(*account), secretary->Assistant.ID) == nullptr) return;
  const base::Time now = deps_.Clock->Now();
  const domain::AgentInboxMessage entry{.ID = domain::NewID(domain::kInboxIDPrefix),
                                        .ConversationID = secretary->Conversation.ID,
                                        .AgentID = secretary->Assistant.ID,
                                        .EmployeeID = secretary->Assistant.EmployeeID,
                                        .Role = "system",
                                        .Content = renderDownloadedSocialAttachmentNotice(attachment),
                                        .Source = std::string(domain::kInboxSourceSocialGroupMessage),
                                        .Mode = std::string(domain::kInboxModeSteer),
                                        .AvailableAt = now,
                                        .CreatedAt = now,
                                        .Metadata = {{"group_id", attachment.TargetID},
                                                     {"message_id", attachment.MessageID},
                                                     {"attachment_id", attachment.ID}}};
  (void)deps_.Inbox->EnqueueAgentInboxMessage(ctx, entry);
}

// Stores an incoming group message in the assistant's mailbox. Having nothing to do is Ok and not
// an error: no secretary named, no mailbox, another assistant in charge, or the secretary's own
// echo.
base::Status SocialGroups::PersistIncomingSocialGroupMailbox(const base::Context& ctx, std::string_view group_name,
                                                             const domain::SocialGroupMessage& message,
                                                             const SecretaryDelivery& delivery) {
  if (base::TrimSpace(delivery.SecretaryID).empty() || !deps_.Mailbox) return base::Ok();
  auto secretary = FindSecretary(ctx);
  // The cloud's decision names a secretary by ID; if the local assistant is a different one, the
  // message is not meant for it.
  if (!secretary || secretary->Assistant.ID != delivery.SecretaryID) return base::Ok();
  if (fromOwnSecretary(message, secretary->Assistant.ID)) return base::Ok();

  // For a secretary the sender's ID is an agent and the user is its owner; for a human the
  // sender's ID is itself the user. So AgentID stays empty for humans.
  domain::MailboxSender sender{.Kind = message.SenderKind, .Name = message.SenderName};
  if (message.SenderKind == domain::kSenderSecretary) {
    sender.AgentID = message.SenderID;
    sender.UserID = message.SenderOwnerUserID;
  } else {
    sender.UserID = message.SenderID;
  }
  // Group "g1" gives "social-group:g1". The same text stands in the metadata and in the
  // instruction, and the hint's ReplyTargetID is built alike; the forms must stay equal for a
  // reply to find the group.
  const std::string reply_target = "social-group:" + message.GroupID;
  std::map<std::string, base::JsonValue> metadata = {
      {"group_id", message.GroupID},
      {"group_name", group_name},
      {"message_id", message.ID},
      {"channel", gateway::kChannelSocialGroup},
      {"source_message_id", message.ID},
      {"sender_kind", message.SenderKind},
      {"sender_id", message.SenderID},
      {"sender_owner_user_id", message.SenderOwnerUserID},
      {"sender_name", message.SenderName},
      {"source_created_at", message.CreatedAt.FormatRFC3339Nano()},
      {"attachments", base::JsonValue(base::ToJson(message.Attachments))},
      {"reply_target_id", reply_target},
      {"instruction", "如需回复，请使用 send_message，target_id=" + reply_target + "。"}};
  // The mail reuses the message's ID and creation time. A second arrival of the same message
  // therefore collides with the first mail and makes no duplicate.
  const domain::MailboxMessage mail{.ID = message.ID,
                                    .SourceMessageID = message.ID,
                                    .ConversationID = secretary->Conversation.ID,
                                    .GroupID = message.GroupID,
                                    .Scope = std::string(domain::kMailboxScopeSocialGroup),
                                    .Sender = std::move(sender),
                                    .Content = socialGroupSecretaryContent(message),
                                    .Metadata = std::move(metadata),
                                    .CreatedAt = message.CreatedAt};
  const std::string recipients[] = {secretary->Assistant.ID};
  auto created = deps_.Mailbox->CreateMailboxMessage(ctx, mail, recipients);
  // A mail that already exists counts as success, which makes repeating the call harmless; other
  // store errors reach the caller.
  if (!created && !base::Is(created.error(), store::ErrAlreadyExists)) return created;
  return base::Ok();
}

// Starts the delivery in the background and returns at once, so the caller learns nothing of its
// outcome. A message already in flight for the account is ignored; after its task has ended, the
// same message can be queued again.
void SocialGroups::QueueSocialGroupMessageForSecretary(std::string_view account_user_id, std::string_view group_id,
                                                       std::string_view message_id, const SecretaryDelivery& delivery) {
  if (!delivery.Receive) return;
  const std::string key = deliveryKey(account_user_id, message_id);
  {
    std::lock_guard lock(mu_);
    // insert tests and claims the key in one step under the lock, so two callers with the same
    // message cannot both start a task.
    if (shut_down_ || !deliveries_.insert(key).second) return;
  }
  // The views are copied into strings because the task may run after the caller's text is gone.
  tasks_.Go([this, key, account = std::string(account_user_id), group = std::string(group_id),
             message = std::string(message_id), delivery] {
    // Runs without the lock, as it may last minutes; mu_ is taken afterwards just to free the key,
    // whichever way the delivery returned.
    runDelivery(account, group, message, delivery);
    std::lock_guard lock(mu_);
    deliveries_.erase(key);
  });
}

// Waits until no image of the message is downloading or the time is up, then fetches the group and
// passes both on.
void SocialGroups::runDelivery(const std::string& account_user_id, const std::string& group_id,
                               const std::string& message_id, const SecretaryDelivery& delivery) {
  if (!deps_.Messages) return;
  const base::Time deadline = deps_.Clock->Now().Add(kImageWait);
  base::Duration pause = kFirstPause;
  domain::SocialGroupMessage message;
  while (true) {
    // Read anew in each round, because the attachment states that end the wait change in the
    // store. A message that cannot be read ends the delivery without a hint.
    auto found = deps_.Messages->GetSocialGroupMessage(lifetime_, account_user_id, group_id, message_id);
    if (!found) return;
    message = std::move(*found);
    // Images alone hold the delivery back, since they become part of what the model sees; a file
    // still downloading does not.
    const bool downloading = std::ranges::any_of(message.Attachments, [](const domain::SocialAttachment& a) {
      return a.Kind == "image" && a.Status == domain::kSocialAttachmentDownloading;
    });
    // Past the deadline the loop ends even with an image unfinished, so a stuck download delays
    // the hint but does not prevent it.
    if (!downloading || !(deps_.Clock->Now() < deadline)) break;
    // A wait that reports false ends the delivery at once, which lets Shutdown finish without
    // sitting out the pause.
    if (!deps_.Clock->WaitFor(lifetime_, pause)) return;
    pause = std::min(pause * 2, kLongestPause);
  }
  // Fetched after the wait, so that the secretary's place in the group is judged as it is now and
  // not as it was at queueing.
  auto group = LoadRemoteSocialGroup(lifetime_, group_id);
  // The second test catches a shutdown that came during the fetch; no hint is sent after it.
  if (!group || lifetime_.Done()) return;
  (void)deliverSocialGroupMessageToSecretary(lifetime_, delivery, *group, message);
}

// Decides whether the assistant is hinted, and hints it. Each reason not to is Ok; only a hint
// that failed is an error.
base::Status SocialGroups::deliverSocialGroupMessageToSecretary(const base::Context& ctx,
                                                                const SecretaryDelivery& delivery,
                                                                const SocialGroup& group,
                                                                const domain::SocialGroupMessage& message) {
  auto secretary = FindSecretary(ctx);
  if (!secretary || !deps_.Hint) return base::Ok();
  const std::string& assistant_id = secretary->Assistant.ID;
  if (message.SenderKind == domain::kSenderSecretary && message.SenderID == assistant_id) return base::Ok();
  // The manager is present here: the group came from LoadRemoteSocialGroup, which fails without
  // one.
  auto account = deps_.Manager->AccountStatus(ctx);
  if (!account) return base::Ok();
  // The cloud's decision must allow receiving and name this assistant, and the group must list it
  // under the signed-in account. The last test covers an account that changed or a secretary
  // removed during the wait.
  if (!delivery.Receive || delivery.SecretaryID != assistant_id ||
      group.Secretary(socialAccountUserID(*account), assistant_id) == nullptr) {
    return base::Ok();
  }
  const domain::ConversationTurnSource source{.Kind = std::string(domain::kTurnSourceExternal),
                                              .Channel = std::string(gateway::kChannelSocialGroup),
                                              .ChannelName = group.Name,
                                              .SourceMessageID = message.ID,
                                              .SenderName = message.SenderName,
                                              .SenderAppearance = socialGroupSenderAppearance(group, message),
                                              .ReplyTargetID = "social-group:" + message.GroupID};
  // The hint carries the message's ID and its source, not its text.
  auto hinted = deps_.Hint(ctx, assistant_id, message.ID, hintMode(delivery.DeliveryMode), secretary->Conversation,
                           domain::kInboxSourceSocialGroupMessage, toolapi::kToolPermissionDefault, source);
  if (!hinted) return base::Fail(hinted.error());
  return base::Ok();
}

// Sends a group message in the secretary's name and returns its new ID. Account, group and
// permission to speak are checked before anything is stored, so a refusal there leaves no trace in
// the history.
base::Result<std::string> SocialGroups::SendSocialGroupSecretaryMessage(
    const base::Context& ctx, std::string_view group_id, std::string_view sender_agent_id, std::string_view content,
    std::string_view urgency, const std::vector<domain::MessageRecipient>& recipients) {
  if (!deps_.Messages || !deps_.Manager) return base::Fail(base::Error::New("在线群聊发送能力不可用"));
  auto account = deps_.Manager->AccountStatus(ctx);
  if (!account || !account->LoggedIn) return base::Fail(base::Error::New("请先登录在线账号"));
  const std::string account_user_id = socialAccountUserID(*account);
  auto group = LoadRemoteSocialGroup(ctx, group_id);
  if (!group) return base::Fail(base::Error::New("读取群聊资料失败"));

  // Stays the sender's name when the group lists no entry for this agent under the account.
  std::string sender_name = "我的秘书";
  if (const SocialSecretary* own = group->Secretary(account_user_id, sender_agent_id)) {
    if (!own->AllowSpeaking) return base::Fail(base::Error::New("秘书当前禁止在在线群发言"));
    sender_name = own->DisplayName;
  }
  const base::Time now = deps_.Clock->Now();
  domain::SocialGroupMessage message{.ID = newUUID(),
                                     .AccountUserID = account_user_id,
                                     .GroupID = std::string(group_id),
                                     .SenderKind = std::string(domain::kSenderSecretary),
                                     .SenderID = std::string(sender_agent_id),
                                     .SenderOwnerUserID = account_user_id,
                                     .SenderName = std::move(sender_name),
                                     .Direction = std::string(domain::kMessageIncoming),
                                     .Content = std::string(base::TrimSpace(content)),
                                     .Status = std::string(domain::kMessageSending),
                                     .CreatedAt = now,
                                     .UpdatedAt = now};
  // Stored as sending before the cloud is asked, so the message is in the history whatever the
  // cloud answers. If storing fails, nothing is sent.
  VELMAR_TRY(deps_.Messages->UpsertSocialGroupMessage(ctx, message));

  SecretaryPost post{.ID = message.ID,
                     .Content = message.Content,
                     .SenderType = std::string(domain::kSenderSecretary),
                     .SecretaryID = std::string(sender_agent_id),
                     .Urgency = std::string(urgency)};
  for (const domain::MessageRecipient& r : recipients) {
    post.Recipients.push_back(
        {.Kind = r.Kind, .UserID = r.UserID, .OwnerUserID = r.OwnerUserID, .SecretaryID = r.SecretaryID});
  }
  auto answer = deps_.Manager->DoSocialRequest(ctx, "POST", socialGroupCloudPath(group_id, "/messages"),
                                               base::EncodeJson(base::ToJson(post)));
  // A refusal by the cloud and a failed request end alike: the message stays, marked failed. The
  // update uses the background context because ctx may itself be cancelled, which would leave the
  // message on sending.
  if (!answer || !is2xx(answer->Status)) {
    (void)deps_.Messages->UpdateSocialGroupMessageStatus(base::Context::Background(), message.ID,
                                                         domain::kMessageFailed);
    return base::Fail(base::Error::New("在线群消息发送失败"));
  }
  (void)deps_.Messages->UpdateSocialGroupMessageStatus(ctx, message.ID, domain::kMessageDelivered);
  // The ID is returned even if the delivered mark could not be stored: the cloud has the message,
  // and an error here would invite sending it twice.
  return message.ID;
}

}  // namespace velmar::social
