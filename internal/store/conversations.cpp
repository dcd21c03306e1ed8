// Conversations and their messages: the rows of `conversations` and `messages`, the messages'
// stream entries, and the cascade that removes a conversation with everything that belongs to it.
#include "internal/store/conversations.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/employee_enums.h"
#include "internal/resources/appearance.h"
#include "internal/store/conversation_stream.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// One match of the three is enough. The comparison is exact, so a title with a space around it
// does not count.
bool IsExecutiveAssistant(const domain::ConversationAgent& agent) {
  return agent.Role == domain::kEmployeeRoleExecutiveAssistant ||
         agent.Type == domain::kEmployeeRoleExecutiveAssistant ||
         agent.Title == domain::kExecutiveAssistantTitle;
}

// Serves the insert and the update alike, because both statements take the same five parameters in
// the same order, with the ID last. A change to one statement's parameters has to be made in the
// other and here.
base::Status WriteConversationRow(Connection& conn, std::string_view sql, const domain::Conversation& stored,
                                  std::string_view id, bool require_row) {
  auto written = conn.Exec(sql, {base::ToJsonText(stored), stored.WorkspacePath, timeString(stored.UpdatedAt),
                                 timeString(stored.CreatedAt), id});
  // An UPDATE that matches no row still succeeds in SQL, so the number of affected rows has to be
  // checked to report ErrNotFound. An INSERT needs no such check: it adds its row or fails.
  if (require_row) return sqliteRequireAffected(written);
  if (!written) return base::Fail(written.error());
  return base::Ok();
}

constexpr std::string_view kInsertConversation =
    "INSERT INTO conversations (value_json, workspace_path, updated_at, created_at, id) VALUES (?, ?, ?, ?, "
    "?)";
// The creation time is overwritten too, so a caller has to hand in the record with its original
// CreatedAt or the stored one is lost.
constexpr std::string_view kUpdateConversation =
    "UPDATE conversations SET value_json = ?, workspace_path = ?, updated_at = ?, created_at = ? WHERE id = "
    "?";

// The cascade of a conversation's rows, in the order they are removed. Every statement takes the
// conversation ID as its one parameter; the agent plans go before the tasks they are found through.
constexpr std::string_view kDeleteConversationRows[] = {
    "DELETE FROM messages WHERE conversation_id = ?",
    "DELETE FROM conversation_items WHERE conversation_id = ?",
    "DELETE FROM conversation_turns WHERE conversation_id = ?",
    "DELETE FROM agent_context_compactions WHERE conversation_id = ?",
    "DELETE FROM agent_inbox_messages WHERE conversation_id = ?",
    "DELETE FROM mailbox_receipts WHERE conversation_id = ?",
    "DELETE FROM mailbox_messages WHERE conversation_id = ?",
    "DELETE FROM events WHERE conversation_id = ?",
    "DELETE FROM runs WHERE conversation_id = ?",
    "DELETE FROM message_notices WHERE conversation_id = ?",
    "DELETE FROM team_task_agent_plans WHERE task_id IN (SELECT id FROM team_tasks WHERE conversation_id = "
    "?)",
    "DELETE FROM team_tasks WHERE conversation_id = ?",
};

}  // namespace

// Used on writes and on reads. Applying it again changes nothing: a known appearance stays as it
// is and anything else has already become the default. With "x" in the list, " x " becomes "x",
// while an empty or unlisted value becomes the default.
domain::Conversation normalizeConversation(domain::Conversation conversation) {
  const std::vector<std::string>& allowed = resources::ExecutiveAssistantAppearances();
  for (domain::ConversationAgent& agent : conversation.Participants) {
    if (!IsExecutiveAssistant(agent)) continue;
    // An own string, because the result is assigned back to the field it was cut from.
    const std::string trimmed(base::TrimSpace(agent.Appearance));
    const bool known =
        !trimmed.empty() && std::find(allowed.begin(), allowed.end(), trimmed) != allowed.end();
    agent.Appearance = known ? trimmed : std::string(resources::kDefaultAssistantAppearance);
  }
  return conversation;
}

// Runs on the caller's connection, so the check belongs to the same hold or transaction as the
// write that depends on it. Called outside of one, its answer could be outdated before the write.
base::Status requireSQLiteConversation(Connection& conn, std::string_view id) {
  // A query without rows is not an error, so the flag is what tells a missing conversation from a
  // found one.
  bool found = false;
  VELMAR_TRY(conn.Query("SELECT 1 FROM conversations WHERE id = ?", {id}, [&found](const Row&) {
    found = true;
    return base::Ok();
  }));
  if (!found) return base::Fail(ErrNotFound);
  return base::Ok();
}

