// The store's phase-two state and the log of phase-two agent sessions.
#include <optional>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/memory_time.h"
#include "internal/longmemory/store.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::longmemory {
namespace {

// The limit counts characters, not bytes: 12000 Chinese characters are kept whole although they
// take several times as many bytes.
constexpr size_t kMaxEventTextCharacters = 12000;
constexpr int64_t kKeptEventsPerSession = 800;
// The note is added after the cut, so a stored text can be longer than kMaxEventTextCharacters by
// the length of this note.
constexpr std::string_view kEventTextCutNote = "\n…（内容过长，已截断）";

// CharacterPrefixLength gives a byte offset at a character boundary, so the substr cannot split a
// multi-byte character. A text within the limit comes back unchanged; one of 12001 letters keeps
// its first 12000 and gets the note.
std::string boundedEventText(const std::string& text) {
  const size_t prefix = base::utf8::CharacterPrefixLength(text, kMaxEventTextCharacters);
  if (prefix >= text.size()) return text;
  return text.substr(0, prefix) + std::string(kEventTextCutNote);
}

// An empty map is written as "null", which decodedArguments reads back as an empty map, so an
// event without arguments survives the round trip.
std::string argumentsText(const std::map<std::string, base::JsonValue>& arguments) {
  if (arguments.empty()) return "null";
  return base::EncodeJson(base::ToAnyJson(arguments));
}

// A text that does not decode leaves the event without arguments: the log is for reading, and one
// damaged row must not hide the session.
std::map<std::string, base::JsonValue> decodedArguments(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return {};
  auto decoded = base::FromJsonText<std::map<std::string, base::JsonValue>>(trimmed);
  return decoded ? std::move(*decoded) : std::map<std::string, base::JsonValue>{};
}

}  // namespace

// Answers true when there is no state row or its retry time is blank. A retry time that does not
// parse is returned as an error, not taken as ready.
base::Result<bool> Store::Phase2RetryReady(const base::Context& ctx, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  std::optional<std::string> retry_after;
  VELMAR_TRY(conn_.Query("SELECT retry_after FROM phase2_state WHERE state_key = 'global'", {},
                         [&](const store::Row& row) {
                           retry_after = row.Text(0);
                           return base::Ok();
                         }));
  // RecordPhase2Attempt and RecordPhase2Success both blank retry_after, so only a recorded failure
  // makes callers wait.
  if (!retry_after || base::TrimSpace(*retry_after).empty()) return true;
  VELMAR_ASSIGN_OR_RETURN(base::Time ready_at, parseMemoryTime("phase2_state.retry_after", base::TrimSpace(*retry_after)));
  // The bound is inclusive: with a retry time of 11:00:00.5, a call at 11:00:00 gets false and one
  // at 11:00:00.5 gets true.
  return !now.Before(ready_at);
}

// Upserts the single 'global' row. The first attempt inserts it with a count of 1, and later ones
// add 1 until a success sets the count back to 0. Because retry_after is blanked, Phase2RetryReady
// answers true while an attempt runs; it does not tell whether one is running.
base::Status Store::RecordPhase2Attempt(const base::Context& ctx, const std::string& base_generation,
                                        const std::string& fingerprint, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec(
      "INSERT INTO phase2_state (state_key, base_generation, candidate_fingerprint, attempt_count, status, last_error, "
      "retry_after, updated_at) VALUES ('global', ?, ?, 1, 'running', '', '', ?) ON CONFLICT (state_key) DO UPDATE SET "
      "base_generation = excluded.base_generation, candidate_fingerprint = excluded.candidate_fingerprint, "
      "attempt_count = attempt_count + 1, status = 'running', last_error = '', retry_after = '', "
      "updated_at = excluded.updated_at",
      {base_generation, fingerprint, memoryTimeText(now)}));
  return base::Ok();
}

// Only updates, so without a row from an earlier attempt or success it changes nothing and still
// returns Ok. The attempt count is left alone because RecordPhase2Attempt has already counted this
// try.
base::Status Store::RecordPhase2Failure(const base::Context& ctx, const std::string& error, base::Time now,
                                        base::Duration delay) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  // The retry time is now plus delay: a failure at 10:00:00.5 with a delay of one hour stores
  // 11:00:00.5.
  VELMAR_TRY(conn_.Exec("UPDATE phase2_state SET status = 'failed', last_error = ?, retry_after = ?, updated_at = ? "
                        "WHERE state_key = 'global'",
                        {error, memoryTimeText(now.Add(delay)), memoryTimeText(now)}));
  return base::Ok();
}

