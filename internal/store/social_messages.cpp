// Friend and group messages: plain columns, no JSON, attachments from the attachment store.
//
// Their time columns hold the full fixed-width time text (timeString's form) for every time, the
// zero time included ("0001-01-01T00:00:00.000000000Z" rather than the empty text that the other
// tables write), and every read parses them back (parseTimeColumn). Text order is still time order, the
// zero time first, so the lists' ordering and the other tables' comparisons agree.
#include <string>
#include <vector>

#include "internal/base/time.h"
#include "internal/store/errors.h"
#include "internal/store/social_attachments.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The order is a contract with two other places: the eight placeholders and bound values of
// UpsertFriendMessage, and the indexes 0 to 7 in scanFriendMessage. A column added or moved here
// must be changed in both, or values land under the wrong name without an SQL error.
constexpr std::string_view kFriendColumns =
    "id, account_user_id, friend_user_id, direction, content, status, created_at, updated_at";
// Thirteen columns, matched by position with the thirteen placeholders of UpsertSocialGroupMessage
// and the indexes 0 to 12 of scanSocialGroupMessage.
constexpr std::string_view kGroupColumns =
    "id, account_user_id, group_id, sender_kind, sender_id, sender_owner_user_id, sender_name, "
    "target_agent_id, "
    "direction, content, status, created_at, updated_at";

// The time text of these two tables: timeString's fixed-width UTC form, also for the zero time.
std::string fullTimeString(const base::Time& t) { return t.FormatFixedNanoUTC(); }

// Fills the message from one row by column position. Attachments stay empty here, because this
// runs while the query is still stepping; ListHistory adds them afterwards.
base::Result<domain::FriendMessage> scanFriendMessage(const Row& row) {
  domain::FriendMessage m;
  m.ID = row.Text(0);
  m.AccountUserID = row.Text(1);
  m.FriendUserID = row.Text(2);
  m.Direction = row.Text(3);
  m.Content = row.Text(4);
  m.Status = row.Text(5);
  // Writes through this store never leave a time empty, so kInvalid makes empty text an error here
  // instead of a zero time. The failure leaves the row callback and ends the whole read.
  VELMAR_ASSIGN_OR_RETURN(
      m.CreatedAt, parseTimeColumn("friend_messages.created_at", row.TextView(6), EmptyTimeText::kInvalid));
  VELMAR_ASSIGN_OR_RETURN(
      m.UpdatedAt, parseTimeColumn("friend_messages.updated_at", row.TextView(7), EmptyTimeText::kInvalid));
  return m;
}

// The row reader shared by the group list and the single read: the thirteen columns of
// kGroupColumns in table order.
base::Result<domain::SocialGroupMessage> scanSocialGroupMessage(const Row& row) {
  domain::SocialGroupMessage m;
  m.ID = row.Text(0);
  m.AccountUserID = row.Text(1);
  m.GroupID = row.Text(2);
  m.SenderKind = row.Text(3);
  m.SenderID = row.Text(4);
  m.SenderOwnerUserID = row.Text(5);
  m.SenderName = row.Text(6);
  m.TargetAgentID = row.Text(7);
  m.Direction = row.Text(8);
  m.Content = row.Text(9);
  m.Status = row.Text(10);
  // Indexes 11 and 12 follow target_agent_id at 7, which the friend table does not have. Empty
  // time text is refused as in scanFriendMessage.
  VELMAR_ASSIGN_OR_RETURN(m.CreatedAt, parseTimeColumn("social_group_messages.created_at", row.TextView(11),
                                                       EmptyTimeText::kInvalid));
  VELMAR_ASSIGN_OR_RETURN(m.UpdatedAt, parseTimeColumn("social_group_messages.updated_at", row.TextView(12),
                                                       EmptyTimeText::kInvalid));
  return m;
}

// Reads the rows of a history, then, with the rows released, each message's attachments.
template <class Message, class Scan>
base::Result<std::vector<Message>> ListHistory(Connection& conn, const std::string& sql,
                                               std::string_view account_user_id, std::string_view peer_id,
                                               std::string_view message_kind, Scan scan) {
  std::vector<Message> messages;
  // A row that fails to scan stops the query, and its error is returned in place of the rows
  // gathered so far, so a caller never gets a partial history.
  VELMAR_TRY(conn.Query(sql, {account_user_id, peer_id}, [&](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(Message m, scan(row));
    messages.push_back(std::move(m));
    return base::Ok();
  }));
  // One attachment lookup per message: a history of 50 messages runs 51 statements. An empty
  // history runs only the first.
  for (Message& m : messages) {
    // The kind is part of the lookup because a friend message and a group message may carry the
    // same ID; without it one would show the other's files.
    VELMAR_ASSIGN_OR_RETURN(m.Attachments,
                            listSocialAttachmentsForMessage(conn, account_user_id, message_kind, m.ID));
  }
  return messages;
}

