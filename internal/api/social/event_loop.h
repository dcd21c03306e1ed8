// SocialEventLoop: keeps the node in step with the signed-in account's social activity. One task
// holds the cloud's event stream open (cloudnode::Manager::StreamSocialEvents) and handles each
// event in the stream's order:
//
// - "friend_message.incoming": the friend message is stored ("incoming", "delivered", created at
//   the event's time or the arrival) with its attachments, then acknowledged
//   (POST /v1/friend-messages/{id}/ack).
// - "friend_message.delivered": the outgoing message of that ID becomes "delivered" (an unknown ID
//   changes nothing).
// - "social_group.message_incoming": the group message is stored ("outgoing" only when the
//   account's own human wrote it) with its attachments, filed for the secretary
//   (social_groups.h), acknowledged (POST /v1/social-group-messages/{id}/ack) and queued for the
//   secretary's hint.
// - "social_group.updated": when this company's secretary is in the group, it gets the roster.
// - any other type: only passed on.
// Every event that was handled (not dropped, no error) is then published unchanged to the local
// stream (event_broker.h). A message event without "id" (or sender, or group) is dropped: not
// stored, acknowledged or published. An acknowledgement counts only when answered 204 or 404.
//
// When a connection ends the loop waits 1 s if no account is signed in, else 3 s (a failed
// handler, an acknowledgement refused, a stream that simply ended), and opens the next one. The
// waits are fixed.
//
// Lifecycle: Start starts the task once; Shutdown cancels it (the stream, a wait, a cloud call)
// and joins it. The program calls Shutdown after the HTTP server closed and before the store
// closes.
// Errors: HandleRemoteFriendEvent returns "本机消息存储不可用" / "本机群聊消息存储不可用" without the
// store's views, the store's, attachments' and mailbox's errors, and ErrCloudUnavailable for an
// acknowledgement that did not count.
// Thread-safety: Start and Shutdown may be called from any thread; events are handled on the
// loop's task only.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode
namespace velmar::store {
class FriendMessageStore;
class SocialGroupMessageStore;
}  // namespace velmar::store

namespace velmar::social {

class SocialAttachmentTransfer;
class SocialEventBroker;
class SocialGroups;

struct SocialEventLoopDeps {
  std::shared_ptr<cloudnode::Manager> Manager;                 // required
  std::shared_ptr<store::FriendMessageStore> Friends;          // null: friend events fail
  std::shared_ptr<store::SocialGroupMessageStore> Groups;      // null: group message events fail
  std::shared_ptr<SocialAttachmentTransfer> Attachments;       // null: attachments are not kept
  std::shared_ptr<SocialGroups> Secretary;                     // required
  std::shared_ptr<SocialEventBroker> Events;                   // required
  const base::Clock* Clock = nullptr;                          // null: base::SystemClock()
};

class SocialEventLoop {
 public:
  explicit SocialEventLoop(SocialEventLoopDeps deps);
  ~SocialEventLoop();  // Shutdown
  SocialEventLoop(const SocialEventLoop&) = delete;
  SocialEventLoop& operator=(const SocialEventLoop&) = delete;

  // The first call starts the task; later calls (and calls after Shutdown) do nothing.
  void Start();
  // Idempotent.
  void Shutdown();

  // One event of the stream, the exact bytes of its "data:" line.
  base::Status HandleRemoteFriendEvent(std::string_view payload);

 private:
  void run();

  SocialEventLoopDeps deps_;
  base::Context lifetime_;
  base::CancelFunc cancel_;
  std::mutex mu_;  // guards started_ and task_
  bool started_ = false;
  std::jthread task_;
};

}  // namespace velmar::social
