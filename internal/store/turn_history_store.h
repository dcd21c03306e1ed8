// The store view of a conversation's turn history: its pages (turn_pages.cpp) and the rewriting
// of its latest turns (turn_rewrite.cpp).
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"
#include "internal/domain/turn_page.h"

namespace velmar::store {

class TurnHistoryStore {
 public:
  virtual ~TurnHistoryStore() = default;

  // ---- Turn history pages (turn_pages.cpp) ----
  // One page of the conversation's history (of one agent when options.AgentID is set), newest turns
  // last: the last options.Limit eligible turns (before options.Before when that cursor parses) with
  // their runs and stream entries; the newest page (no cursor, or one that does not parse) also
  // lists every turn that has not finished, in its chronological place. Turns, runs, entries and
  // EventCursor are read as one consistent snapshot, and nothing is written. Only what the page
  // needs is read (the newest eligible turns, the unfinished ones, the runs and entries of the
  // chosen turns), so its cost does not grow with the history. ErrNotFound when there is no such
  // conversation; a row read that does not decode fails the whole page, and so does a run row of
  // the conversation whose turn ID cannot be read.
  virtual base::Result<domain::ConversationTurnPage> ListConversationTurnPage(
      const base::Context& ctx, std::string_view conversation_id,
      const domain::ConversationTurnPageOptions& options) = 0;

  // ---- Rewriting history (turn_rewrite.cpp) ----
  // Replaces the agent's latest turn, a cancelled human chat turn, by new_turn with new_message as
  // its trigger, in one transaction: the old turn goes with its runs, their events, stream entries
  // and permission records, the turn's messages (its trigger included), and the agent's context
  // compaction; one diagnostics clean-up naming the old turn is queued. The new turn is stored with
  // the given conversation, the old turn's agent and the new message as trigger; the message with
  // the given conversation, that agent and the new turn's ID; every other field as given.
  // Refusals, each leaving the database unchanged: ErrNotFound (no such conversation or turn, the
  // turn belongs to another conversation, or its trigger message is gone), ErrTurnNotCancelled,
  // ErrTurnNotHuman (not source kind "human" with channel "chat", or a trigger that is not a
  // "user" message or is context-only), ErrTurnNotLatest (the agent has a later turn, or one at
  // the same instant with a greater ID). An existing new turn or message ID fails with the
  // database's uniqueness error, and nothing changes either.
  virtual base::Status RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                            std::string_view turn_id,
                                            const domain::ConversationTurn& new_turn,
                                            const domain::Message& new_message) = 0;
  // Cuts the agent's messages at message_id: that message and every later one of the agent
  // (stored creation time text, then ID) are replaced by replacement, stored with the given
  // conversation and agent. Only messages change: stream entries, events and runs stay, and the
  // replacement gets no stream entry. ErrNotFound, with nothing changed, when the conversation does
  // not exist or the message is not the agent's in that conversation.
  virtual base::Status ReplaceAgentMessagesFrom(const base::Context& ctx, std::string_view conversation_id,
                                                std::string_view agent_id, std::string_view message_id,
                                                const domain::Message& replacement) = 0;

 protected:
  TurnHistoryStore() = default;
  TurnHistoryStore(const TurnHistoryStore&) = default;
  TurnHistoryStore& operator=(const TurnHistoryStore&) = default;
};

}  // namespace velmar::store
