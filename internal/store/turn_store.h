// The store view of conversation turns: creation, reading and the claim (turns.cpp).
//
// Within one conversation an agent has at most one turn in "running", "waiting_permission" or
// "cancelling" as long as turns enter "running" only through ClaimNextConversationTurn.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <optional>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"

namespace velmar::store {

class TurnStore {
 public:
  virtual ~TurnStore() = default;

  // Stores the turn, its trigger message and the message's stream entry in one transaction. The two
  // are tied together first: the turn's TriggerMessageID becomes the message's ID, and the message's
  // conversation, agent and turn IDs become the turn's. The conversation is not checked and the
  // given status is stored. An existing turn or message ID fails with the database's uniqueness
  // error and writes nothing.
  virtual base::Status CreateConversationTurnWithMessage(const base::Context& ctx,
                                                         const domain::ConversationTurn& turn,
                                                         const domain::Message& message) = 0;
  // ErrNotFound when there is no such turn.
  virtual base::Result<domain::ConversationTurn> GetConversationTurn(const base::Context& ctx,
                                                                     std::string_view id) = 0;
  // Overwrites the status and record of the row of turn.ID (its conversation, agent and creation
  // time stay those of creation); ErrNotFound when there is none.
  virtual base::Status UpdateConversationTurn(const base::Context& ctx,
                                              const domain::ConversationTurn& turn) = 0;
  // Moves the agent's oldest queued turn of the conversation (smallest stored creation time text,
  // then smallest ID) to "running" with StartedAt = now, and returns it; nullopt, without error,
  // when the agent is busy or has no queued turn. ErrNotFound when the chosen turn stopped being
  // queued before it could be moved.
  virtual base::Result<std::optional<domain::ConversationTurn>> ClaimNextConversationTurn(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const base::Time& now) = 0;

 protected:
  TurnStore() = default;
  TurnStore(const TurnStore&) = default;
  TurnStore& operator=(const TurnStore&) = default;
};

}  // namespace velmar::store
