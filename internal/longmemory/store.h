// Store: memory.db, the SQLite database of long-term memory's bookkeeping. It keeps, per
// conversation stream, the extraction cursor and the rollout; the rollouts chosen for the published
// generation; which runs used which rollout; leases, jobs, the phase-two state and the log of
// phase-two agent sessions; and the name of the active generation. The memory texts of a
// generation are files (workspace.h); only rollouts and agent event texts live here.
//
// Times are written as UTC RFC 3339 texts (memory_time.h); an empty text marks an unset optional
// time or text. Where stored times are compared with a given time (lease expiry, the retention
// window, the retry time) they are parsed and compared as instants, never as text.
//
// Errors: every database error is returned unchanged and a transaction that fails at any step is
// rolled back whole. A read of one record that finds no row returns ErrMemoryNotFound. A lost race
// is no error: SaveRollout and AcquireLease answer false. Stored times that do not parse fail the
// read. Every operation fails with the context's error when its context has already ended.
//
// Files: the folder of memory.db is made 0700 where missing, memory.db (and so its -wal and -shm,
// which SQLite creates with the database's mode) 0600: memory holds the company's private history.
//
// Thread-safety: one connection, every statement and transaction serialised on it by one lock, so
// a Store may be used from any thread. Across processes the leases, the one-rollout-per-stream
// constraint and the revision check of SaveRollout keep writers apart.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/json_value.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/extensions/memory_records.h"
#include "internal/longmemory/active_generation.h"
#include "internal/longmemory/rollout.h"
#include "internal/store/sqlite_db.h"

namespace velmar::longmemory {

// The active generation and when it was published.
struct ActiveGenerationRecord {
  std::string ID;
  base::Time PublishedAt;
};

// The phase-two state of the row "global"; empty values when there is none.
struct Phase2StatusRecord {
  std::string Status;
  std::string LastError;
  base::Time RetryAfter;  // zero when unset
  int64_t AttemptCount = 0;
};

// One event of a phase-two agent session, as appended.
struct Phase2AgentEventInput {
  std::string SessionID;
  std::string EventType;
  int64_t Iteration = 0;
  std::string Text;
  std::string ToolCallID;
  std::string ToolName;
  std::map<std::string, base::JsonValue> Arguments;  // empty: none ("null" in the column)
  bool IsError = false;
  base::Time CreatedAt;
};

// The end of a phase-two agent session.
struct Phase2AgentSessionOutcome {
  std::string Status;
  std::string Error;  // empty when none
  int64_t Iterations = 0;
  int64_t ToolCalls = 0;
  int64_t Compactions = 0;
};

class Store final : public ActiveGenerationReader {
 public:
  // Opens (creating what is missing) the database at path: the parent folder, the file, write-ahead
  // logging, the ten tables and four indexes. A blank path fails with "memory.db 路径不能为空"; a
  // failed statement closes the file and is returned. clock serves only the default of
  // AdvanceCursor's zero time and must outlive the store.
  static base::Result<std::unique_ptr<Store>> OpenStore(const std::string& path,
                                                        const base::Clock& clock = base::SystemClock());
  ~Store() override;

  // Closes the database; later calls fail with "sql: database is closed". Closing twice succeeds.
  base::Status Close();