// An upsert, so it works without a recorded attempt. The finished generation becomes
// base_generation, while the fingerprint, count, error and retry time are cleared so that nothing
// of the earlier failures remains.
base::Status Store::RecordPhase2Success(const base::Context& ctx, const std::string& generation, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec(
      "INSERT INTO phase2_state (state_key, base_generation, candidate_fingerprint, attempt_count, status, last_error, "
      "retry_after, updated_at) VALUES ('global', ?, '', 0, 'completed', '', '', ?) ON CONFLICT (state_key) DO UPDATE SET "
      "base_generation = excluded.base_generation, candidate_fingerprint = '', attempt_count = 0, "
      "status = 'completed', last_error = '', retry_after = '', updated_at = excluded.updated_at",
      {generation, memoryTimeText(now)}));
  return base::Ok();
}

// Without a state row the callback never runs and the caller gets a default record with an empty
// Status, not ErrMemoryNotFound.
base::Result<Phase2StatusRecord> Store::Phase2Status(const base::Context& ctx) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  Phase2StatusRecord status;
  VELMAR_TRY(conn_.Query("SELECT status, last_error, retry_after, attempt_count FROM phase2_state "
                         "WHERE state_key = 'global'",
                         {}, [&](const store::Row& row) -> base::Status {
                           status.Status = row.Text(0);
                           status.LastError = row.Text(1);
                           // Indexes follow the SELECT list, not the record: attempt_count is
                           // column 3 and retry_after is column 2.
                           status.AttemptCount = row.Int64(3);
                           VELMAR_ASSIGN_OR_RETURN(status.RetryAfter,
                                                   parseOptionalMemoryTime("phase2_state.retry_after", row.TextView(2)));
                           return base::Ok();
                         }));
  return status;
}

// Ends sessions still marked running and adds the new one in a single transaction, so after a
// commit the new session is the only running one.
base::Status Store::StartPhase2AgentSession(const base::Context& ctx, const std::string& session_id,
                                            const std::string& model, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  const std::string now_text = memoryTimeText(now);
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  // This has to come before the insert; run after it, the update would also fail the session being
  // started.
  VELMAR_TRY(
      tx.Exec("UPDATE phase2_agent_sessions SET status = 'failed', error = ?, finished_at = ? "
              "WHERE status = 'running'",
              {kAbandonedError, now_text}));
  // The empty finished_at marks an unfinished session; LatestPhase2AgentSession reads that column
  // as optional for this reason.
  VELMAR_TRY(tx.Exec("INSERT INTO phase2_agent_sessions (id, model, status, iterations, tool_calls, compactions, error, "
                     "started_at, finished_at) VALUES (?, ?, 'running', 0, 0, 0, '', ?, '')",
                     {session_id, base::TrimSpace(model), now_text}));
  return tx.Commit();
}

// Adds one event with the session's next sequence number and trims the oldest ones in the same
// transaction. The text is cut and the arguments are encoded before the lock is taken, so mu_ is
// not held for that work.
base::Status Store::AppendPhase2AgentEvent(const base::Context& ctx, const Phase2AgentEventInput& event) {
  VELMAR_TRY(store::CheckContext(ctx));
  const std::string text = boundedEventText(event.Text);
  const std::string arguments = argumentsText(event.Arguments);
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  int64_t sequence = 1;
  // COALESCE gives a session without events the number 1. The trimming below removes only the
  // lowest numbers, so the maximum survives and numbers keep rising without reuse.
  VELMAR_TRY(tx.Query("SELECT COALESCE(MAX(sequence), 0) + 1 FROM phase2_agent_events WHERE session_id = ?",
                      {event.SessionID}, [&](const store::Row& row) {
                        sequence = row.Int64(0);
                        return base::Ok();
                      }));
  VELMAR_TRY(tx.Exec("INSERT INTO phase2_agent_events (session_id, sequence, event_type, iteration, text, tool_call_id, "
                     "tool_name, arguments_json, is_error, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {event.SessionID, sequence, event.EventType, event.Iteration, text, event.ToolCallID,
                      event.ToolName, arguments, event.IsError ? 1 : 0, memoryTimeText(event.CreatedAt)}));
  // With sequence 802 the bound is 802 - 800 = 2, so events 1 and 2 go and 3 to 802 remain, which
  // is 800 events. Up to sequence 800 the bound is zero or less and nothing matches.
  VELMAR_TRY(tx.Exec("DELETE FROM phase2_agent_events WHERE session_id = ? AND sequence <= ?",
                     {event.SessionID, sequence - kKeptEventsPerSession}));
  return tx.Commit();
}

