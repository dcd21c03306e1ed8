// Turn history pages: one page of a conversation's turns with their runs and stream entries, read
// as one snapshot, and the cursors that lead to older pages.
#include "internal/store/turn_pages.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

constexpr std::string_view kCursorKeyPrefix = "turn:";

// Bounds the placeholders of one IN list of turn IDs; a newest page may hold many active turns.
constexpr size_t kMaxIDsPerQuery = 400;

bool TimeThenID(const base::Time& a_time, std::string_view a_id, const base::Time& b_time,
                std::string_view b_id) {
  if (a_time.Before(b_time)) return true;
  if (b_time.Before(a_time)) return false;
  return a_id < b_id;
}

void SortTurns(std::vector<domain::ConversationTurn>& turns) {
  std::stable_sort(turns.begin(), turns.end(), [](const auto& a, const auto& b) {
    return TimeThenID(a.CreatedAt, a.ID, b.CreatedAt, b.ID);
  });
}

int64_t ClampLimit(int64_t limit) {
  if (limit <= 0) return domain::kDefaultTurnPageLimit;
  return std::min(limit, domain::kMaxTurnPageLimit);
}

// A deferred read transaction on a connection the caller holds: the page's reads see one snapshot.
// Rolled back unless committed.
class ReadTransaction {
 public:
  static base::Result<ReadTransaction> Begin(Connection& conn) {
    VELMAR_TRY(conn.Exec("BEGIN"));
    return ReadTransaction(conn);
  }
  ReadTransaction(ReadTransaction&& other) noexcept
      : conn_(other.conn_), open_(std::exchange(other.open_, false)) {}
  ReadTransaction& operator=(ReadTransaction&&) = delete;
  ~ReadTransaction() {
    if (open_) (void)conn_->Exec("ROLLBACK");
  }
  // A failed commit leaves the transaction open for the destructor to roll back.
  base::Status Commit() {
    VELMAR_TRY(conn_->Exec("COMMIT"));
    open_ = false;
    return base::Ok();
  }

 private:
  explicit ReadTransaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
  bool open_ = true;
};

// The last instant a time column can hold in text order (9999-12-31T23:59:59.999999999Z); the zero
// time, as empty text, is the first.
const base::Time kLastColumnTime = base::Time::FromUnix(253402300799, 999999999);

// The newest limit + 1 eligible turns of the conversation (of one agent when agent_id is not empty),
// newest first: enough for the window and for knowing whether more come before it. The stored
// creation time text orders as the instants do, so the eligibility test of turnBeforeCursor is the
// same on the columns.
base::Result<std::vector<domain::ConversationTurn>> ReadNewestTurns(Connection& conn,
                                                                    std::string_view conversation_id,
                                                                    std::string_view agent_id,
                                                                    const std::optional<TurnCursor>& cursor,
                                                                    int64_t limit) {
  std::string sql = "SELECT value_json FROM conversation_turns WHERE conversation_id = ?";
  std::vector<Value> args{conversation_id};
  if (!agent_id.empty()) {
    sql.append(" AND agent_id = ?");
    args.emplace_back(agent_id);
  }
  if (cursor) {
    // A cursor outside the times a column can hold is before every turn or after every one.
    if (cursor->Time.Before(base::Time())) return std::vector<domain::ConversationTurn>{};
    if (!cursor->Time.After(kLastColumnTime)) {
      const std::string bound = timeString(cursor->Time);
      sql.append(" AND created_at <= ? AND (created_at < ? OR ? || id < ?)");
      args.insert(args.end(), {bound, bound, kCursorKeyPrefix, cursor->Key});
    }
  }
  sql.append(" ORDER BY created_at DESC, id DESC LIMIT ?");
  args.emplace_back(limit + 1);
  std::vector<domain::ConversationTurn> turns;
  VELMAR_TRY(conn.Query(sql, args, [&turns](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn,
                            base::FromJsonText<domain::ConversationTurn>(row.TextView(0)));
    turns.push_back(std::move(turn));
    return base::Ok();
  }));
  return turns;
}

