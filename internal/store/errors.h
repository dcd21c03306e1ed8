// The error values of the state store, compared by identity (base::Is) by its callers. Store
// operations wrap them with context where their documentation says so; the identity survives.
// Each carries its kind (base::ErrorKind), named beside it, which wrapping keeps too.
#pragma once

#include "internal/base/error.h"

namespace velmar::store {

// A read of a missing record, or an update or delete that matched no row.
extern const base::Error ErrNotFound;  // "not found"; kNotFound
// Creating a record whose ID exists where the operation refuses duplicates.
extern const base::Error ErrAlreadyExists;  // "already exists"; kAlreadyExists
// A revision-checked write whose expected revision no longer matches the stored one.
extern const base::Error ErrConflict;  // "conflict"; kConflict
// Rewriting a turn that is not cancelled, that no person started, or that is not the agent's latest
// (kFailedPrecondition).
extern const base::Error ErrTurnNotCancelled;  // "turn not cancelled"
extern const base::Error ErrTurnNotHuman;      // "turn not human"
extern const base::Error ErrTurnNotLatest;     // "turn not latest"
// A single-row read that found no row where the caller must tell "not addressed to you" from "not
// found" (the group message read for an agent): "sql: no rows in result set", distinct from
// ErrNotFound (kNotFound too).
extern const base::Error ErrNoRows;

// The attachment store's errors; their texts are shown to the user as they are. A missing record
// is kNotFound; the refusals of a binding are kInvalidArgument.
extern const base::Error ErrSocialAttachmentNotFound;     // "附件不存在": no record for that account and ID
extern const base::Error ErrTooManySocialAttachments;     // "一次最多发送 6 个附件"
extern const base::Error ErrDuplicateSocialAttachment;    // "附件编号重复"
extern const base::Error ErrSocialAttachmentUnavailable;  // "附件不存在或已经失效"
extern const base::Error ErrSocialAttachmentNotUsable;    // "不能使用这个附件"
extern const base::Error ErrSocialAttachmentsTooLarge;    // "单条消息附件合计不能超过 100MB"

}  // namespace velmar::store