// Matches on the id alone, whatever the session's status. An unknown id updates no row and still
// returns Ok.
base::Status Store::FinishPhase2AgentSession(const base::Context& ctx, const std::string& session_id,
                                             const Phase2AgentSessionOutcome& outcome, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec("UPDATE phase2_agent_sessions SET status = ?, error = ?, iterations = ?, tool_calls = ?, "
                        "compactions = ?, finished_at = ? WHERE id = ?",
                        {outcome.Status, outcome.Error, outcome.Iterations, outcome.ToolCalls, outcome.Compactions,
                         memoryTimeText(now), session_id}));
  return base::Ok();
}

// Reads every session to pick the latest, then loads the events of that one under the same lock.
// One unreadable time in any session row fails the whole call.
base::Result<extensions::MemoryAgentSession> Store::LatestPhase2AgentSession(const base::Context& ctx) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  // The latest start is found on parsed instants: the texts' fraction digits vary, so their byte
  // order is not time order.
  std::optional<extensions::MemoryAgentSession> latest;
  VELMAR_TRY(conn_.Query(
      "SELECT id, model, status, iterations, tool_calls, compactions, error, started_at, finished_at "
      "FROM phase2_agent_sessions",
      {}, [&](const store::Row& row) -> base::Status {
        // Designated initializers must follow the struct's member order, which is why column 2 is
        // read before column 1.
        extensions::MemoryAgentSession session{
            .ID = row.Text(0),
            .Status = row.Text(2),
            .Model = row.Text(1),
            .Iterations = row.Int64(3),
            .ToolCalls = row.Int64(4),
            .Compactions = row.Int64(5),
            .Error = row.Text(6),
        };
        VELMAR_ASSIGN_OR_RETURN(session.StartedAt, parseMemoryTime("phase2_agent_sessions.started_at", row.TextView(7)));
        VELMAR_ASSIGN_OR_RETURN(session.FinishedAt,
                                parseOptionalMemoryTime("phase2_agent_sessions.finished_at", row.TextView(8)));
        // Equal starts are settled by the greater ID, so the result does not depend on the order
        // in which rows arrive.
        const bool later = !latest || latest->StartedAt.Before(session.StartedAt) ||
                           (latest->StartedAt.Equal(session.StartedAt) && latest->ID < session.ID);
        if (later) latest = std::move(session);
        return base::Ok();
      }));
  // Only a missing session is an error; a session without events is returned with an empty list.
  if (!latest) return base::Fail(ErrMemoryNotFound);
  VELMAR_TRY(conn_.Query(
      "SELECT sequence, event_type, iteration, text, tool_call_id, tool_name, arguments_json, is_error, created_at "
      "FROM phase2_agent_events WHERE session_id = ? ORDER BY sequence",
      {latest->ID}, [&](const store::Row& row) -> base::Status {
        extensions::MemoryAgentSessionEvent event{
            .Sequence = row.Int64(0),
            .Type = row.Text(1),
            .Iteration = row.Int64(2),
            .Text = row.Text(3),
            .ToolCallID = row.Text(4),
            .ToolName = row.Text(5),
            .Arguments = decodedArguments(row.TextView(6)),
            .IsError = row.Int64(7) != 0,
        };
        // Unlike damaged arguments, a damaged event time does fail the read.
        VELMAR_ASSIGN_OR_RETURN(event.CreatedAt, parseMemoryTime("phase2_agent_events.created_at", row.TextView(8)));
        latest->Events.push_back(std::move(event));
        return base::Ok();
      }));
  // The explicit move is needed because *latest is not a plain local name; without it the session
  // and all its events would be copied.
  return std::move(*latest);
}

}  // namespace velmar::longmemory
