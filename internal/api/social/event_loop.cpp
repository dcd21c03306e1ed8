/*
 * Turns each payload of the cloud's stream into local writes, secretary work and an
 * acknowledgement, then passes it on. Decoding takes two steps: the envelope gives the type, and
 * the type decides which struct the data is read into. The returned status steers the rest: an
 * error leaves the handler before the event is published, and run() opens a new stream after a
 * pause. Start, Shutdown and the task share the lifetime context, whose cancellation is what lets
 * the join finish.
 */
#include "internal/api/social/event_loop.h"

#include "internal/api/social/attachment_transfer.h"
#include "internal/api/social/event_broker.h"
#include "internal/api/social/social_groups.h"
#include "internal/base/json.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpclient/url.h"
#include "internal/store/social_message_store.h"

namespace velmar::social {

namespace {

using namespace std::chrono_literals;

// Used only when the stream ended because the credential file was not found; every other ending
// takes the longer pause.
constexpr base::Duration kSignedOutPause = 1s;
constexpr base::Duration kReconnectPause = 3s;

const base::Error ErrNoFriendStore = base::Error::New("本机消息存储不可用", base::ErrorKind::kUnavailable);
const base::Error ErrNoGroupStore = base::Error::New("本机群聊消息存储不可用", base::ErrorKind::kUnavailable);

// Data stays undecoded here because its shape depends on Type.
struct CloudEvent {
  std::string Type;
  base::AnyJson Data;
};
constexpr auto JsonFields(std::type_identity<CloudEvent>) {
  return std::tuple{base::JsonField("type", &CloudEvent::Type), base::JsonField("data", &CloudEvent::Data)};
}

struct FriendSender {
  std::string UserID;
};
constexpr auto JsonFields(std::type_identity<FriendSender>) {
  return std::tuple{base::JsonField("user_id", &FriendSender::UserID)};
}
// The friend is known only through Sender.UserID, which becomes the stored message's FriendUserID.
// A zero CreatedAt is replaced by the arrival time.
struct FriendIncoming {
  std::string ID;
  std::string Content;
  std::vector<domain::SocialAttachment> Attachments;
  FriendSender Sender;
  base::Time CreatedAt;
};
constexpr auto JsonFields(std::type_identity<FriendIncoming>) {
  using base::JsonField;
  using F = FriendIncoming;
  return std::tuple{JsonField("id", &F::ID), JsonField("content", &F::Content),
                    JsonField("attachments", &F::Attachments), JsonField("sender", &F::Sender),
                    JsonField("created_at", &F::CreatedAt)};
}

struct MessageID {
  std::string ID;
};
constexpr auto JsonFields(std::type_identity<MessageID>) { return std::tuple{base::JsonField("id", &MessageID::ID)}; }

// Kind decides which ID names the sender: SecretaryID for a secretary, UserID for any other kind.
struct GroupSender {
  std::string Kind;
  std::string UserID;
  std::string SecretaryID;
  std::string OwnerUserID;
  std::string DisplayName;
};
constexpr auto JsonFields(std::type_identity<GroupSender>) {
  using base::JsonField;
  using S = GroupSender;
  return std::tuple{JsonField("kind", &S::Kind), JsonField("user_id", &S::UserID),
                    JsonField("secretary_id", &S::SecretaryID), JsonField("owner_user_id", &S::OwnerUserID),
                    JsonField("display_name", &S::DisplayName)};
}
struct GroupIncoming {
  std::string ID;
  std::string GroupID;
  std::string GroupName;
  std::string Content;
  std::vector<domain::SocialAttachment> Attachments;
  SecretaryDelivery Delivery;
  base::Time CreatedAt;
  GroupSender Sender;
};
constexpr auto JsonFields(std::type_identity<GroupIncoming>) {
  using base::JsonField;
  using G = GroupIncoming;
  return std::tuple{JsonField("id", &G::ID),
                    JsonField("group_id", &G::GroupID),
                    JsonField("group_name", &G::GroupName),
                    JsonField("content", &G::Content),
                    JsonField("attachments", &G::Attachments),
                    JsonField("secretary_delivery", &G::Delivery),
                    JsonField("created_at", &G::CreatedAt),
                    JsonField("sender", &G::Sender)};
}

struct GroupUpdated {
  std::string GroupID;
};
constexpr auto JsonFields(std::type_identity<GroupUpdated>) {
  return std::tuple{base::JsonField("group_id", &GroupUpdated::GroupID)};
}

// The event's "data" as T; nothing when it does not decode.
template <class T>
std::optional<T> decodeData(const base::AnyJson& data) {
  // A successful decode does not prove that an ID was present, so callers also test the IDs they
  // need for being empty.
  T out;
  if (!base::FromJson(data, out)) return std::nullopt;
  return out;
}

// An acknowledgement counts when the cloud took it (204) or no longer knows the message (404).
base::Status acknowledge(cloudnode::Manager& manager, const base::Context& ctx, const std::string& path) {
  // Accepting 404 matters: otherwise a message the cloud has forgotten would fail the handler
  // although nothing is left to acknowledge. No answer and any other status, such as 500, give the
  // same error.
  auto answer = manager.DoSocialRequest(ctx, "POST", path, "");
  if (!answer || (answer->Status != 204 && answer->Status != 404)) return base::Fail(cloudnode::ErrCloudUnavailable);
  return base::Ok();
}

}  // namespace

SocialEventLoop::SocialEventLoop(SocialEventLoopDeps deps) : deps_(std::move(deps)) {
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
  // Derived from the background context, so the loop's lifetime ends through cancel_ and not with
  // some caller's request.
  std::tie(lifetime_, cancel_) = base::WithCancel(base::Context::Background());
}

// The task uses this object's members, so it has to be joined before they are destroyed.
SocialEventLoop::~SocialEventLoop() { Shutdown(); }

void SocialEventLoop::Start() {
  std::lock_guard lock(mu_);
  if (started_) return;
  started_ = true;
  task_ = std::jthread([this] { run(); });
}

void SocialEventLoop::Shutdown() {
  // The thread is moved out under the lock and joined after the lock is released, so a concurrent
  // Start or Shutdown does not wait on mu_ for the task to end. A repeated call finds an empty
  // thread and skips the join.
  std::jthread task;
  {
    std::lock_guard lock(mu_);
    // Set even when Start was never called, which is what makes a later Start do nothing.
    started_ = true;
    task = std::move(task_);
  }
  // Must come before the join, because run() goes on reconnecting until the lifetime is cancelled.
  cancel_();
  if (task.joinable()) task.join();
}

void SocialEventLoop::run() {
  while (!lifetime_.Done()) {
    const base::Status ended = deps_.Manager->StreamSocialEvents(
        lifetime_, [this](std::string_view payload) { return HandleRemoteFriendEvent(payload); });
    // A stream that ended without an error does not count as signed out, so it gets the 3 s pause.
    const bool signed_out = !ended && base::Is(ended.error(), cloudnode::ErrCredentialFileNotFound);
    // A wait cut short by cancellation leaves the loop at once instead of opening another stream.
    if (!deps_.Clock->WaitFor(lifetime_, signed_out ? kSignedOutPause : kReconnectPause)) return;
  }
}

base::Status SocialEventLoop::HandleRemoteFriendEvent(std::string_view payload) {
  auto json = base::ParseAnyJson(payload);
  CloudEvent event;
  // A payload that is not a JSON object, or whose envelope does not decode, is dropped with Ok. It
  // is not reported as a handler failure and is not published either.
  if (!json || !json->is_object() || !base::FromJson(*json, event)) return base::Ok();
  // Asked again for each event, so a message is stored under the account signed in when it is
  // handled. Failing to read the status is an error, while being signed out just drops the event.
  auto account = deps_.Manager->AccountStatus(lifetime_);
  if (!account) return base::Fail(account.error());
  if (!account->LoggedIn) return base::Ok();
  const std::string account_user_id = socialAccountUserID(*account);
  // Store writes finish even while the loop is being stopped; cloud calls end with it.
  const base::Context& writes = base::Context::Background();
  const base::Context& calls = lifetime_;

  if (event.Type == "friend_message.incoming") {
    if (!deps_.Friends) return base::Fail(ErrNoFriendStore);
    auto data = decodeData<FriendIncoming>(event.Data);
    if (!data || data->ID.empty() || data->Sender.UserID.empty()) return base::Ok();
    // Read once, so a message without its own time gets identical CreatedAt and UpdatedAt values.
    const base::Time arrival = deps_.Clock->Now();
    domain::FriendMessage message{.ID = data->ID,
                                  .AccountUserID = account_user_id,
                                  .FriendUserID = data->Sender.UserID,
                                  .Direction = std::string(domain::kMessageIncoming),
                                  .Content = data->Content,
                                  .Status = std::string(domain::kMessageDelivered),
                                  .CreatedAt = data->CreatedAt.IsZero() ? arrival : data->CreatedAt,
                                  .UpdatedAt = arrival};
    // Runs before the store write because the prepared attachments are part of the stored message.
    // An error here returns with the message neither stored nor acknowledged. The list is moved
    // out of data and must not be read afterwards.
    if (deps_.Attachments) {
      VELMAR_ASSIGN_OR_RETURN(message.Attachments,
                              deps_.Attachments->PrepareIncoming(writes, account_user_id, domain::kAttachmentKindFriend,
                                                                 message.FriendUserID, message.ID,
                                                                 std::move(data->Attachments)));
    }
    // Storing comes before acknowledging: in the reverse order a failed write could lose a message
    // the cloud already counts as delivered.
    VELMAR_TRY(deps_.Friends->UpsertFriendMessage(writes, message));
    // The ID comes from the event, so it is escaped to stay a single path segment. If this call
    // fails, the message is already stored but the event is not published.
    VELMAR_TRY(acknowledge(*deps_.Manager, calls, "/v1/friend-messages/" + httpclient::PathSegmentEscape(message.ID) + "/ack"));
  } else if (event.Type == "friend_message.delivered") {
    if (!deps_.Friends) return base::Fail(ErrNoFriendStore);
    auto data = decodeData<MessageID>(event.Data);
    if (data && !data->ID.empty()) {
      (void)deps_.Friends->UpdateFriendMessageStatus(writes, data->ID, domain::kMessageDelivered);
    }
  } else if (event.Type == "social_group.message_incoming") {
    if (!deps_.Groups) return base::Fail(ErrNoGroupStore);
    auto data = decodeData<GroupIncoming>(event.Data);
    if (!data || data->ID.empty() || data->GroupID.empty()) return base::Ok();
    const base::Time arrival = deps_.Clock->Now();
    const GroupSender& sender = data->Sender;
    // Both conditions are needed. For account u1, human u1 gives "outgoing"; human u2 gives
    // "incoming", and so does u1's own secretary, whose kind is not human.
    const bool own_human = sender.Kind == domain::kSenderHuman && sender.UserID == account_user_id;
    domain::SocialGroupMessage message{
        .ID = data->ID,
        .AccountUserID = account_user_id,
        .GroupID = data->GroupID,
        .SenderKind = sender.Kind,
        .SenderID = sender.Kind == domain::kSenderSecretary ? sender.SecretaryID : sender.UserID,
        .SenderOwnerUserID = sender.OwnerUserID,
        .SenderName = sender.DisplayName,
        .Direction = std::string(own_human ? domain::kMessageOutgoing : domain::kMessageIncoming),
        .Content = data->Content,
        .Status = std::string(domain::kMessageDelivered),
        .CreatedAt = data->CreatedAt.IsZero() ? arrival : data->CreatedAt,
        .UpdatedAt = arrival};
    if (deps_.Attachments) {
      VELMAR_ASSIGN_OR_RETURN(message.Attachments,
                              deps_.Attachments->PrepareIncoming(writes, account_user_id, domain::kAttachmentKindGroup,
                                                                 message.GroupID, message.ID,
                                                                 std::move(data->Attachments)));
    }
    VELMAR_TRY(deps_.Groups->UpsertSocialGroupMessage(writes, message));
    // Filed before the acknowledgement for the same reason as the store write: an error here
    // leaves the message unacknowledged.
    VELMAR_TRY(deps_.Secretary->PersistIncomingSocialGroupMailbox(writes, data->GroupName, message, data->Delivery));
    VELMAR_TRY(acknowledge(*deps_.Manager, calls, "/v1/social-group-messages/" + httpclient::PathSegmentEscape(message.ID) + "/ack"));
    // Comes last, so a refused acknowledgement returns before any hint is queued for that
    // delivery.
    deps_.Secretary->QueueSocialGroupMessageForSecretary(account_user_id, message.GroupID, message.ID, data->Delivery);
  } else if (event.Type == "social_group.updated") {
    auto data = decodeData<GroupUpdated>(event.Data);
    if (data && !data->GroupID.empty()) {
      // The group comes from the cloud and so uses the context that Shutdown cancels; the
      // secretary lookup uses the one that outlives it.
      auto group = deps_.Secretary->LoadRemoteSocialGroup(calls, data->GroupID);
      auto secretary = deps_.Secretary->FindSecretary(writes);
      // If either lookup failed or the secretary is not a member, the roster is skipped without an
      // error and the event is still published.
      if (group && secretary && group->Secretary(account_user_id, secretary->Assistant.ID) != nullptr) {
        (void)deps_.Secretary->EnqueueSocialGroupMembers(writes, *secretary, *group);
      }
    }
  }
  // Unknown types arrive here directly. The original bytes are sent, so fields that the structs
  // above do not decode still reach the browser.
  deps_.Events->Publish(std::string(payload));
  return base::Ok();
}

}  // namespace velmar::social
