// Message notices: created unread, listed through the one matching rule, marked read.
//
// The filter runs on the decoded records (domain::messageNoticeMatches), so every listing and
// marking reads the whole table; nothing removes notices but the deletion of their conversation.
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Every notice that the filter matches, oldest first, read over conn (or inside a transaction).
template <class Reader>
base::Result<std::vector<domain::MessageNotice>> MatchingNotices(Reader& reader,
                                                                 const domain::MessageNoticeFilter& filter) {
  std::vector<domain::MessageNotice> notices;
  VELMAR_TRY(reader.Query("SELECT value_json FROM message_notices ORDER BY created_at ASC, id ASC", {},
                          [&](const Row& row) -> base::Status {
                            VELMAR_ASSIGN_OR_RETURN(
                                auto notice, base::FromJsonText<domain::MessageNotice>(row.TextView(0)));
                            if (domain::messageNoticeMatches(notice, filter))
                              notices.push_back(std::move(notice));
                            return base::Ok();
                          }));
  return notices;
}

}  // namespace

base::Status SQLiteStore::CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string json = base::ToJsonText(notice);
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(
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
  return WithReader(ctx, [&](Connection& conn) { return MatchingNotices(conn, filter); });
}

base::Result<int64_t> SQLiteStore::MarkMessageNoticesRead(const base::Context& ctx,
                                                          const domain::MessageNoticeFilter& filter,
                                                          const base::Time& read_at) {
  VELMAR_TRY(CheckContext(ctx));
  // The notices are chosen inside the same transaction that marks them. Chosen before it, two
  // concurrent marks would both see a notice unread, both count it and the second would overwrite
  // the first read time; a notice deleted in between would fail the whole mark.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<int64_t> {
    VELMAR_ASSIGN_OR_RETURN(std::vector<domain::MessageNotice> notices, MatchingNotices(tx, filter));
    int64_t marked = 0;
    for (domain::MessageNotice& notice : notices) {
      if (notice.Status == domain::kNoticeRead) continue;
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
