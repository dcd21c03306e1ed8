// The store view of runs and the event log (runs_events.cpp). The event log is the event bus's
// events::ReplayStore, which this view extends.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"
#include "internal/events/publisher.h"

namespace velmar::store {

// The work that the start-up recovery looks for in a conversation.
enum class RecoveryWork {
  // A run not "completed", "failed" or "cancelled", or a turn "running", "waiting_permission" or
  // "cancelling".
  kUnfinished,
  // A finished run whose turn differs from it in status, start, finish or error.
  kOutOfLine,
  // Either.
  kAll,
};

class RunStore : public events::ReplayStore {
 public:
  ~RunStore() override = default;

  // Inserts the run; ErrNotFound, with nothing written, when its conversation does not exist; an
  // existing run ID fails with the database's uniqueness error.
  virtual base::Status CreateRun(const base::Context& ctx, const domain::Run& run) = 0;
  // ErrNotFound when there is no such run.
  virtual base::Result<domain::Run> GetRun(const base::Context& ctx, std::string_view id) = 0;
  // Overwrites the row of run.ID; ErrNotFound when there is none.
  virtual base::Status UpdateRun(const base::Context& ctx, const domain::Run& run) = 0;
  // UpdateRun, then the run's status, start, finish and error copied onto its turn (run.TurnID),
  // in one transaction; ErrNotFound, with nothing written, when the run or the turn is missing.
  virtual base::Status UpdateRunWithTurn(const base::Context& ctx, const domain::Run& run) = 0;
  // The conversation's runs, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Run>> ListRunsByConversation(const base::Context& ctx,
                                                                        std::string_view conversation_id) = 0;
  // The run of the conversation's turn (the oldest when there are several), read by the index on
  // the turn; nullopt when the turn has none.
  virtual base::Result<std::optional<domain::Run>> FindTurnRun(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view turn_id) = 0;
  // The runs of every conversation in "queued", "running", "waiting_permission" or "cancelling",
  // oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Run>> ListActiveRuns(const base::Context& ctx) = 0;
  // The IDs of the conversations where the start-up recovery may have work of the kind asked for
  // (RecoveryWork). Every conversation with such work is listed; one where the difference is only
  // in how an instant is written may be listed too. In the order of ListConversations (last update
  // first, then ID). kUnfinished reads only the rows that are not final, so it costs next to nothing
  // at rest; kOutOfLine reads every finished run.
  virtual base::Result<std::vector<domain::ID>> ListConversationsToRecover(const base::Context& ctx,
                                                                           RecoveryWork work) = 0;
  // Keeps the event, whatever its type, and, when its run has a turn, its stream entry, in one
  // transaction. An event without a conversation ID takes its run's. ErrNotFound, with nothing
  // written, when the run does not exist; an existing event ID fails with the database's uniqueness
  // error.
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override = 0;
  // The run's events, oldest first (creation time text, then ID), each with Sequence 0. A run
  // without a turn is seen through this list alone.
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                         std::string_view run_id) override = 0;
  // The conversation's stream after the cursor `after` (a sequence), replayed as events
  // (conversationEventsAfter in conversation_stream.h), each with its entry's sequence.
  virtual base::Result<std::vector<domain::Event>> ListConversationEventsAfter(
      const base::Context& ctx, std::string_view conversation_id, int64_t after) = 0;
  // A version of every conversation's stream: when two answers taken before two reads of
  // ListConversationEventsAfter are equal, no entry was added or changed in between, and the
  // second read (from the cursor the first one reached) would give nothing, so a reader may skip
  // it. It changes also when the store closes, so that a skipped read never hides a failing one.
  // nullopt: this store cannot tell, every read must be made (the default).
  virtual std::optional<uint64_t> ConversationStreamVersion() { return std::nullopt; }

 protected:
  RunStore() = default;
  RunStore(const RunStore&) = default;
  RunStore& operator=(const RunStore&) = default;
};

}  // namespace velmar::store