// Shared by both status updates. The row is matched by ID alone, with no account check, and an ID
// that matches nothing comes back as ErrNotFound.
base::Status SetStatus(Connection& conn, std::string_view table, std::string_view id, std::string_view status,
                       const base::Time& now) {
  // A table name cannot be a bound parameter, so it is joined into the text. Callers here pass
  // fixed literals; text from outside must not reach this argument.
  const std::string sql = "UPDATE " + std::string(table) + " SET status = ?, updated_at = ? WHERE id = ?";
  // SQLite counts a matched row as changed even when the new value equals the old one, so setting
  // the same status twice succeeds and still moves updated_at.
  return sqliteRequireAffected(conn.Exec(sql, {status, fullTimeString(now), id}));
}

}  // namespace

// Inserts the message, or overwrites the stored one with the same ID. Attachments held in m are
// not written here; they have their own upsert.
base::Status SQLiteStore::UpsertFriendMessage(const base::Context& ctx, const domain::FriendMessage& m) {
  VELMAR_TRY(CheckContext(ctx));
  // created_at is absent from the update list, so a repeated upsert keeps the time of the first
  // insert and the message keeps its place in the history.
  const std::string sql =
      "INSERT INTO friend_messages (" + std::string(kFriendColumns) +
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
      "account_user_id = excluded.account_user_id, friend_user_id = excluded.friend_user_id, "
      "direction = excluded.direction, content = excluded.content, status = excluded.status, "
      "updated_at = excluded.updated_at";
  // Exec yields a row count, which is dropped: insert and overwrite both report plain success. The
  // temporary time texts are fine as arguments, since each Value holds its own copy.
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(sql, {m.ID, m.AccountUserID, m.FriendUserID, m.Direction, m.Content, m.Status,
                           fullTimeString(m.CreatedAt), fullTimeString(m.UpdatedAt)});
  }));
  return base::Ok();
}

base::Status SQLiteStore::UpdateFriendMessageStatus(const base::Context& ctx, std::string_view id,
                                                    std::string_view status) {
  VELMAR_TRY(CheckContext(ctx));
  // The clock is read inside the callback, so updated_at is the time at which the connection is in
  // hand, not the time of the call.
  return WithConnection(
      ctx, [&](Connection& conn) { return SetStatus(conn, "friend_messages", id, status, clock_->Now()); });
}

// Returns one account's history with one friend. A pair without messages gives an empty list, not
// an error.
base::Result<std::vector<domain::FriendMessage>> SQLiteStore::ListFriendMessages(
    const base::Context& ctx, std::string_view account_user_id, std::string_view friend_user_id) {
  VELMAR_TRY(CheckContext(ctx));
  // The ID breaks ties between equal creation times, so the order is the same on every read.
  const std::string sql = "SELECT " + std::string(kFriendColumns) +
                          " FROM friend_messages WHERE account_user_id = ? AND friend_user_id = ? "
                          "ORDER BY created_at ASC, id ASC";
  return WithConnection(ctx, [&](Connection& conn) {
    return ListHistory<domain::FriendMessage>(conn, sql, account_user_id, friend_user_id,
                                              domain::kAttachmentKindFriend, scanFriendMessage);
  });
}

