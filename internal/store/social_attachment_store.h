// The store view of social attachments (social_attachments.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/social_attachment.h"

namespace velmar::store {

// One record per attachment and signed-in account. Every read but the pending list fills the
// content URL ("/api/social/attachments/" + the escaped ID + "/content").
class SocialAttachmentStore {
 public:
  virtual ~SocialAttachmentStore() = default;

  // Inserts or updates each record in one transaction. An update keeps the creation time, keeps a
  // stored message ID or local path when the new one is empty, and never moves a record out of
  // "available". An empty list succeeds.
  virtual base::Status UpsertSocialAttachments(const base::Context& ctx,
                                               std::span<const domain::SocialAttachment> attachments) = 0;
  // Binds uploaded files to one message in one transaction, all or none, checking in this order:
  // more than 6 IDs (ErrTooManySocialAttachments, nothing read); then per ID in order a repeat
  // (ErrDuplicateSocialAttachment), a missing or unreadable record (ErrSocialAttachmentUnavailable),
  // another target, kind or message (ErrSocialAttachmentNotUsable), a running total above
  // 104,857,600 bytes (ErrSocialAttachmentsTooLarge). Returns the records in the order of the IDs
  // with the new message ID; no IDs gives an empty list and touches nothing.
  virtual base::Result<std::vector<domain::SocialAttachment>> BindSocialAttachments(
      const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
      std::string_view target_id, std::string_view message_id,
      std::span<const std::string> attachment_ids) = 0;
  // ErrSocialAttachmentNotFound ("附件不存在") when the account has no such attachment.
  virtual base::Result<domain::SocialAttachment> GetSocialAttachment(const base::Context& ctx,
                                                                     std::string_view account_user_id,
                                                                     std::string_view id) = 0;
  // Sets the status and the update time (now); ErrNotFound when there is no such record.
  virtual base::Status UpdateSocialAttachmentStatus(const base::Context& ctx,
                                                    std::string_view account_user_id, std::string_view id,
                                                    std::string_view status) = 0;
  // Of every account, the images not "available" whose cloud copy expires after now, oldest first
  // (creation time text, then ID); content URLs are not filled.
  virtual base::Result<std::vector<domain::SocialAttachment>> ListPendingSocialAttachments(
      const base::Context& ctx, const base::Time& now) = 0;

 protected:
  SocialAttachmentStore() = default;
  SocialAttachmentStore(const SocialAttachmentStore&) = default;
  SocialAttachmentStore& operator=(const SocialAttachmentStore&) = default;
};

}  // namespace velmar::store
