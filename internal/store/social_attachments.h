// The readers of the attachment store that the friend and group message lists share with it.
//
// Thread-safety: the caller holds the connection (WithConnection or a transaction).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/social_attachment.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

// The local endpoint that serves an attachment's file: "/api/social/attachments/", the ID with
// every byte outside the URL's unreserved characters percent-encoded, and the dots of "." and ".."
// too (so an ID from the cloud can never leave its path segment), and "/content".
std::string socialAttachmentContentURL(std::string_view id);

// The attachments of one message of one account (message kind "friend" or "group"), oldest first
// (creation time text, then ID), each with its content URL. A row that cannot be read fails the
// whole list.
base::Result<std::vector<domain::SocialAttachment>> listSocialAttachmentsForMessage(
    Connection& conn, std::string_view account_user_id, std::string_view message_kind,
    std::string_view message_id);

}  // namespace velmar::store
