/*
 * Fetches attachment bytes from the cloud into the local cache, writes the outcome to the store
 * and announces it through the event broker. PrepareIncoming and ResumeDownloads both hand their
 * images to QueueDownload, which starts a background task that repeats Download with growing
 * pauses until it succeeds, the record expires or the lifetime context is cancelled. A direct call
 * of Download makes a single try on the caller's context. The set of running keys and the shutdown
 * flag share one mutex, which is not held during network or store work.
 */
#include "internal/api/social/attachment_transfer.h"

#include <array>

#include "internal/api/social/event_broker.h"
#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/httpclient/line_reader.h"
#include "internal/socialattachment/cache.h"
#include "internal/store/social_attachment_store.h"

namespace velmar::social {

namespace {

using namespace std::chrono_literals;

// The pause before each automatic attempt; the last one repeats.
constexpr std::array<base::Duration, 7> kRetryDelays = {0s, 2s, 4s, 8s, 16s, 30s, 60s};

const base::Error ErrNoAttachmentStore = base::Error::New("本机附件存储不可用", base::ErrorKind::kUnavailable);

struct UpdateData {
  std::string AttachmentID;
};
constexpr auto JsonFields(std::type_identity<UpdateData>) {
  return std::tuple{base::JsonField("attachment_id", &UpdateData::AttachmentID)};
}
struct UpdateEvent {
  std::string Type;
  UpdateData Data;
};
constexpr auto JsonFields(std::type_identity<UpdateEvent>) {
  return std::tuple{base::JsonField("type", &UpdateEvent::Type), base::JsonField("data", &UpdateEvent::Data)};
}

// The account is part of the key, so the same attachment ID under two accounts gives two
// downloads: "u-1:img-1" and "u-2:img-1".
std::string downloadKey(const domain::SocialAttachment& record) { return record.AccountUserID + ":" + record.ID; }

}  // namespace

SocialAttachmentTransfer::SocialAttachmentTransfer(SocialAttachmentTransferDeps deps) : deps_(std::move(deps)) {
  if (deps_.Clock == nullptr) deps_.Clock = &base::SystemClock();
  std::tie(lifetime_, cancel_) = base::WithCancel(base::Context::Background());
}

// The tasks use this object's members, so they must be joined before the members are destroyed.
SocialAttachmentTransfer::~SocialAttachmentTransfer() { Shutdown(); }

void SocialAttachmentTransfer::Shutdown() {
  {
    // The lock ends before the wait: each task takes mu_ to erase its key, and waiting with it
    // held would deadlock. The flag is set before the cancel, so a later queueing is turned away.
    std::lock_guard lock(mu_);
    shut_down_ = true;
  }
  cancel_();
  tasks_.Wait();
}

// A task pausing between tries counts too. Its key goes last, after the final status write and
// event, so zero means those are done.
size_t SocialAttachmentTransfer::DownloadsInFlight() const {
  std::lock_guard lock(mu_);
  return downloads_.size();
}

base::Result<domain::SocialAttachment> SocialAttachmentTransfer::Download(const base::Context& ctx,
                                                                          const domain::SocialAttachment& record) {
  if (deps_.Store == nullptr) return base::Fail(ErrNoAttachmentStore);
  std::optional<base::Result<socialattachment::CachedFile>> cached;
  const base::Status downloaded =
      deps_.Manager->DownloadSocialAttachment(ctx, record.ID, [&](httpclient::Reader& body) -> base::Status {
        // Lets the cache pull the body piece by piece instead of holding the whole file in memory.
        // It refers to body and so must not outlive this callback.
        const socialattachment::ByteSource source = [&body](std::span<char> into) {
          return body.Read(into.data(), into.size());
        };
        cached = deps_.Cache->SaveExpected(ctx, source, record.SizeBytes, record.SHA256);
        if (!*cached) return base::Fail(cached->error());
        return base::Ok();
      });
  // The cache's own error comes first, so a hash or size mismatch reaches the caller whatever the
  // manager makes of the callback's failure. The last check covers a manager success during which
  // the callback never ran.
  if (cached && !*cached) return base::Fail(cached->error());
  if (!downloaded) return base::Fail(downloaded.error());
  if (!cached) return base::Fail(ErrNoAttachmentStore);

  domain::SocialAttachment updated = record;
  updated.LocalPath = (*cached)->Path;
  // The bytes decide the size: a record the cloud sent without one still serves them whole.
  updated.SizeBytes = (*cached)->SizeBytes;
  updated.Status = std::string(domain::kSocialAttachmentAvailable);
  updated.UpdatedAt = deps_.Clock->Now();
  // The blob is already in the cache, so a cancellation arriving now must not keep the record from
  // pointing to it. If the write fails, no event is published.
  VELMAR_TRY(deps_.Store->UpsertSocialAttachments(base::WithoutCancel(ctx), std::span(&updated, 1)));
  publishUpdate(updated.ID);
  return updated;
}

base::Result<std::vector<domain::SocialAttachment>> SocialAttachmentTransfer::PrepareIncoming(
    const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
    std::string_view target_id, std::string_view message_id, std::vector<domain::SocialAttachment> attachments) {
  if (deps_.Store == nullptr || attachments.empty()) return std::vector<domain::SocialAttachment>{};
  const base::Time now = deps_.Clock->Now();
  for (domain::SocialAttachment& attachment : attachments) {
    attachment.AccountUserID = std::string(account_user_id);
    attachment.MessageID = std::string(message_id);
    attachment.MessageKind = std::string(message_kind);
    attachment.TargetID = std::string(target_id);
    // Replaces whatever status the cloud sent, because "available" here means that the bytes are
    // local.
    attachment.Status = std::string(attachment.Kind == "image" ? domain::kSocialAttachmentDownloading
                                                               : domain::kSocialAttachmentRemote);
    attachment.UpdatedAt = now;
  }
  VELMAR_TRY(deps_.Store->UpsertSocialAttachments(ctx, attachments));
  std::vector<domain::SocialAttachment> stored;
  for (const domain::SocialAttachment& attachment : attachments) {
    // Reads the record back because the store may have kept an earlier "available". Deciding on
    // the stored status is what stops a repeated message from fetching its image again.
    VELMAR_ASSIGN_OR_RETURN(domain::SocialAttachment record,
                            deps_.Store->GetSocialAttachment(ctx, account_user_id, attachment.ID));
    if (record.Kind == "image" && record.Status != domain::kSocialAttachmentAvailable) QueueDownload(record);
    stored.push_back(std::move(record));
  }
  return stored;
}

base::Result<std::vector<domain::SocialAttachment>> SocialAttachmentTransfer::Bind(
    const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
    std::string_view target_id, std::string_view message_id, std::span<const std::string> attachment_ids) {
  // Comes before the store check, so a message without attachments succeeds even when there is no
  // store.
  if (attachment_ids.empty()) return std::vector<domain::SocialAttachment>{};
  if (deps_.Store == nullptr) return base::Fail(ErrNoAttachmentStore);
  return deps_.Store->BindSocialAttachments(ctx, account_user_id, message_kind, target_id, message_id, attachment_ids);
}

void SocialAttachmentTransfer::QueueDownload(const domain::SocialAttachment& record) {
  {
    std::lock_guard lock(mu_);
    // Checking the flag and claiming the key happen under one lock, so of two simultaneous calls
    // for the same record only one starts a task.
    if (shut_down_ || !downloads_.insert(downloadKey(record)).second) return;
  }
  tasks_.Go([this, record] {
    runAutomaticDownload(lifetime_, record);
    std::lock_guard lock(mu_);
    downloads_.erase(downloadKey(record));
  });
}

void SocialAttachmentTransfer::ResumeDownloads() {
  if (deps_.Store == nullptr) return;
  auto pending = deps_.Store->ListPendingSocialAttachments(lifetime_, deps_.Clock->Now());
  if (!pending) return;
  for (const domain::SocialAttachment& record : *pending) QueueDownload(record);
}

void SocialAttachmentTransfer::runAutomaticDownload(const base::Context& ctx, const domain::SocialAttachment& record) {
  for (size_t attempt = 0;; ++attempt) {
    // Expiry is tested before the pause, not after it, so a try whose pause crosses the expiry is
    // still made. Only the next round then marks the record "failed".
    if (!(deps_.Clock->Now() < record.ExpiresAt)) {
      if (deps_.Store != nullptr) {
        (void)deps_.Store->UpdateSocialAttachmentStatus(base::Context::Background(), record.AccountUserID, record.ID,
                                                        domain::kSocialAttachmentFailed);
      }
      publishUpdate(record.ID);
      return;
    }
    // Attempt 0 waits 0 s, attempt 5 waits 30 s, and attempt 6 and later stay on the last entry,
    // 60 s.
    const base::Duration delay = kRetryDelays[std::min(attempt, kRetryDelays.size() - 1)];
    if (delay > base::Duration::zero() && !deps_.Clock->WaitFor(ctx, delay)) return;
    // The first attempt skips WaitFor, so this check is what stops it after a shutdown.
    if (ctx.Done()) return;
    if (Download(ctx, record)) return;
    // A download cut off by shutdown must leave here, before the expiry test above could mark its
    // record "failed".
    if (ctx.Done()) return;
  }
}

void SocialAttachmentTransfer::publishUpdate(const std::string& attachment_id) {
  const UpdateEvent event{.Type = "social_attachment.updated", .Data = {.AttachmentID = attachment_id}};
  deps_.Events->Publish(base::EncodeJson(base::ToJson(event)));
}

}  // namespace velmar::social
