// SocialGroups: the company's executive assistant as its secretary in online groups.
//
// - The roster: when the assistant joins a group (the secretary endpoint) or a group it is in
//   changes, it gets the member list as a system entry of its inbox (source
//   "social_group_members"), which waits for its next run.
// - Incoming messages: each one that the cloud's delivery addresses to the assistant is filed as a
//   mailbox message of scope "social_group" in the company conversation, with the reply target
//   "social-group:<group ID>"; when the delivery says "receive", a task of its own (one per account
//   and message) waits while an image of the message is still downloading (pauses of 300 ms
//   doubling to 3 s, at most 120 s), then gives the assistant a mailbox hint through the gateway in
//   the cloud's delivery mode ("steer", "silent", else "queued").
// - Posting: the gateway's online group sender, used by send_message for "social-group:<ID>",
//   stores the assistant's post and hands it to the cloud as the secretary.
// - Downloaded files: when the chairman opens a file posted in a group the secretary is in, the
//   assistant's inbox gets a system entry with the file's local path (source
//   "social_group_message"), which waits for its next run.
//
// Group messages come from other companies' people and agents, so the turns their hints start run
// with the tool permission mode "default": a tool that asks waits for the chairman's approval.
//
// Lifecycle: Shutdown cancels the delivery tasks and joins them (a delivery cut short is not
// resumed; its mailbox entry stays). The program calls it after the HTTP server closed and before
// the store closes.
// Errors: the texts named at each operation; the store's errors unchanged.
// Thread-safety: every method may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/social/social_group.h"
#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/wait_group.h"
#include "internal/domain/mailbox.h"
#include "internal/domain/social_attachment.h"
#include "internal/domain/social_message.h"
#include "internal/domain/turn.h"

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode
namespace velmar::store {
class AgentInboxStore;
class MailboxStore;
class SocialGroupMessageStore;
}  // namespace velmar::store

namespace velmar::social {

// The gateway's mailbox hint (gateway::Service::QueueMailboxMessage): (agent, mailbox message ID,
// urgency, conversation, inbox source, tool permission mode, turn source) → the run started.
using MailboxHinter = std::function<base::Result<std::string>(
    const base::Context& ctx, std::string_view agent_id, std::string_view mailbox_message_id, std::string_view urgency,
    const domain::Conversation& conversation, std::string_view inbox_source, std::string_view tool_permission_mode,
    const domain::ConversationTurnSource& source)>;

struct SocialGroupsDeps {
  std::shared_ptr<cloudnode::Manager> Manager;                // null: posting fails
  std::shared_ptr<store::SocialGroupMessageStore> Messages;   // null: posting and delivering fail
  std::shared_ptr<store::MailboxStore> Mailbox;               // null: nothing is filed
  std::shared_ptr<store::AgentInboxStore> Inbox;              // null: no roster
  SecretaryFinder FindSecretary;                              // null: there is no assistant
  MailboxHinter Hint;                                         // null: no hint
  const base::Clock* Clock = nullptr;                         // null: base::SystemClock()
};

class SocialGroups {
 public:
  explicit SocialGroups(SocialGroupsDeps deps);
  ~SocialGroups();  // Shutdown
  SocialGroups(const SocialGroups&) = delete;
  SocialGroups& operator=(const SocialGroups&) = delete;

  // GET of the group; ErrCloudUnavailable for a failed call or a status outside 2xx, "群聊资料无效"
  // for an answer without a group.
  base::Result<SocialGroup> LoadRemoteSocialGroup(const base::Context& ctx, std::string_view group_id);
  // The roster entry for the assistant; the store's error.
  base::Status EnqueueSocialGroupMembers(const base::Context& ctx, const CompanySecretary& secretary,
                                         const SocialGroup& group);
  // Files the mailbox entry of a stored incoming message when the delivery names the assistant and
  // the message is not the assistant's own; an entry filed before counts as done. Only a failed
  // mailbox write is returned.
  base::Status PersistIncomingSocialGroupMailbox(const base::Context& ctx, std::string_view group_name,
                                                 const domain::SocialGroupMessage& message,
                                                 const SecretaryDelivery& delivery);
  // The inbox entry telling the assistant that the chairman downloaded the group file attachment
  // (a record of message kind "group", kind "file", with its local path). Nothing for another
  // record, when there is no assistant or account, when the group cannot be read or the secretary
  // is not in it; the inbox's error is ignored.
  void EnqueueDownloadedSocialAttachmentForSecretary(const base::Context& ctx,
                                                     const domain::SocialAttachment& attachment);
  // Starts the delivery task when the delivery says "receive" and none runs for the message.
  void QueueSocialGroupMessageForSecretary(std::string_view account_user_id, std::string_view group_id,
                                           std::string_view message_id, const SecretaryDelivery& delivery);
  // The gateway's online group sender: the new message's ID, or "在线群聊发送能力不可用",
  // "请先登录在线账号", "读取群聊资料失败", "秘书当前禁止在在线群发言", "在线群消息发送失败", the store's error.
  base::Result<std::string> SendSocialGroupSecretaryMessage(const base::Context& ctx, std::string_view group_id,
                                                            std::string_view sender_agent_id, std::string_view content,
                                                            std::string_view urgency,
                                                            const std::vector<domain::MessageRecipient>& recipients);

  // Idempotent; afterwards no delivery starts.
  void Shutdown();
  size_t DeliveriesInFlight() const;

  const std::shared_ptr<cloudnode::Manager>& Manager() const { return deps_.Manager; }
  store::SocialGroupMessageStore* Messages() const { return deps_.Messages.get(); }
  base::Result<CompanySecretary> FindSecretary(const base::Context& ctx) const;
  const base::Clock& Clock() const { return *deps_.Clock; }

 private:
  void runDelivery(const std::string& account_user_id, const std::string& group_id, const std::string& message_id,
                   const SecretaryDelivery& delivery);
  base::Status deliverSocialGroupMessageToSecretary(const base::Context& ctx, const SecretaryDelivery& delivery,
                                                    const SocialGroup& group, const domain::SocialGroupMessage& message);

  SocialGroupsDeps deps_;
  base::Context lifetime_;
  base::CancelFunc cancel_;
  mutable std::mutex mu_;  // guards deliveries_ and shut_down_
  std::set<std::string> deliveries_;  // account user ID ":" message ID
  bool shut_down_ = false;
  base::WaitGroup tasks_;
};

}  // namespace velmar::social
