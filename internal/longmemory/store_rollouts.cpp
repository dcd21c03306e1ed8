// The store's rollouts, the published selection and the usage counting.
#include <algorithm>
#include <optional>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/memory_time.h"
#include "internal/longmemory/store.h"
#include "internal/longmemory/unique_strings.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::longmemory {
namespace {

// Used by ListRollouts when the caller's limit is zero or negative.
constexpr int kDefaultRolloutLimit = 256;

// rolloutFromRow reads these columns by position, from rollout_id at 0 to through_message_time at
// 17. A column added anywhere but at the end shifts the indexes after it.
constexpr std::string_view kRolloutColumns =
    "rollout_id, conversation_id, agent_id, workspace_path, from_message_id, through_message_id, raw_memory, "
    "rollout_summary, rollout_slug, has_direct_human, direct_human_message_ids, source_revision, usage_count, "
    "last_used_at, created_at, source_updated_at, forgotten_at, through_message_time";

// The where text goes into the statement as it stands, so it must be fixed text with ? for each
// value; it may also carry an ORDER BY.
std::string selectRollouts(std::string_view where) {
  return "SELECT " + std::string(kRolloutColumns) + " FROM stage1_outputs " + std::string(where);
}

// Relies on the order of kRolloutColumns. last_used_at and forgotten_at may be empty, the other
// three times may not, and any column that fails to decode fails the row.
base::Result<Rollout> rolloutFromRow(const store::Row& row) {
  Rollout r{
      .ID = row.Text(0),
      .ConversationID = row.Text(1),
      .AgentID = row.Text(2),
      .WorkspacePath = row.Text(3),
      .FromMessageID = row.Text(4),
      .ThroughMessageID = row.Text(5),
      .RawMemory = row.Text(6),
      .RolloutSummary = row.Text(7),
      .RolloutSlug = row.Text(8),
      .HasDirectHuman = row.Int64(9) != 0,
      .SourceRevision = row.Int64(11),
      .UsageCount = row.Int64(12),
  };
  // SaveRollout writes this column as a JSON array, "[]" when there are no IDs. Damage here is an
  // error naming the column, since the IDs are part of the record and not just a log.
  auto ids = base::FromJsonText<std::vector<std::string>>(row.TextView(10));
  if (!ids) return base::Fail(base::Error::Wrap("memory.db stage1_outputs.direct_human_message_ids", ids.error()));
  r.DirectHumanMessageIDs = std::move(*ids);
  VELMAR_ASSIGN_OR_RETURN(r.LastUsedAt, parseOptionalMemoryTime("stage1_outputs.last_used_at", row.TextView(13)));
  VELMAR_ASSIGN_OR_RETURN(r.CreatedAt, parseMemoryTime("stage1_outputs.created_at", row.TextView(14)));
  VELMAR_ASSIGN_OR_RETURN(r.SourceUpdatedAt, parseMemoryTime("stage1_outputs.source_updated_at", row.TextView(15)));
  VELMAR_ASSIGN_OR_RETURN(r.ForgottenAt, parseOptionalMemoryTime("stage1_outputs.forgotten_at", row.TextView(16)));
  VELMAR_ASSIGN_OR_RETURN(r.ThroughMessageTime,
                          parseMemoryTime("stage1_outputs.through_message_time", row.TextView(17)));
  return r;
}

// Takes no lock itself, so callers hold mu_ around it. One row that does not decode ends the query
// with its error; no partial list is returned.
base::Result<std::vector<Rollout>> queryRollouts(store::Connection& conn, std::string_view where,
                                                 std::initializer_list<store::Value> args) {
  std::vector<Rollout> out;
  VELMAR_TRY(conn.Query(selectRollouts(where), args, [&](const store::Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(Rollout r, rolloutFromRow(row));
    out.push_back(std::move(r));
    return base::Ok();
  }));
  return out;
}

// Turns an empty result into ErrMemoryNotFound and otherwise takes the first row, so callers pass
// a condition that names one rollout.
base::Result<Rollout> queryOneRollout(store::Connection& conn, std::string_view where,
                                      std::initializer_list<store::Value> args) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<Rollout> found, queryRollouts(conn, where, args));
  if (found.empty()) return base::Fail(ErrMemoryNotFound);
  return std::move(found.front());
}

