// Rewriting history: replacing a cancelled human turn by an edited one, and cutting an agent's
// messages at a given message. Both are one transaction each, so a refusal or a failure at any step
// leaves the database exactly as it was.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_stream.h"
#include "internal/store/conversations.h"
#include "internal/store/errors.h"
#include "internal/store/record_queries.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The columns repeat fields of the JSON so that SQL can select by them. The order here must match
// the value list in InsertMessage.
constexpr std::string_view kInsertMessage =
    "INSERT INTO messages (id, conversation_id, agent_id, role, run_id, value_json, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// Writes the messages row only; a stream entry is a separate step, which RewriteCancelledTurn
// takes with appendSQLiteMessageItem.
base::Status InsertMessage(Transaction& tx, const domain::Message& message) {
  VELMAR_TRY(
      tx.Exec(kInsertMessage, {message.ID, message.ConversationID, message.AgentID, message.Role,
                               message.RunID, base::ToJsonText(message), timeString(message.CreatedAt)}));
  return base::Ok();
}

// Every turn of the conversation, decoded, in no particular order.
base::Result<std::vector<domain::ConversationTurn>> queryConversationTurnsInTx(
    const base::Context& ctx, Transaction& tx, std::string_view conversation_id) {
  VELMAR_TRY(CheckContext(ctx));
  return QueryRecords<domain::ConversationTurn>(
      tx.connection(), "SELECT value_json FROM conversation_turns WHERE conversation_id = ?",
      {conversation_id});
}

// The rules a turn must meet to be rewritten, first failing rule first.
base::Status validateRewriteTarget(std::string_view conversation_id,
                                   const std::vector<domain::ConversationTurn>& turns,
                                   const domain::ConversationTurn& turn) {
  // The caller finds the turn by ID alone, so it may belong to another conversation; that counts
  // as not found.
  if (turn.ConversationID != conversation_id) return base::Fail(ErrNotFound);
  if (turn.Status != domain::kRunCancelled) return base::Fail(ErrTurnNotCancelled);
  if (turn.Source.Kind != domain::kTurnSourceHuman || turn.Source.Channel != "chat") {
    return base::Fail(ErrTurnNotHuman);
  }
  // Only turns of the same agent matter: a later turn of another agent does not prevent the
  // rewrite.
  for (const domain::ConversationTurn& other : turns) {
    if (other.ID == turn.ID || other.AgentID != turn.AgentID || other.ConversationID != conversation_id)
      continue;
    // The order is instant, then ID, as on history pages. If turn-a and turn-b share an instant,
    // turn-a is refused because turn-b counts as later, and turn-b may be rewritten.
    const bool later = other.CreatedAt.After(turn.CreatedAt) ||
                       (other.CreatedAt.Equal(turn.CreatedAt) && other.ID > turn.ID);
    if (later) return base::Fail(ErrTurnNotLatest);
  }
  return base::Ok();
}

// Keeps the ID from the row's column beside the decoded run, because the deletions go by the
// column and not by the ID inside the JSON.
struct IdentifiedRun {
  std::string row_id;
  domain::Run run;
};

}  // namespace

