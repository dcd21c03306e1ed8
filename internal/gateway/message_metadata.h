// The free-form metadata that travels with a message between agents (from send_message at most
// "need_reply"), stored on its mailbox message and shown in its notice and delivered event.
#pragma once

#include "internal/domain/mailbox.h"

namespace velmar::gateway {

using MessageMetadata = decltype(domain::MailboxMessage::Metadata);

}  // namespace velmar::gateway