// The turns of the conversation (or agent) that have not finished, from the partial index of them.
base::Result<std::vector<domain::ConversationTurn>> ReadUnfinishedTurns(Connection& conn,
                                                                        std::string_view conversation_id,
                                                                        std::string_view agent_id) {
  constexpr std::string_view kSelect =
      "SELECT value_json FROM conversation_turns INDEXED BY idx_conversation_turns_unfinished "
      "WHERE conversation_id = ? AND " VELMAR_SQL_TURN_UNFINISHED;
  if (agent_id.empty()) return QueryRecords<domain::ConversationTurn>(conn, kSelect, {conversation_id});
  return QueryRecords<domain::ConversationTurn>(conn, std::string(kSelect) + " AND agent_id = ?",
                                                {conversation_id, agent_id});
}

// Runs the query built by make_sql(placeholders) once per slice of at most kMaxIDsPerQuery turn IDs,
// with args_before, the slice's IDs and args_after bound in that order.
base::Status QueryPerTurnIDs(Connection& conn, const std::vector<domain::ConversationTurn>& turns,
                             const std::function<std::string(std::string_view placeholders)>& make_sql,
                             std::span<const Value> args_before, std::span<const Value> args_after,
                             const RowCallback& on_row) {
  for (size_t start = 0; start < turns.size(); start += kMaxIDsPerQuery) {
    const size_t count = std::min(kMaxIDsPerQuery, turns.size() - start);
    std::string placeholders;
    std::vector<Value> args(args_before.begin(), args_before.end());
    for (size_t i = 0; i < count; ++i) {
      placeholders.append(i == 0 ? "?" : ", ?");
      args.emplace_back(turns[start + i].ID);
    }
    args.insert(args.end(), args_after.begin(), args_after.end());
    VELMAR_TRY(conn.Query(make_sql(placeholders), args, on_row));
  }
  return base::Ok();
}

// The runs of the selected turns (of the agent when agent_id is not empty), found by the turn ID in
// their JSON, and the rows without a readable turn ID, which then fail the page as they fail to
// decode.
base::Result<std::vector<domain::Run>> ReadTurnRuns(Connection& conn, std::string_view conversation_id,
                                                    std::string_view agent_id,
                                                    const std::vector<domain::ConversationTurn>& turns) {
  const std::string agent_filter = agent_id.empty() ? "" : " AND agent_id = ?";
  std::vector<Value> after;
  if (!agent_id.empty()) after.emplace_back(agent_id);
  std::vector<domain::Run> runs;
  const RowCallback keep = [&runs](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(domain::Run run, base::FromJsonText<domain::Run>(row.TextView(0)));
    runs.push_back(std::move(run));
    return base::Ok();
  };
  constexpr std::string_view kSelect =
      "SELECT value_json FROM runs INDEXED BY idx_runs_conversation_turn WHERE conversation_id = ? "
      "AND " VELMAR_SQL_RUN_TURN_ID;
  const Value conversation(conversation_id);
  VELMAR_TRY(QueryPerTurnIDs(
      conn, turns,
      [&](std::string_view placeholders) {
        return std::string(kSelect) + " IN (" + std::string(placeholders) + ")" + agent_filter;
      },
      std::span(&conversation, 1), after, keep));
  std::vector<Value> args{conversation_id};
  args.insert(args.end(), after.begin(), after.end());
  VELMAR_TRY(conn.Query(std::string(kSelect) + " IS NULL" + agent_filter, args, keep));
  return runs;
}

base::Result<std::vector<domain::ConversationItem>> ReadTurnItems(
    Connection& conn, std::string_view conversation_id, const std::vector<domain::ConversationTurn>& turns) {
  std::vector<domain::ConversationItem> items;
  const Value conversation(conversation_id);
  VELMAR_TRY(QueryPerTurnIDs(
      conn, turns,
      [](std::string_view placeholders) {
        // Named, or the planner may walk the whole stream in sequence order to spare a small sort.
        return "SELECT sequence, value_json FROM conversation_items INDEXED BY "
               "idx_conversation_items_turn_sequence "
               "WHERE conversation_id = ? AND turn_id IN (" +
               std::string(placeholders) + ") ORDER BY sequence ASC";
      },
      std::span(&conversation, 1), {},
      [&items](const Row& row) -> base::Status {
        VELMAR_ASSIGN_OR_RETURN(domain::ConversationItem item,
                                base::FromJsonText<domain::ConversationItem>(row.TextView(1)));
        item.Sequence = row.Int64(0);
        items.push_back(std::move(item));
        return base::Ok();
      }));
  return items;
}