base::Status SQLiteStore::UpsertSocialGroupMessage(const base::Context& ctx,
                                                   const domain::SocialGroupMessage& m) {
  VELMAR_TRY(CheckContext(ctx));
  // An empty incoming target keeps the stored one: "secretary" followed by "" stays "secretary",
  // while "secretary" followed by "leader" becomes "leader". The other updated columns have no
  // such guard, so an empty sender_name does overwrite. created_at is again left out and keeps its
  // first value.
  const std::string sql =
      "INSERT INTO social_group_messages (" + std::string(kGroupColumns) +
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
      "account_user_id = excluded.account_user_id, group_id = excluded.group_id, "
      "sender_kind = excluded.sender_kind, sender_id = excluded.sender_id, "
      "sender_owner_user_id = excluded.sender_owner_user_id, sender_name = excluded.sender_name, "
      "target_agent_id = CASE WHEN excluded.target_agent_id <> '' THEN excluded.target_agent_id "
      "ELSE social_group_messages.target_agent_id END, "
      "direction = excluded.direction, content = excluded.content, status = excluded.status, "
      "updated_at = excluded.updated_at";
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Exec(sql, {m.ID, m.AccountUserID, m.GroupID, m.SenderKind, m.SenderID, m.SenderOwnerUserID,
                           m.SenderName, m.TargetAgentID, m.Direction, m.Content, m.Status,
                           fullTimeString(m.CreatedAt), fullTimeString(m.UpdatedAt)});
  }));
  return base::Ok();
}

base::Status SQLiteStore::UpdateSocialGroupMessageStatus(const base::Context& ctx, std::string_view id,
                                                         std::string_view status) {
  VELMAR_TRY(CheckContext(ctx));
  return WithConnection(ctx, [&](Connection& conn) {
    return SetStatus(conn, "social_group_messages", id, status, clock_->Now());
  });
}

base::Result<std::vector<domain::SocialGroupMessage>> SQLiteStore::ListSocialGroupMessages(
    const base::Context& ctx, std::string_view account_user_id, std::string_view group_id) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string sql = "SELECT " + std::string(kGroupColumns) +
                          " FROM social_group_messages WHERE account_user_id = ? AND group_id = ? "
                          "ORDER BY created_at ASC, id ASC";
  // The message rows and their attachments are read within one use of the connection.
  return WithConnection(ctx, [&](Connection& conn) {
    return ListHistory<domain::SocialGroupMessage>(conn, sql, account_user_id, group_id,
                                                   domain::kAttachmentKindGroup, scanSocialGroupMessage);
  });
}

// All three keys must match. A message that exists under another account or group gives the same
// ErrNotFound as an unknown ID, so the caller cannot tell the two apart.
base::Result<domain::SocialGroupMessage> SQLiteStore::GetSocialGroupMessage(const base::Context& ctx,
                                                                            std::string_view account_user_id,
                                                                            std::string_view group_id,
                                                                            std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string sql = "SELECT " + std::string(kGroupColumns) +
                          " FROM social_group_messages WHERE id = ? AND account_user_id = ? AND group_id = ?";
  return WithConnection(ctx, [&](Connection& conn) -> base::Result<domain::SocialGroupMessage> {
    std::optional<domain::SocialGroupMessage> found;
    // The ID is the upsert's conflict key and therefore unique, so the callback runs at most once
    // and found holds that row or stays empty.
    VELMAR_TRY(conn.Query(sql, {id, account_user_id, group_id}, [&found](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(auto m, scanSocialGroupMessage(row));
      found = std::move(m);
      return base::Ok();
    }));
    if (!found) return base::Fail(ErrNotFound);
    // With the row released, as a history's attachments are read.
    VELMAR_ASSIGN_OR_RETURN(found->Attachments, listSocialAttachmentsForMessage(
                                                    conn, account_user_id, domain::kAttachmentKindGroup, id));
    return std::move(*found);
  });
}

// Finds a message by ID and target agent, without an account or group filter. It differs from
// GetSocialGroupMessage in two ways callers depend on: a miss is ErrNoRows, not ErrNotFound, and
// Attachments is left empty.
base::Result<domain::SocialGroupMessage> SQLiteStore::GetSocialGroupMessageForAgent(
    const base::Context& ctx, std::string_view id, std::string_view agent_id) {
  VELMAR_TRY(CheckContext(ctx));
  // A message without a target agent is addressed to nobody, so an empty agent ID never matches it.
  if (agent_id.empty()) return base::Fail(ErrNoRows);
  const std::string sql = "SELECT " + std::string(kGroupColumns) +
                          " FROM social_group_messages WHERE id = ? AND target_agent_id = ?";
  std::optional<domain::SocialGroupMessage> found;
  // Only a failed query or scan returns here. Finding no row is a success for Query, so the miss
  // has to be checked separately below.
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Query(sql, {id, agent_id}, [&found](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(auto m, scanSocialGroupMessage(row));
      found = std::move(m);
      return base::Ok();
    });
  }));
  if (!found) return base::Fail(ErrNoRows);
  return std::move(*found);
}

}  // namespace velmar::store
