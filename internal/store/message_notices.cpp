// Message notices: created unread, listed through the one matching rule, marked read.
//
// The web UI polls the unread summary and notices are never removed while their conversation
// lives, so a listing must cost what it returns, not what the table has piled up: the filter's
// fields that have a copied column (and the ID list) become the WHERE clause, served by the
// table's indexes, and only the rows it selects are decoded. The run and employee IDs have no
// column; domain::messageNoticeMatches on the decoded records settles them, and with them the
// whole rule, so the SQL only ever narrows what is read.
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Which notices a marking may change: the ones not read yet. A read notice keeps its read time
// and is not counted, so it need not be read back and decoded either.
enum class Choice { kAll, kNotRead };

// The SELECT of the filter's notices, oldest first, and its arguments.
struct NoticeQuery {
  std::string sql;
  std::vector<Value> args;
};

NoticeQuery matchingNoticesQuery(const domain::MessageNoticeFilter& filter, Choice choice) {
  NoticeQuery q{.sql = "SELECT value_json FROM message_notices"};
  std::string_view joiner = " WHERE ";
  auto add = [&](std::string_view condition) {
    q.sql.append(joiner).append(condition);
    joiner = " AND ";
  };
  auto add_equal = [&](std::string_view column, const std::string& value) {
    if (value.empty()) return;
    add(std::string(column) + " = ?");
    q.args.emplace_back(value);
  };
  add_equal("status", filter.Status);
  add_equal("scope", filter.Scope);
  add_equal("conversation_id", filter.ConversationID);
  add_equal("target_type", filter.TargetType);
  add_equal("target_id", filter.TargetID);
  add_equal("agent_id", filter.AgentID);
  if (!filter.IDs.empty()) {
    // One argument however long the list: a JSON array read back by json_each, so that no list
    // runs into SQLite's limit on the number of bound values.
    add("id IN (SELECT value FROM json_each(?))");
    q.args.emplace_back(base::ToJsonText(filter.IDs));
  }
  if (choice == Choice::kNotRead) add("status <> 'read'");
  q.sql.append(" ORDER BY created_at ASC, id ASC");
  return q;
}

// Every notice that the filter matches, oldest first, read over conn (or inside a transaction).
template <class Reader>
base::Result<std::vector<domain::MessageNotice>> MatchingNotices(Reader& reader,
                                                                 const domain::MessageNoticeFilter& filter,
                                                                 Choice choice) {
  const NoticeQuery q = matchingNoticesQuery(filter, choice);
  std::vector<domain::MessageNotice> notices;
  VELMAR_TRY(reader.Query(q.sql, q.args, [&](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(auto notice, base::FromJsonText<domain::MessageNotice>(row.TextView(0)));
    if (domain::messageNoticeMatches(notice, filter)) notices.push_back(std::move(notice));
    return base::Ok();
  }));
  return notices;
}

}  // namespace

base::Status SQLiteStore::CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(notice);
  VELMAR_TRY(WithTransaction(ctx, [&](Transaction& tx) {
    return tx.Exec(
        "INSERT INTO message_notices (id, value_json, status, scope, conversation_id, target_type, "
        "target_id, "
        "agent_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {notice.ID, json, notice.Status, notice.Scope, notice.ConversationID, notice.TargetType,
         notice.TargetID, notice.AgentID, timeString(notice.CreatedAt)});
  }));
  return base::Ok();
}

base::Result<std::vector<domain::MessageNotice>> SQLiteStore::ListMessageNotices(
    const base::Context& ctx, const domain::MessageNoticeFilter& filter) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) { return MatchingNotices(conn, filter, Choice::kAll); });
}

base::Result<int64_t> SQLiteStore::MarkMessageNoticesRead(const base::Context& ctx,
                                                          const domain::MessageNoticeFilter& filter,
                                                          const base::Time& read_at) {
  VELMAR_TRY(CheckContext(ctx));
  // The notices are chosen inside the same transaction that marks them. Chosen before it, two
  // concurrent marks would both see a notice unread, both count it and the second would overwrite
  // the first read time; a notice deleted in between would fail the whole mark.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<int64_t> {
    VELMAR_ASSIGN_OR_RETURN(std::vector<domain::MessageNotice> notices,
                            MatchingNotices(tx, filter, Choice::kNotRead));
    int64_t marked = 0;
    for (domain::MessageNotice& notice : notices) {
      if (notice.Status == domain::kNoticeRead) continue;  // the record decides, should its column disagree
      notice.Status = domain::kNoticeRead;
      notice.ReadAt = read_at;
      VELMAR_TRY(
          sqliteRequireAffected(tx.Exec("UPDATE message_notices SET value_json = ?, status = ? WHERE id = ?",
                                        {base::ToJsonText(notice), notice.Status, notice.ID})));
      ++marked;
    }
    return marked;
  });
}

}  // namespace velmar::store