// What the retention window and the candidate order look at: the last use, or the last save of a
// rollout never used.
base::Time lastUseOrSave(const Rollout& r) { return r.LastUsedAt.IsZero() ? r.SourceUpdatedAt : r.LastUsedAt; }

}  // namespace

// Does not look at forgotten_at: a forgotten rollout is returned too, with ForgottenAt set, unlike
// in the list methods.
base::Result<longmemory::Rollout> Store::RolloutForStream(const base::Context& ctx, const std::string& conversation_id,
                                                          const std::string& agent_id) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  return queryOneRollout(conn_, "WHERE conversation_id = ? AND agent_id = ?", {conversation_id, agent_id});
}

// Within Store the name Rollout means this method, so the members spell the type as
// longmemory::Rollout.
base::Result<longmemory::Rollout> Store::Rollout(const base::Context& ctx, const std::string& rollout_id) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  return queryOneRollout(conn_, "WHERE rollout_id = ?", {rollout_id});
}

// Reads the live rollouts, drops those outside the retention window, ranks the rest and then
// applies the limit. The limit has to come last, or it would cut rows before their rank is known.
base::Result<std::vector<longmemory::Rollout>> Store::ListRollouts(const base::Context& ctx, int limit,
                                                                   base::Duration retention, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::vector<longmemory::Rollout> live;
  {
    // The lock covers only the read; filtering and sorting work on the local copies.
    std::lock_guard lock(mu_);
    VELMAR_ASSIGN_OR_RETURN(live, queryRollouts(conn_, "WHERE forgotten_at = ''", {}));
  }
  // Stored times carry any number of fraction digits, so the window and the order are worked out
  // on parsed instants rather than in SQL over the texts.
  const base::Time oldest = now.Add(-retention);
  // Before is strict, so a rollout exactly at the edge stays. With now at 2026-04-01 12:00 and 30
  // days, the edge is 2026-03-02 12:00. A last use outranks a later save here: used 40 days ago
  // and saved again yesterday still drops out.
  std::erase_if(live, [&](const longmemory::Rollout& r) { return lastUseOrSave(r).Before(oldest); });
  // Most used first, then latest use or save, then latest save, then the greater ID. The ID makes
  // the order total, which matters because std::sort does not keep equal elements in place.
  std::sort(live.begin(), live.end(), [](const longmemory::Rollout& a, const longmemory::Rollout& b) {
    if (a.UsageCount != b.UsageCount) return a.UsageCount > b.UsageCount;
    if (!lastUseOrSave(a).Equal(lastUseOrSave(b))) return lastUseOrSave(b).Before(lastUseOrSave(a));
    if (!a.SourceUpdatedAt.Equal(b.SourceUpdatedAt)) return b.SourceUpdatedAt.Before(a.SourceUpdatedAt);
    return a.ID > b.ID;
  });
  const size_t cap = static_cast<size_t>(limit > 0 ? limit : kDefaultRolloutLimit);
  if (live.size() > cap) live.resize(cap);
  return live;
}

// Applies neither retention nor a limit, only leaves out forgotten rollouts, and orders by ID.
base::Result<std::vector<longmemory::Rollout>> Store::ListAllRollouts(const base::Context& ctx) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  return queryRollouts(conn_, "WHERE forgotten_at = '' ORDER BY rollout_id", {});
}