// The turns a page is chosen from: the newest eligible ones and, on the newest page, every unfinished
// one; each once. selectConversationTurnPage gives the same page for them as for all the turns of
// the conversation: the window is the newest turns, and older turns matter only when unfinished.
base::Result<std::vector<domain::ConversationTurn>> ReadPageCandidates(
    Connection& conn, std::string_view conversation_id, const domain::ConversationTurnPageOptions& options) {
  const std::optional<TurnCursor> cursor = parseConversationTurnCursor(options.Before);
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::ConversationTurn> turns,
      ReadNewestTurns(conn, conversation_id, options.AgentID, cursor, ClampLimit(options.Limit)));
  if (cursor) return turns;
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationTurn> unfinished,
                          ReadUnfinishedTurns(conn, conversation_id, options.AgentID));
  std::unordered_set<std::string> seen;
  for (const domain::ConversationTurn& turn : turns) seen.insert(turn.ID);
  for (domain::ConversationTurn& turn : unfinished) {
    if (seen.insert(turn.ID).second) turns.push_back(std::move(turn));
  }
  return turns;
}

}  // namespace

std::string formatConversationTurnCursor(const domain::ConversationTurn& turn) {
  return turn.CreatedAt.UTC().FormatRFC3339Nano() + "|" + std::string(kCursorKeyPrefix) + turn.ID;
}

std::optional<TurnCursor> parseConversationTurnCursor(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  auto time = base::Time::ParseRFC3339(text.substr(0, bar));
  if (!time) return std::nullopt;
  return TurnCursor{.Time = *time, .Key = std::string(text.substr(bar + 1))};
}

bool turnBeforeCursor(const base::Time& cursor_time, std::string_view cursor_key,
                      const domain::ConversationTurn& turn) {
  if (turn.CreatedAt.Before(cursor_time)) return true;
  if (turn.CreatedAt.After(cursor_time)) return false;
  return std::string(kCursorKeyPrefix) + turn.ID < cursor_key;
}

TurnPageSelection selectConversationTurnPage(std::vector<domain::ConversationTurn> turns, int64_t limit,
                                             std::string_view before, std::string_view agent_id) {
  if (!agent_id.empty()) {
    std::erase_if(turns, [agent_id](const domain::ConversationTurn& t) { return t.AgentID != agent_id; });
  }
  SortTurns(turns);
  const std::optional<TurnCursor> cursor = parseConversationTurnCursor(before);

  std::vector<const domain::ConversationTurn*> eligible;
  eligible.reserve(turns.size());
  for (const domain::ConversationTurn& turn : turns) {
    if (!cursor || turnBeforeCursor(cursor->Time, cursor->Key, turn)) eligible.push_back(&turn);
  }

  TurnPageSelection selection;
  const int64_t clamped = ClampLimit(limit);
  const size_t window = std::min(eligible.size(), static_cast<size_t>(clamped));
  const size_t first = eligible.size() - window;
  for (size_t i = first; i < eligible.size(); ++i) {
    selection.Turns.push_back(*eligible[i]);
    selection.IDs.insert(eligible[i]->ID);
  }

  selection.Info.TurnLimit = clamped;
  selection.Info.HasMoreBefore = eligible.size() > static_cast<size_t>(clamped);
  if (window > 0) {
    selection.Info.OldestCursor = formatConversationTurnCursor(*eligible[first]);
    selection.Info.NewestCursor = formatConversationTurnCursor(*eligible.back());
  }

  // The newest page shows every unfinished turn, however old: the user must see what still waits or
  // runs. Older pages are plain windows.
  if (!cursor) {
    bool added = false;
    for (const domain::ConversationTurn& turn : turns) {
      if (domain::RunStatusFinal(turn.Status) || selection.IDs.contains(turn.ID)) continue;
      selection.Turns.push_back(turn);
      selection.IDs.insert(turn.ID);
      added = true;
    }
    if (added) SortTurns(selection.Turns);
  }
  return selection;
}

