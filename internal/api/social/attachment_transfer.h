// SocialAttachmentTransfer: brings the bytes of online attachments into the local cache and keeps
// their records in step: a download when the chairman opens an attachment that is not local yet,
// and automatic downloads of the images that arrive with messages, tried again until they expire.
//
// One download streams the cloud's answer straight into the cache (checked against the record's
// size and hash), then marks the record "available" with the blob's path and the stored size, and
// publishes {"type":"social_attachment.updated","data":{"attachment_id":ID}} to the local event
// stream.
//
// An automatic download tries at once, then after 2, 4, 8, 16, 30 and 60 s and every 60 s after
// that; when the record's expiry time has come before a try, the record becomes "failed" and the
// same update is published. At most one automatic download runs per account and attachment: a
// second queueing while one runs is dropped. ResumeDownloads queues every pending image of every
// account (the next start goes on where a stopped program left off).
//
// Lifecycle: Shutdown cancels the automatic downloads and joins them; the program calls it after
// the HTTP server has closed and before the store closes. A download cut short by it leaves its
// record as it was, for the next start.
// Errors: "本机附件存储不可用" without a store; the cache's and the manager's errors unchanged.
// Thread-safety: every method may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/wait_group.h"
#include "internal/domain/social_attachment.h"

namespace velmar::cloudnode {
class Manager;
}  // namespace velmar::cloudnode
namespace velmar::socialattachment {
class Cache;
}  // namespace velmar::socialattachment
namespace velmar::store {
class SocialAttachmentStore;
}  // namespace velmar::store

namespace velmar::social {

class SocialEventBroker;

struct SocialAttachmentTransferDeps {
  std::shared_ptr<cloudnode::Manager> Manager;               // required
  std::shared_ptr<const socialattachment::Cache> Cache;      // required
  store::SocialAttachmentStore* Store = nullptr;             // null: every download fails
  std::shared_ptr<SocialEventBroker> Events;                 // required
  const base::Clock* Clock = nullptr;                        // null: base::SystemClock()
};

class SocialAttachmentTransfer {
 public:
  explicit SocialAttachmentTransfer(SocialAttachmentTransferDeps deps);
  ~SocialAttachmentTransfer();  // Shutdown
  SocialAttachmentTransfer(const SocialAttachmentTransfer&) = delete;
  SocialAttachmentTransfer& operator=(const SocialAttachmentTransfer&) = delete;

  // One download of the record's bytes; the updated record.
  base::Result<domain::SocialAttachment> Download(const base::Context& ctx, const domain::SocialAttachment& record);
  // Records the attachments of an incoming message ("friend": the target is the sender; "group":
  // the group) in one store call, an image "downloading" and any other file "remote" (a record
  // already "available" stays so), and queues the images that are not local. The records as stored,
  // in the given order; no attachments give an empty list.
  base::Result<std::vector<domain::SocialAttachment>> PrepareIncoming(
      const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
      std::string_view target_id, std::string_view message_id, std::vector<domain::SocialAttachment> attachments);
  // Binds uploaded attachments to an outgoing message: the store's binding and its refusals (which
  // callers answer with 400); no IDs give an empty list.
  base::Result<std::vector<domain::SocialAttachment>> Bind(const base::Context& ctx, std::string_view account_user_id,
                                                           std::string_view message_kind, std::string_view target_id,
                                                           std::string_view message_id,
                                                           std::span<const std::string> attachment_ids);
  // Starts the automatic download of the record unless one runs for it (or Shutdown came).
  void QueueDownload(const domain::SocialAttachment& record);
  // Queues every pending image of the store; a store error queues nothing.
  void ResumeDownloads();
  // Idempotent; afterwards nothing is queued any more.
  void Shutdown();

  // The automatic downloads in flight.
  size_t DownloadsInFlight() const;

  const socialattachment::Cache& Cache() const { return *deps_.Cache; }
  store::SocialAttachmentStore* Store() const { return deps_.Store; }
  const base::Clock& Clock() const { return *deps_.Clock; }

 private:
  void runAutomaticDownload(const base::Context& ctx, const domain::SocialAttachment& record);
  void publishUpdate(const std::string& attachment_id);

  SocialAttachmentTransferDeps deps_;
  base::Context lifetime_;
  base::CancelFunc cancel_;
  mutable std::mutex mu_;  // guards downloads_ and shut_down_
  std::set<std::string> downloads_;  // account user ID ":" attachment ID
  bool shut_down_ = false;
  base::WaitGroup tasks_;
};

}  // namespace velmar::social