// Saves with an optimistic check: expected_revision 0 inserts a new rollout, any other value
// updates the row only if it still holds that revision. False means another write came first and
// neither the row nor the cursor changed; errors are reserved for real failures.
base::Result<bool> Store::SaveRollout(const base::Context& ctx, int64_t expected_revision,
                                      const longmemory::Rollout& r) {
  VELMAR_TRY(store::CheckContext(ctx));
  // The IDs are made unique before encoding, so the stored text does not depend on repeats: " b",
  // "a", "", "b" is stored as ["a","b"].
  const std::string direct_human = base::ToJsonText(uniqueStrings(r.DirectHumanMessageIDs));
  const int64_t has_direct_human = r.HasDirectHuman ? 1 : 0;
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  int64_t written = 0;
  if (expected_revision == 0) {
    // A new row starts at revision 1 with no usage, whatever r holds in those fields. ON CONFLICT
    // DO NOTHING turns a taken rollout ID or an already saved stream into zero written rows
    // instead of an error.
    VELMAR_ASSIGN_OR_RETURN(
        written,
        tx.Exec("INSERT INTO stage1_outputs (rollout_id, conversation_id, agent_id, workspace_path, source_revision, "
                "from_message_id, through_message_id, through_message_time, raw_memory, rollout_summary, rollout_slug, "
                "has_direct_human, direct_human_message_ids, usage_count, last_used_at, created_at, source_updated_at, "
                "source_conversation_deleted_at, forgotten_at) "
                "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', ?, ?, '', '') ON CONFLICT DO NOTHING",
                {r.ID, r.ConversationID, r.AgentID, r.WorkspacePath, r.FromMessageID, r.ThroughMessageID,
                 memoryTimeText(r.ThroughMessageTime), r.RawMemory, r.RolloutSummary, r.RolloutSlug, has_direct_human,
                 direct_human, memoryTimeText(r.CreatedAt), memoryTimeText(r.SourceUpdatedAt)}));
  } else {
    // Check and increment are one statement: of two writers that both expect 4, the first leaves 5
    // and the second matches nothing. The stream, first message, creation time and usage are not
    // set, so they keep their stored values. Blanking forgotten_at makes a forgotten rollout live
    // again.
    VELMAR_ASSIGN_OR_RETURN(
        written,
        tx.Exec("UPDATE stage1_outputs SET workspace_path = ?, through_message_id = ?, through_message_time = ?, "
                "raw_memory = ?, rollout_summary = ?, rollout_slug = ?, has_direct_human = ?, "
                "direct_human_message_ids = ?, source_updated_at = ?, source_revision = source_revision + 1, "
                "forgotten_at = '' WHERE rollout_id = ? AND source_revision = ?",
                {r.WorkspacePath, r.ThroughMessageID, memoryTimeText(r.ThroughMessageTime), r.RawMemory,
                 r.RolloutSummary, r.RolloutSlug, has_direct_human, direct_human, memoryTimeText(r.SourceUpdatedAt),
                 r.ID, expected_revision}));
  }
  // Leaves before the cursor is written, so a lost save cannot move the cursor past messages whose
  // memory was not stored.
  if (written == 0) {
    VELMAR_TRY(tx.Rollback());
    return false;
  }
  // Runs on the transaction's connection, so the rollout and its cursor are committed together.
  VELMAR_TRY(writeCursor(tx.connection(), r.ConversationID, r.AgentID, r.ThroughMessageID, r.ThroughMessageTime,
                         r.SourceUpdatedAt));
  VELMAR_TRY(tx.Commit());
  return true;
}

// Replaces the whole selection and the active generation in one transaction, so the two cannot be
// committed apart. An empty list is allowed and leaves an empty selection.
base::Status Store::PublishGeneration(const base::Context& ctx, const std::string& generation_id,
                                      const std::vector<longmemory::Rollout>& rollouts, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  const std::string now_text = memoryTimeText(now);
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  VELMAR_TRY(tx.Exec("DELETE FROM phase2_selection"));
  for (const longmemory::Rollout& r : rollouts) {
    // Stores the revision held by the caller's copy, not the row's current one;
    // Phase2SelectionMatches later compares against it.
    VELMAR_TRY(tx.Exec("INSERT INTO phase2_selection (rollout_id, source_revision, selected_at) VALUES (?, ?, ?)",
                       {r.ID, r.SourceRevision, now_text}));
  }
  // updated_at doubles as the publication time that ActiveGenerationInfo returns.
  VELMAR_TRY(tx.Exec("INSERT INTO metadata (key, value, updated_at) VALUES ('active_generation', ?, ?) "
                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
                     {generation_id, now_text}));
  return tx.Commit();
}

// The context check and the lock are left to ActiveGenerationInfo.
base::Result<std::string> Store::ActiveGeneration(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(ActiveGenerationRecord active, ActiveGenerationInfo(ctx));
  return std::move(active.ID);
}

