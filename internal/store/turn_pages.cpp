// Turn history pages: one page of a conversation's turns with their runs and stream entries, read
// as one snapshot, and the cursors that lead to older pages.
#include "internal/store/turn_pages.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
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

// The rows of the conversation's turns or runs (of one agent when agent_id is not empty), in
// stored creation time order, then ID.
template <class T>
base::Result<std::vector<T>> ReadConversationRows(Connection& conn, std::string_view table,
                                                  std::string_view conversation_id,
                                                  std::string_view agent_id) {
  std::string sql = "SELECT value_json FROM ";
  sql.append(table);
  if (agent_id.empty()) {
    sql.append(" WHERE conversation_id = ? ORDER BY created_at ASC, id ASC");
    return QueryRecords<T>(conn, sql, {conversation_id});
  }
  sql.append(" WHERE conversation_id = ? AND agent_id = ? ORDER BY created_at ASC, id ASC");
  return QueryRecords<T>(conn, sql, {conversation_id, agent_id});
}

base::Result<std::vector<domain::ConversationItem>> ReadTurnItems(
    Connection& conn, std::string_view conversation_id, const std::vector<domain::ConversationTurn>& turns) {
  std::vector<domain::ConversationItem> items;
  for (size_t start = 0; start < turns.size(); start += kMaxIDsPerQuery) {
    const size_t count = std::min(kMaxIDsPerQuery, turns.size() - start);
    std::string sql =
        "SELECT sequence, value_json FROM conversation_items WHERE conversation_id = ? AND turn_id IN (";
    std::vector<Value> args;
    args.reserve(count + 1);
    args.emplace_back(conversation_id);
    for (size_t i = 0; i < count; ++i) {
      sql.append(i == 0 ? "?" : ", ?");
      args.emplace_back(turns[start + i].ID);
    }
    sql.append(") ORDER BY sequence ASC");
    VELMAR_TRY(conn.Query(sql, args, [&items](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(domain::ConversationItem item,
                              base::FromJsonText<domain::ConversationItem>(row.TextView(1)));
      item.Sequence = row.Int64(0);
      items.push_back(std::move(item));
      return base::Ok();
    }));
  }
  return items;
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
                                ReadConversationRows<domain::ConversationTurn>(
                                    conn, "conversation_turns", conversation_id, options.AgentID));
        out.selection =
            selectConversationTurnPage(std::move(turns), options.Limit, options.Before, options.AgentID);
        VELMAR_ASSIGN_OR_RETURN(
            out.runs, ReadConversationRows<domain::Run>(conn, "runs", conversation_id, options.AgentID));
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