  // Leases: phase one uses kind "phase1", key conversation + ":" + agent; phase two kind "phase2",
  // key "global". AcquireLease holds the lease when it inserted the row, or replaced one that has
  // expired (expiry at or before now) or that the same owner holds (extending it); a valid lease of
  // another owner is refused with false and no error.
  base::Result<bool> AcquireLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                                  const std::string& owner, base::Time now, base::Duration duration);
  // Sets the expiry of the owner's lease to now + duration; false when the owner holds no such row.
  base::Result<bool> RenewLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                                const std::string& owner, base::Time now, base::Duration duration);
  base::Status ReleaseLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                            const std::string& owner);
  // Start-up's repair of what a process that ended in the middle of an attempt left: each lease
  // whose owner owner_gone finds ended is deleted (owner_gone is asked outside the store's lock), and
  // then every job still "running" that no lease covers any more (a job runs only under the lease of
  // its phase and key) is "failed" with kAbandonedError, together with its phase-two agent session
  // when that is still "running"; the deletions and updates in one transaction. A lease another
  // owner took in between stays. What it released and failed, for the log.
  struct AbandonedWork {
    std::vector<std::string> ReleasedOwners;  // one per lease deleted
    std::vector<std::string> FailedJobs;
  };
  base::Result<AbandonedWork> ReleaseAbandonedLeases(
      const base::Context& ctx, const std::function<bool(std::string_view owner)>& owner_gone,
      base::Time now);

  // Jobs: written, never read or deleted.
  base::Status StartJob(const base::Context& ctx, const std::string& id, const std::string& phase,
                        const std::string& key, base::Time now);
  base::Status FinishJob(const base::Context& ctx, const std::string& id, const std::string& status,
                         const std::string& error, base::Time now);

  // The stream's cursor, or ErrMemoryNotFound.
  base::Result<longmemory::Cursor> Cursor(const base::Context& ctx, const std::string& conversation_id,
                                          const std::string& agent_id);
  // Inserts or moves the stream's cursor; a zero updated time is replaced by the clock's now.
  base::Status AdvanceCursor(const base::Context& ctx, const std::string& conversation_id,
                             const std::string& agent_id, const std::string& through_message_id,
                             base::Time through_message_time, base::Time updated_at);

  // The stream's rollout, or ErrMemoryNotFound.
  base::Result<longmemory::Rollout> RolloutForStream(const base::Context& ctx, const std::string& conversation_id,
                                                     const std::string& agent_id);
  // The rollout of that ID, or ErrMemoryNotFound.
  base::Result<longmemory::Rollout> Rollout(const base::Context& ctx, const std::string& rollout_id);
  // Phase two's candidates: live rollouts whose last use (or, never used, whose last save) is at or
  // after now - retention; by usage count, then that time, then last save, then ID, each
  // descending; at most limit rows (256 when limit is 0 or less).
  base::Result<std::vector<longmemory::Rollout>> ListRollouts(const base::Context& ctx, int limit,
                                                              base::Duration retention, base::Time now);
  // Every live rollout, by ID.
  base::Result<std::vector<longmemory::Rollout>> ListAllRollouts(const base::Context& ctx);
  // Saves the rollout when the stored revision is expected_revision (0: a new stream), moving the
  // stream's cursor in the same transaction; false, with nothing changed, when a concurrent writer
  // won (the stream or ID exists for 0, another revision is stored otherwise).
  base::Result<bool> SaveRollout(const base::Context& ctx, int64_t expected_revision,
                                 const longmemory::Rollout& rollout);

  // Replaces the selection with the given rollouts at their revisions and makes generation_id the
  // active generation, in one transaction.
  base::Status PublishGeneration(const base::Context& ctx, const std::string& generation_id,
                                 const std::vector<longmemory::Rollout>& rollouts, base::Time now);
  base::Result<std::string> ActiveGeneration(const base::Context& ctx) override;
  base::Result<ActiveGenerationRecord> ActiveGenerationInfo(const base::Context& ctx);
  // Whether the stored selection is exactly these rollouts at their revisions.
  base::Result<bool> Phase2SelectionMatches(const base::Context& ctx, const std::vector<longmemory::Rollout>& rollouts);
  // The normalised IDs that are selected and whose rollout is live, sorted.
  base::Result<std::vector<std::string>> AccessibleRolloutIDs(const base::Context& ctx,
                                                              const std::vector<std::string>& rollout_ids);
  // Counts one use by run_id of each live rollout named, at most once per run and rollout. Nothing
  // happens without IDs or with a blank run ID.
  base::Status MarkRolloutsUsed(const base::Context& ctx, const std::vector<std::string>& rollout_ids,
                                const std::string& run_id, base::Time now);

  // Phase-two state, all on the row "global".
  base::Result<bool> Phase2RetryReady(const base::Context& ctx, base::Time now);
  base::Status RecordPhase2Attempt(const base::Context& ctx, const std::string& base_generation,
                                   const std::string& fingerprint, base::Time now);
  base::Status RecordPhase2Failure(const base::Context& ctx, const std::string& error, base::Time now,
                                   base::Duration delay);
  base::Status RecordPhase2Success(const base::Context& ctx, const std::string& generation, base::Time now);
  // With no row: empty values and no error. A retry time that does not parse is returned as the
  // error; the other values are lost with it.
  base::Result<Phase2StatusRecord> Phase2Status(const base::Context& ctx);

  // Marks every session still "running" "failed" (kAbandonedError) and starts this one, in one
  // transaction.
  base::Status StartPhase2AgentSession(const base::Context& ctx, const std::string& session_id,
                                       const std::string& model, base::Time now);
  // Appends the event as the session's next sequence (texts over 12000 characters cut, with a
  // note), keeping the session's newest 800 events.
  base::Status AppendPhase2AgentEvent(const base::Context& ctx, const Phase2AgentEventInput& event);
  base::Status FinishPhase2AgentSession(const base::Context& ctx, const std::string& session_id,
                                        const Phase2AgentSessionOutcome& outcome, base::Time now);
  // The most recently started session with its events in order, or ErrMemoryNotFound.
  base::Result<extensions::MemoryAgentSession> LatestPhase2AgentSession(const base::Context& ctx);

  // The error of a job or session that its process left running.
  static constexpr std::string_view kAbandonedError = "服务重启或新任务开始前未正常结束";

 private:
  Store(store::Connection conn, const base::Clock& clock) : conn_(std::move(conn)), clock_(clock) {}
  // Inserts or moves a stream's cursor: AdvanceCursor's statement, also run inside SaveRollout.
  static base::Status writeCursor(store::Connection& conn, const std::string& conversation_id,
                                  const std::string& agent_id, const std::string& through_message_id,
                                  base::Time through_created_at, base::Time updated_at);

  // Guards conn_: held for each statement and for the whole of each transaction.
  std::mutex mu_;
  store::Connection conn_;
  const base::Clock& clock_;
};

}  // namespace velmar::longmemory