std::vector<domain::ConversationTurnSnapshot> buildConversationTurnSnapshots(
    std::span<const domain::Run> runs, std::span<const domain::ConversationItem> items,
    const TurnPageSelection& selection) {
  std::unordered_map<std::string, std::vector<domain::Run>> runs_by_turn;
  for (const domain::Run& run : runs) {
    if (selection.IDs.contains(run.TurnID)) runs_by_turn[run.TurnID].push_back(run);
  }
  for (auto& [turn_id, group] : runs_by_turn) {
    std::stable_sort(group.begin(), group.end(), [](const domain::Run& a, const domain::Run& b) {
      return TimeThenID(a.CreatedAt, a.ID, b.CreatedAt, b.ID);
    });
  }
  std::unordered_map<std::string, std::vector<domain::ConversationItem>> items_by_turn;
  for (const domain::ConversationItem& item : items) {
    if (selection.IDs.contains(item.TurnID)) items_by_turn[item.TurnID].push_back(item);
  }
  for (auto& [turn_id, group] : items_by_turn) {
    std::stable_sort(group.begin(), group.end(),
                     [](const domain::ConversationItem& a, const domain::ConversationItem& b) {
                       return a.Sequence < b.Sequence;
                     });
  }

  std::vector<domain::ConversationTurnSnapshot> snapshots;
  snapshots.reserve(selection.Turns.size());
  for (const domain::ConversationTurn& turn : selection.Turns) {
    domain::ConversationTurnSnapshot snapshot{.Turn = turn};
    if (auto it = runs_by_turn.find(turn.ID); it != runs_by_turn.end()) snapshot.Runs = std::move(it->second);
    if (auto it = items_by_turn.find(turn.ID); it != items_by_turn.end())
      snapshot.Items = std::move(it->second);
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

base::Result<domain::ConversationTurnPage> SQLiteStore::ListConversationTurnPage(
    const base::Context& ctx, std::string_view conversation_id,
    const domain::ConversationTurnPageOptions& options) {
  VELMAR_TRY(CheckContext(ctx));
  struct Read {
    TurnPageSelection selection;
    std::vector<domain::Run> runs;
    std::vector<domain::ConversationItem> items;
    int64_t event_cursor = 0;
  };
  VELMAR_ASSIGN_OR_RETURN(
      Read read, WithConnection(ctx, [&](Connection& conn) -> base::Result<Read> {
        VELMAR_ASSIGN_OR_RETURN(ReadTransaction tx, ReadTransaction::Begin(conn));
        int64_t conversations = 0;
        VELMAR_TRY(conn.Query("SELECT COUNT(*) FROM conversations WHERE id = ?", {conversation_id},
                              [&conversations](const Row& row) {
                                conversations = row.Int64(0);
                                return base::Ok();
                              }));
        if (conversations == 0) return base::Fail(ErrNotFound);

        Read out;
        VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationTurn> turns,
                                ReadPageCandidates(conn, conversation_id, options));
        out.selection =
            selectConversationTurnPage(std::move(turns), options.Limit, options.Before, options.AgentID);
        VELMAR_ASSIGN_OR_RETURN(out.runs,
                                ReadTurnRuns(conn, conversation_id, options.AgentID, out.selection.Turns));
        if (!out.selection.Turns.empty()) {
          VELMAR_ASSIGN_OR_RETURN(out.items, ReadTurnItems(conn, conversation_id, out.selection.Turns));
        }
        VELMAR_TRY(
            conn.Query("SELECT COALESCE(MAX(sequence), 0) FROM conversation_items WHERE conversation_id = ?",
                       {conversation_id}, [&out](const Row& row) {
                         out.event_cursor = row.Int64(0);
                         return base::Ok();
                       }));
        VELMAR_TRY(tx.Commit());
        return out;
      }));

  domain::ConversationTurnPage page;
  page.Turns = buildConversationTurnSnapshots(read.runs, read.items, read.selection);
  page.PageInfo = std::move(read.selection.Info);
  page.EventCursor = read.event_cursor;
  return page;
}

}  // namespace velmar::store