// Normalises before it asks for the connection, which keeps the hold short. A single statement
// needs no explicit transaction.
base::Status SQLiteStore::CreateConversation(const base::Context& ctx,
                                             const domain::Conversation& conversation) {
  VELMAR_TRY(CheckContext(ctx));
  const domain::Conversation stored = normalizeConversation(conversation);
  return WithConnection(ctx, [&](Connection& conn) {
    return WriteConversationRow(conn, kInsertConversation, stored, stored.ID, /*require_row=*/false);
  });
}

base::Result<domain::Conversation> SQLiteStore::GetConversation(const base::Context& ctx,
                                                                std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) -> base::Result<domain::Conversation> {
    VELMAR_ASSIGN_OR_RETURN(
        domain::Conversation conversation,
        QueryRecord<domain::Conversation>(conn, "SELECT value_json FROM conversations WHERE id = ?", {id}));
    // Done on reading as well, so a row whose appearance is not in the present list is still
    // returned with the default. The row itself is not rewritten.
    return normalizeConversation(std::move(conversation));
  });
}

base::Result<std::vector<domain::Conversation>> SQLiteStore::ListConversations(const base::Context& ctx) {
  VELMAR_TRY(CheckContext(ctx));
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::Conversation> conversations, WithReader(ctx, [&](Connection& conn) {
        // The times are compared as text. They are stored in UTC with nine fraction digits, so
        // text order is time order; a zero time is stored as an empty text and comes last here.
        return QueryRecords<domain::Conversation>(
            conn, "SELECT value_json FROM conversations ORDER BY updated_at DESC, id ASC", {});
      }));
  // Runs after the reader has been given back, so a long list does not keep it busy.
  for (domain::Conversation& conversation : conversations)
    conversation = normalizeConversation(std::move(conversation));
  return conversations;
}

// Replaces the whole record without comparing it with the stored one. Two callers that read,
// change and write back in this way can undo each other's change; UpdateConversationParticipants
// does the reading inside its transaction for that reason.
base::Status SQLiteStore::UpdateConversation(const base::Context& ctx,
                                             const domain::Conversation& conversation) {
  VELMAR_TRY(CheckContext(ctx));
  const domain::Conversation stored = normalizeConversation(conversation);
  return WithConnection(ctx, [&](Connection& conn) {
    return WriteConversationRow(conn, kUpdateConversation, stored, stored.ID, /*require_row=*/true);
  });
}

base::Status SQLiteStore::UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                                         const ConversationChange& change) {
  VELMAR_TRY(CheckContext(ctx));
  // Reading, changing and writing share one transaction, so no other write can fall between the
  // read and the update.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    // The change function sees the record as stored, before normalisation.
    VELMAR_ASSIGN_OR_RETURN(domain::Conversation current,
                            QueryRecord<domain::Conversation>(
                                tx.connection(), "SELECT value_json FROM conversations WHERE id = ?", {id}));
    // An error of change leaves the lambda here, before anything is written.
    VELMAR_ASSIGN_OR_RETURN(domain::Conversation changed, change(std::move(current)));
    const domain::Conversation stored = normalizeConversation(std::move(changed));
    // Written under the given ID, whatever ID the change function left in the record.
    return WriteConversationRow(tx.connection(), kUpdateConversation, stored, id, /*require_row=*/true);
  });
}

base::Status SQLiteStore::DeleteConversation(const base::Context& ctx, std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    // First, so that the request exists exactly when the deletion commits.
    VELMAR_TRY(appendObservabilityCleanup(ctx, tx, "", "", id, clock_->Now()));
    // Makes the marks handed out earlier unusable, because their holders may have messages that
    // are about to go. The counter covers the whole store, so the next read in any other
    // conversation is a whole one too. A rollback does not take the increase back; that costs a
    // full read but gives no wrong result.
    message_revision_.fetch_add(1);
    // Removing no rows is fine for these statements, since a conversation may have no runs or
    // tasks. Only the conversation row itself must exist.
    for (std::string_view sql : kDeleteConversationRows) VELMAR_TRY(tx.Exec(sql, {id}));
    // No conversation row: the whole transaction, the clean-up request included, is rolled back.
    return sqliteRequireAffected(tx.Exec("DELETE FROM conversations WHERE id = ?", {id}));
  });
}

