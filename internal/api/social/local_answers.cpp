/*
 * Defines the one refusal shared by routes that need attachments.
 */
#include "internal/api/social/local_answers.h"

namespace velmar::social {

const base::Error kErrAttachmentsUnavailable =
    base::Error::Sentinel("本机附件能力暂时不可用", base::ErrorKind::kUnavailable);

}  // namespace velmar::social
