/*
 * Defines the one object behind each error constant of the store, pairing its text with its kind.
 */
#include "internal/store/errors.h"

namespace velmar::store {

using enum base::ErrorKind;

const base::Error ErrNotFound = base::Error::Sentinel("not found", kNotFound);
const base::Error ErrAlreadyExists = base::Error::Sentinel("already exists", kAlreadyExists);
const base::Error ErrConflict = base::Error::Sentinel("conflict", kConflict);
// These three share a kind, so a caller that must tell them apart has to compare identity.
const base::Error ErrTurnNotCancelled = base::Error::Sentinel("turn not cancelled", kFailedPrecondition);
const base::Error ErrTurnNotHuman = base::Error::Sentinel("turn not human", kFailedPrecondition);
const base::Error ErrTurnNotLatest = base::Error::Sentinel("turn not latest", kFailedPrecondition);
// Has the same kind as ErrNotFound, so a check of the kind alone cannot separate the two.
const base::Error ErrNoRows = base::Error::Sentinel("sql: no rows in result set", kNotFound);
const base::Error ErrSocialAttachmentNotFound = base::Error::Sentinel("附件不存在", kNotFound);
// The 6 here, like the 100MB below, is only text; a changed limit needs its message changed too.
const base::Error ErrTooManySocialAttachments = base::Error::Sentinel("一次最多发送 6 个附件", kInvalidArgument);
const base::Error ErrDuplicateSocialAttachment = base::Error::Sentinel("附件编号重复", kInvalidArgument);
const base::Error ErrSocialAttachmentUnavailable = base::Error::Sentinel("附件不存在或已经失效", kInvalidArgument);
const base::Error ErrSocialAttachmentNotUsable = base::Error::Sentinel("不能使用这个附件", kInvalidArgument);
const base::Error ErrSocialAttachmentsTooLarge = base::Error::Sentinel("单条消息附件合计不能超过 100MB", kInvalidArgument);

}  // namespace velmar::store