base::Status SQLiteStore::AddMessage(const base::Context& ctx, const domain::Message& message) {
  VELMAR_TRY(CheckContext(ctx));
  // Built before the transaction starts, to keep the time the connection is held short.
  const std::string value_json = base::ToJsonText(message);
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    // The conversation is looked up inside the transaction, so that a concurrent deletion cannot
    // leave the message behind without its conversation.
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), message.ConversationID));
    // Agent, role and run are repeated as columns so that queries can filter on them; what the
    // readers return is decoded from value_json.
    auto inserted =
        tx.Exec("INSERT INTO messages (id, conversation_id, agent_id, role, run_id, value_json, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                {message.ID, message.ConversationID, message.AgentID, message.Role, message.RunID, value_json,
                 timeString(message.CreatedAt)});
    // Writers that store the same message again (an inbox entry injected a second time) rely on
    // telling "already stored" apart.
    if (isSQLiteDuplicateKeyError(inserted)) return base::Fail(ErrAlreadyExists);
    // The other errors pass through unchanged. This has to follow the duplicate test, or the
    // database's own error would be returned in place of ErrAlreadyExists.
    VELMAR_TRY(inserted);
    // A failure here also undoes the message insert. The message revision is not raised, because
    // additions are found by their row number.
    return appendSQLiteMessageItem(tx, message);
  });
}

base::Result<std::vector<domain::Message>> SQLiteStore::ListMessages(const base::Context& ctx,
                                                                     std::string_view conversation_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Message>(
        conn, "SELECT value_json FROM messages WHERE conversation_id = ? ORDER BY created_at ASC, id ASC",
        {conversation_id});
  });
}

base::Result<domain::Message> SQLiteStore::GetConversationMessage(const base::Context& ctx,
                                                                  std::string_view conversation_id,
                                                                  std::string_view message_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    // The conversation is part of the condition, so the ID of a message in another conversation
    // gives ErrNotFound instead of that message.
    return QueryRecord<domain::Message>(conn, "SELECT value_json FROM messages WHERE id = ? AND conversation_id = ?",
                                        {message_id, conversation_id});
  });
}

// The ID settles equal creation times, which gives a fixed order that callers can merge into with
// AgentMessageBefore.
base::Result<std::vector<domain::Message>> SQLiteStore::ListAgentMessages(const base::Context& ctx,
                                                                          std::string_view conversation_id,
                                                                          std::string_view agent_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Message>(
        conn,
        "SELECT value_json FROM messages WHERE conversation_id = ? AND agent_id = ? "
        "ORDER BY created_at ASC, id ASC",
        {conversation_id, agent_id});
  });
}

// Looks up the creation time of the given message, then selects what sorts strictly after that
// pair of time and ID. With (t1, a), (t1, b) and (t2, a) stored, asking after (t1, a) gives the
// other two. The second query names ?3 and ?4 because the time is used twice but bound once.
base::Result<std::optional<std::vector<domain::Message>>> SQLiteStore::ListAgentMessagesAfter(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    std::string_view message_id) {
  VELMAR_TRY(CheckContext(ctx));
  using Found = std::optional<std::vector<domain::Message>>;
  // Both statements run under one hold of the connection, so the message cannot be deleted between
  // them.
  return WithConnection(ctx, [&](Connection& conn) -> base::Result<Found> {
    // Optional rather than an empty string, because a message with a zero time is stored with an
    // empty created_at and still has to count as found.
    std::optional<std::string> created_at;
    VELMAR_TRY(conn.Query("SELECT created_at FROM messages WHERE id = ? AND conversation_id = ? AND agent_id = ?",
                          {message_id, conversation_id, agent_id}, [&](const Row& row) -> base::Status {
                            created_at = row.Text(0);
                            return base::Ok();
                          }));
    // Unlike an empty list, which means that the message exists and nothing follows it.
    if (!created_at) return Found();
    // The order of ListAgentMessages is (created_at, id): what follows the message in it.
    VELMAR_ASSIGN_OR_RETURN(
        std::vector<domain::Message> after,
        QueryRecords<domain::Message>(conn,
                                      "SELECT value_json FROM messages WHERE conversation_id = ? AND agent_id = ? "
                                      "AND (created_at > ?3 OR (created_at = ?3 AND id > ?4)) "
                                      "ORDER BY created_at ASC, id ASC",
                                      {conversation_id, agent_id, *created_at, message_id}));
    return Found(std::move(after));
  });
}

// The first store gets 1, so a default mark with Origin 0 matches none. The counter is atomic
// because stores may be opened from several threads, and its numbers mean nothing outside this
// process.
uint64_t SQLiteStore::newMessageRevisionOrigin() {
  static std::atomic<uint64_t> opened = 0;
  return ++opened;
}

