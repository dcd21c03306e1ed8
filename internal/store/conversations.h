// Store-internal helpers of the conversation family, shared by the operation files that must see a
// conversation inside their own transactions (messages, runs).
//
// Thread-safety: the caller holds the connection (WithConnection or a transaction).
#pragma once

#include <string_view>

#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

// Every participant that is the executive assistant (role or type exactly "executive_assistant",
// or title exactly "董事长助理") gets its appearance trimmed when the trimmed value is one of the
// assistant's appearances, and "assistant-01" otherwise (an empty appearance included). Nothing
// else changes. Applied to every conversation the store writes and returns.
domain::Conversation normalizeConversation(domain::Conversation conversation);

// Ok when the conversation is stored, ErrNotFound when there is no row. Its record is not read:
// writes that only need the conversation to exist make this check on the writer, where decoding it
// would hold up every other write.
base::Status requireSQLiteConversation(Connection& conn, std::string_view id);

}  // namespace velmar::store