// Until the first publish there is no such metadata row, and the answer is ErrMemoryNotFound.
base::Result<ActiveGenerationRecord> Store::ActiveGenerationInfo(const base::Context& ctx) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  std::optional<ActiveGenerationRecord> found;
  VELMAR_TRY(conn_.Query("SELECT value, updated_at FROM metadata WHERE key = 'active_generation'", {},
                         [&](const store::Row& row) -> base::Status {
                           ActiveGenerationRecord active{.ID = row.Text(0)};
                           VELMAR_ASSIGN_OR_RETURN(active.PublishedAt,
                                                   parseMemoryTime("metadata.updated_at", row.TextView(1)));
                           found = std::move(active);
                           return base::Ok();
                         }));
  if (!found) return base::Fail(ErrMemoryNotFound);
  return *found;
}

// Compares by count and then by ID and revision. Equal counts with every rollout found prove equal
// sets only when the argument holds no ID twice, so callers pass distinct rollouts.
base::Result<bool> Store::Phase2SelectionMatches(const base::Context& ctx,
                                                 const std::vector<longmemory::Rollout>& rollouts) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  int64_t stored = 0;
  VELMAR_TRY(conn_.Query("SELECT COUNT(*) FROM phase2_selection", {}, [&](const store::Row& row) {
    stored = row.Int64(0);
    return base::Ok();
  }));
  // Catches selected rollouts that are absent from the argument, which the loop below would not
  // notice.
  if (stored != static_cast<int64_t>(rollouts.size())) return false;
  for (const longmemory::Rollout& r : rollouts) {
    int64_t revision = 0;  // revisions start at 1, so a rollout missing from the selection never matches
    VELMAR_TRY(conn_.Query("SELECT source_revision FROM phase2_selection WHERE rollout_id = ?", {r.ID},
                           [&](const store::Row& row) {
                             revision = row.Int64(0);
                             return base::Ok();
                           }));
    if (revision != r.SourceRevision) return false;
  }
  return true;
}

// Returns the IDs that are both selected and not forgotten. The result follows the order of
// uniqueStrings, not the caller's, and unknown IDs are left out without an error.
base::Result<std::vector<std::string>> Store::AccessibleRolloutIDs(const base::Context& ctx,
                                                                   const std::vector<std::string>& rollout_ids) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::vector<std::string> accessible;
  std::lock_guard lock(mu_);
  for (const std::string& id : uniqueStrings(rollout_ids)) {
    int64_t count = 0;
    // The join is needed because a rollout forgotten after publishing can still have its selection
    // row.
    VELMAR_TRY(conn_.Query("SELECT COUNT(*) FROM phase2_selection s JOIN stage1_outputs o ON o.rollout_id = s.rollout_id "
                           "WHERE s.rollout_id = ? AND o.forgotten_at = ''",
                           {id}, [&](const store::Row& row) {
                             count = row.Int64(0);
                             return base::Ok();
                           }));
    if (count > 0) accessible.push_back(id);
  }
  return accessible;
}

// Counts a rollout at most once per run, using the (rollout_id, run_id) pair in
// rollout_usage_events as the record of what was counted.
base::Status Store::MarkRolloutsUsed(const base::Context& ctx, const std::vector<std::string>& rollout_ids,
                                     const std::string& run_id, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  const std::vector<std::string> ids = uniqueStrings(rollout_ids);
  // Without a run ID there is nothing to tell repeats apart, so a blank one counts nothing and
  // succeeds.
  if (ids.empty() || base::TrimSpace(run_id).empty()) return base::Ok();
  const std::string now_text = memoryTimeText(now);
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  for (const std::string& id : ids) {
    // Writes no row when the rollout is missing or forgotten, or when this run is already
    // recorded; recorded is 0 in all these cases.
    VELMAR_ASSIGN_OR_RETURN(
        int64_t recorded,
        tx.Exec("INSERT INTO rollout_usage_events (rollout_id, run_id, used_at) SELECT ?, ?, ? "
                "WHERE EXISTS (SELECT 1 FROM stage1_outputs WHERE rollout_id = ? AND forgotten_at = '') "
                "ON CONFLICT (rollout_id, run_id) DO NOTHING",
                {id, run_id, now_text, id}));
    // Skipping also keeps last_used_at: a run recorded at 10:00 and reported again at 11:00 leaves
    // 10:00 in place.
    if (recorded == 0) continue;
    VELMAR_TRY(tx.Exec("UPDATE stage1_outputs SET usage_count = usage_count + 1, last_used_at = ? WHERE rollout_id = ?",
                       {now_text, id}));
  }
  return tx.Commit();
}

}  // namespace velmar::longmemory
