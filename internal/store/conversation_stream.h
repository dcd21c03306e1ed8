// The conversation stream inside the state store: how messages and events get their entries in
// `conversation_items`, and how a stretch of the stream is replayed as events.
//
// The entry writers run inside the caller's open transaction (AddMessage, turn creation, AppendEvent
// and the rewriting of a cancelled turn), so an entry is committed exactly with what it carries. The
// database gives each entry its sequence from one counter over all conversations: increasing in
// commit order and never given twice, not even after rows are deleted. The JSON of an entry always
// holds sequence 0; readers set it from the column.
//
// Thread-safety: the writers use the caller's transaction (on the store's writer); the replay
// rule is a pure function.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/store/sqlite_db.h"

namespace velmar::store {

// Writes the stream entry of a message, when it has one: not for a message without a turn ID, a
// context-only message or a "tool" message. Otherwise one entry "item-" + the message ID, of kind
// "notice" (holding the notice and a copy of the message) when the message carries a notice, else
// of kind "message". A duplicate entry ID fails with the database's uniqueness error.
base::Status appendSQLiteMessageItem(Transaction& tx, const domain::Message& message);

// Writes the stream entry of an event of a run that has a turn: "item-" + the event ID, kind
// "event", with the run's turn, run and agent IDs and the event's conversation and time. The caller
// decides that the run has a turn.
base::Status appendSQLiteEventItem(Transaction& tx, const domain::Event& event, const domain::Run& run);

// The replay rule of a conversation's stream: for each item with a sequence above `after`, in the
// order given (ascending sequence), at most one event:
// - an "event" entry holding an event: that event, with the entry's sequence;
// - a "message" or "notice" entry holding a message: a "message.added" event with ID "replay-" +
//   the entry's ID, the entry's run ID, conversation ID, creation time and sequence, and the payload
//   {"message": the message};
// - anything else: nothing.
std::vector<domain::Event> conversationEventsAfter(std::span<const domain::ConversationItem> items,
                                                   int64_t after);

}  // namespace velmar::store