// Works in three stages: check the target, collect its runs and messages, then delete them and
// insert the replacement. Each refusal comes before the first write. The new turn takes its
// conversation and agent from the cancelled one, whatever the caller put there.
base::Status SQLiteStore::RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                               std::string_view turn_id,
                                               const domain::ConversationTurn& new_turn_in,
                                               const domain::Message& new_message_in) {
  VELMAR_TRY(CheckContext(ctx));
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    Connection& conn = tx.connection();
    // Inside the transaction, so the conversation cannot go away between the check and the rewrite.
    VELMAR_TRY(requireSQLiteConversation(conn, conversation_id));
    VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn,
                            QueryRecord<domain::ConversationTurn>(
                                conn, "SELECT value_json FROM conversation_turns WHERE id = ?", {turn_id}));
    VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationTurn> turns,
                            queryConversationTurnsInTx(ctx, tx, conversation_id));
    VELMAR_TRY(validateRewriteTarget(conversation_id, turns, turn));

    // The turn's runs, by their row IDs.
    std::vector<IdentifiedRun> runs;
    // Must be complete before the messages are scanned, since a message may be tied to the turn
    // only through its run.
    std::unordered_set<std::string> run_ids;
    VELMAR_TRY(conn.Query(
        "SELECT id, value_json FROM runs WHERE conversation_id = ? ORDER BY created_at ASC, id ASC",
        {conversation_id}, [&](const Row& row) -> base::Status {
          VELMAR_ASSIGN_OR_RETURN(domain::Run run, base::FromJsonText<domain::Run>(row.TextView(1)));
          // The turn ID comes from the JSON, so all runs of the conversation are decoded here, and
          // one that does not decode fails the rewrite.
          if (run.TurnID != turn.ID) return base::Ok();
          run_ids.insert(row.Text(0));
          runs.push_back({row.Text(0), std::move(run)});
          return base::Ok();
        }));

    // The turn's messages: those of the turn or of one of its runs, and its trigger message, which
    // belongs to it whatever turn ID it carries.
    std::optional<domain::Message> trigger;
    // IDs are gathered first and deleted after the scan, so the table does not change under the
    // running query.
    std::vector<std::string> doomed_messages;
    VELMAR_TRY(conn.Query("SELECT id, value_json FROM messages WHERE conversation_id = ?", {conversation_id},
                          [&](const Row& row) -> base::Status {
                            VELMAR_ASSIGN_OR_RETURN(domain::Message message,
                                                    base::FromJsonText<domain::Message>(row.TextView(1)));
                            std::string row_id = row.Text(0);
                            const bool is_trigger =
                                !turn.TriggerMessageID.empty() && row_id == turn.TriggerMessageID;
                            if (is_trigger) trigger = message;
                            if (is_trigger || message.TurnID == turn.ID ||
                                (!message.RunID.empty() && run_ids.contains(message.RunID))) {
                              doomed_messages.push_back(std::move(row_id));
                            }
                            return base::Ok();
                          }));
    // Without its trigger message in this conversation the turn cannot be shown to come from a
    // user, so it is refused.
    if (!trigger) return base::Fail(ErrNotFound);
    if (trigger->Role != domain::kRoleUser || trigger->ContextOnly) return base::Fail(ErrTurnNotHuman);

    // What the diagnostics side must purge: the turn alone names every span of it.
    VELMAR_TRY(appendObservabilityCleanup(ctx, tx, "", turn.ID, "", clock_->Now()));
    // The counter lives in memory, outside the transaction: if a later step fails, the rows come
    // back but the counter stays raised. A new value therefore means that messages may have
    // changed, not that they did.
    message_revision_.fetch_add(1);
    for (const std::string& id : doomed_messages)
      VELMAR_TRY(tx.Exec("DELETE FROM messages WHERE id = ?", {id}));
    VELMAR_TRY(tx.Exec("DELETE FROM conversation_items WHERE conversation_id = ? AND turn_id = ?",
                       {conversation_id, turn.ID}));
    // The deletion above finds entries by turn; this loop also removes those tied to one of its
    // runs under another turn ID.
    for (const IdentifiedRun& run : runs) {
      VELMAR_TRY(tx.Exec("DELETE FROM conversation_items WHERE run_id = ?", {run.row_id}));
      VELMAR_TRY(tx.Exec("DELETE FROM events WHERE run_id = ?", {run.row_id}));
      VELMAR_TRY(tx.Exec("DELETE FROM runs WHERE id = ?", {run.row_id}));
      VELMAR_TRY(tx.Exec("DELETE FROM permission_records WHERE run_id = ?", {run.row_id}));
    }
    // The compaction summarised history that is now being rewritten.
    VELMAR_TRY(tx.Exec("DELETE FROM agent_context_compactions WHERE conversation_id = ? AND agent_id = ?",
                       {conversation_id, turn.AgentID}));
    // Gone before the insert below, so the new turn does not clash with the old row even if it has
    // the same ID.
    VELMAR_TRY(tx.Exec("DELETE FROM conversation_turns WHERE id = ?", {turn_id}));

    // Copies, because the caller's values are const and the links must be set before the JSON is
    // made; that way columns and JSON agree. Turn and trigger message end up naming each other.
    domain::ConversationTurn new_turn = new_turn_in;
    domain::Message new_message = new_message_in;
    new_turn.ConversationID = std::string(conversation_id);
    new_turn.AgentID = turn.AgentID;
    new_turn.TriggerMessageID = new_message.ID;
    new_message.ConversationID = std::string(conversation_id);
    new_message.AgentID = turn.AgentID;
    new_message.TurnID = new_turn.ID;
    VELMAR_TRY(tx.Exec(
        "INSERT INTO conversation_turns (id, conversation_id, agent_id, status, value_json, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {new_turn.ID, new_turn.ConversationID, new_turn.AgentID, new_turn.Status, base::ToJsonText(new_turn),
         timeString(new_turn.CreatedAt)}));
    VELMAR_TRY(InsertMessage(tx, new_message));
    // Needs the TurnID set above to place the entry under the new turn. Its status is the
    // transaction's result, so a failure here undoes the whole rewrite.
    return appendSQLiteMessageItem(tx, new_message);
  });
}

// Changes the messages table alone; turns, runs and stream entries stay. With m1 at second 1, m2
// and m3 at second 2 and m4 at second 3, a cut at m3 removes m3 and m4 and keeps m1 and m2.
base::Status SQLiteStore::ReplaceAgentMessagesFrom(const base::Context& ctx, std::string_view conversation_id,
                                                   std::string_view agent_id, std::string_view message_id,
                                                   const domain::Message& replacement_in) {
  VELMAR_TRY(CheckContext(ctx));
  // Only conversation and agent are forced; the replacement keeps the ID and creation time the
  // caller gave it.
  domain::Message replacement = replacement_in;
  replacement.ConversationID = std::string(conversation_id);
  replacement.AgentID = std::string(agent_id);
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    VELMAR_TRY(requireSQLiteConversation(tx.connection(), conversation_id));
    // Stays empty when the message is missing or belongs to another conversation or agent, and the
    // call then ends before anything is deleted.
    std::optional<std::string> cut_at;
    VELMAR_TRY(
        tx.Query("SELECT created_at FROM messages WHERE id = ? AND conversation_id = ? AND agent_id = ?",
                 {message_id, conversation_id, agent_id}, [&cut_at](const Row& row) {
                   // Kept as the stored text, not parsed, because the deletion compares it with
                   // the same column as text.
                   cut_at = row.Text(0);
                   return base::Ok();
                 }));
    if (!cut_at) return base::Fail(ErrNotFound);
    message_revision_.fetch_add(1);
    // The message and everything after it in the agent's (created_at text, id) order.
    VELMAR_TRY(
        tx.Exec("DELETE FROM messages WHERE conversation_id = ? AND agent_id = ? "
                "AND (created_at > ? OR (created_at = ? AND id >= ?))",
                {conversation_id, agent_id, *cut_at, *cut_at, message_id}));
    // Has to follow the deletion: a replacement with a creation time at or after the cut could
    // otherwise be deleted along with the old messages.
    return InsertMessage(tx, replacement);
  });
}

}  // namespace velmar::store