// One lambda does both kinds of read: without a mark the whole list, with one the rows added after
// it. A mark does not record its conversation or agent, so the caller must hand it back with the
// same pair it was taken for.
base::Result<AgentMessagesRead> SQLiteStore::ReadAgentMessagesSince(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    const std::optional<AgentMessagesMark>& since) {
  VELMAR_TRY(CheckContext(ctx));
  // On the writer, between two of its writes: the revision and the rows belong to one state, which a
  // read connection's separate statements would not promise.
  return WithConnection(ctx, [&](Connection& conn) -> base::Result<AgentMessagesRead> {
    // Loaded while the connection is held and used both for the check of the mark and for the new
    // mark, so the two cannot differ.
    const uint64_t revision = message_revision_.load();
    // The first row read, to tell whether rows added since a mark all follow it.
    std::string first_created_at;
    std::string first_id;
    auto read = [&](const AgentMessagesMark* after) -> base::Result<AgentMessagesRead> {
      // Starts from the old mark, so a read that finds nothing new returns the same position
      // instead of an empty one.
      AgentMessagesRead got{.Mark = after ? *after : AgentMessagesMark{}, .Whole = after == nullptr};
      got.Mark.Origin = message_revision_origin_;
      got.Mark.Revision = revision;
      // By row, not by time: a message stored now may carry an older time than the last one read.
      const std::string_view sql =
          after ? "SELECT rowid, created_at, id, value_json FROM messages "
                  "WHERE conversation_id = ? AND agent_id = ? AND rowid > ? ORDER BY created_at ASC, id ASC"
                : "SELECT rowid, created_at, id, value_json FROM messages "
                  "WHERE conversation_id = ? AND agent_id = ? ORDER BY created_at ASC, id ASC";
      std::vector<Value> args = {conversation_id, agent_id};
      // Fills the third placeholder, which only the query with a mark has.
      if (after) args.emplace_back(after->LastRowID);
      VELMAR_TRY(conn.Query(sql, args, [&](const Row& row) -> base::Status {
        const std::string_view value_json = row.TextView(3);
        VELMAR_ASSIGN_OR_RETURN(domain::Message message, base::FromJsonText<domain::Message>(value_json));
        // Rows arrive in time order, not in row order. For rows 7, 9 and 8 the mark must hold 9;
        // taking the last one would read row 9 a second time.
        got.Mark.LastRowID = std::max(got.Mark.LastRowID, row.Int64(0));
        // Overwritten by each row, so in the end it holds the position of the last message in list
        // order.
        got.Mark.LastCreatedAt = row.Text(1);
        got.Mark.LastID = row.Text(2);
        // Must come before the push_back below, while an empty list still means that this is the
        // first row.
        if (got.Messages.empty())
          std::tie(first_created_at, first_id) = std::tie(got.Mark.LastCreatedAt, got.Mark.LastID);
        got.StoredBytes += static_cast<int64_t>(value_json.size());
        got.Messages.push_back(std::move(message));
        return base::Ok();
      }));
      return got;
    };
    // The origin is compared as well as the revision, because two stores can have reached the same
    // count with different rows.
    if (!since || since->Origin != message_revision_origin_ || since->Revision != revision)
      return read(nullptr);
    VELMAR_ASSIGN_OR_RETURN(AgentMessagesRead added, read(&*since));
    // A new row that sorts before the last one read belongs inside the list read before; the mark
    // keeps the last message of the merged list.
    if (!added.Messages.empty() &&
        std::tie(first_created_at, first_id) <= std::tie(since->LastCreatedAt, since->LastID)) {
      // Suppose the last message read was (10:00, b) and one stamped 09:59 is stored later. The
      // read set the mark back to 09:59, so the block below restores (10:00, b). If a 10:01
      // message came along too, the mark already stands at 10:01 and stays, but the caller still
      // has to merge.
      added.InOrder = false;
      if (std::tie(added.Mark.LastCreatedAt, added.Mark.LastID) <
          std::tie(since->LastCreatedAt, since->LastID)) {
        added.Mark.LastCreatedAt = since->LastCreatedAt;
        added.Mark.LastID = since->LastID;
      }
    }
    // With nothing added, InOrder keeps its default of true and the caller's list stands as it is.
    return added;
  });
}

// INDEXED BY makes SQLite reject the statement when that index is missing or cannot be used,
// instead of falling back to a scan. Renaming or dropping the index therefore breaks this method.
// The conversation condition still applies, so a run ID given with another conversation yields an
// empty list.
base::Result<std::vector<domain::Message>> SQLiteStore::ListRunMessages(const base::Context& ctx,
                                                                        std::string_view conversation_id,
                                                                        std::string_view run_id) {
  VELMAR_TRY(CheckContext(ctx));
  return WithReader(ctx, [&](Connection& conn) {
    return QueryRecords<domain::Message>(
        conn,
        "SELECT value_json FROM messages INDEXED BY idx_messages_run_created "
        "WHERE run_id = ? AND conversation_id = ? ORDER BY created_at ASC, id ASC",
        {run_id, conversation_id});
  });
}

}  // namespace velmar::store
