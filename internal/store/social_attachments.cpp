// Social attachments: one record per file and signed-in account, from uploads, incoming messages
// and finished downloads, bound to outgoing messages within fixed limits.
#include "internal/store/social_attachments.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal/base/time.h"
#include "internal/store/errors.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// Compared with the number of IDs before a transaction opens, so a seventh ID costs no database
// work.
constexpr size_t kMaxAttachmentsPerMessage = 6;
constexpr int64_t kMaxBytesPerMessage = 100 * 1024 * 1024;  // 104,857,600; exactly this is allowed

// One list serves the SELECTs and the INSERT, so its order is a contract:
// scanLocalSocialAttachment reads positions 0 to 14, and UpsertSocialAttachments binds its values
// in the same order. A column added or moved here must change in both, and the number of
// placeholders with it.
constexpr std::string_view kColumns =
    "id, account_user_id, message_id, message_kind, target_id, kind, name, media_type, size_bytes, sha256, "
    "local_path, status, expires_at, created_at, updated_at";

// Reads the fifteen columns of kColumns, in table order, into a record without its content URL.
base::Result<domain::SocialAttachment> scanLocalSocialAttachment(const Row& row) {
  domain::SocialAttachment a;
  a.ID = row.Text(0);
  a.AccountUserID = row.Text(1);
  a.MessageID = row.Text(2);
  a.MessageKind = row.Text(3);
  a.TargetID = row.Text(4);
  a.Kind = row.Text(5);
  a.Name = row.Text(6);
  a.MediaType = row.Text(7);
  a.SizeBytes = row.Int64(8);
  a.SHA256 = row.Text(9);
  a.LocalPath = row.Text(10);
  a.Status = row.Text(11);
  // Unlike the text columns, the times are parsed, so a malformed one fails the whole record.
  // kZeroTime lets an empty text through as the zero time, which is how a record without an expiry
  // stays readable.
  VELMAR_ASSIGN_OR_RETURN(a.ExpiresAt, parseTimeColumn("social_attachments.expires_at", row.TextView(12),
                                                       EmptyTimeText::kZeroTime));
  VELMAR_ASSIGN_OR_RETURN(a.CreatedAt, parseTimeColumn("social_attachments.created_at", row.TextView(13),
                                                       EmptyTimeText::kZeroTime));
  VELMAR_ASSIGN_OR_RETURN(a.UpdatedAt, parseTimeColumn("social_attachments.updated_at", row.TextView(14),
                                                       EmptyTimeText::kZeroTime));
  return a;
}

// The record of that account and ID: nullopt when there is none, the scan error when it cannot be
// read.
template <class Reader>
base::Result<std::optional<domain::SocialAttachment>> ReadAttachment(Reader& reader,
                                                                     std::string_view account_user_id,
                                                                     std::string_view id) {
  // Stays empty when the callback never runs. A missing row is therefore a success holding
  // nullopt, while a query or scan error leaves through VELMAR_TRY; the callers rely on that
  // difference.
  std::optional<domain::SocialAttachment> found;
  // Account and ID together are the key that the upsert's ON CONFLICT clause names, so at most one
  // row comes back. The same ID may exist under another account, so neither condition can be
  // dropped.
  const std::string sql =
      "SELECT " + std::string(kColumns) + " FROM social_attachments WHERE account_user_id = ? AND id = ?";
  VELMAR_TRY(reader.Query(sql, {account_user_id, id}, [&found](const Row& row) -> base::Status {
    VELMAR_ASSIGN_OR_RETURN(auto attachment, scanLocalSocialAttachment(row));
    found = std::move(attachment);
    return base::Ok();
  }));
  return found;
}

// The ranges are plain ASCII and do not depend on the locale. Bytes from 0x80 up fall outside all
// of them and get escaped.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string socialAttachmentContentURL(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "/api/social/attachments/";
  // "." and ".." would be read as path steps, not as a segment: their dots are encoded too.
  const bool dots_only = !id.empty() && id.size() <= 2 && id.find_first_not_of('.') == std::string_view::npos;
  // Works on bytes, not characters: a character of three UTF-8 bytes, E5 9B BE, becomes three
  // escapes, %E5%9B%BE. The unsigned type keeps c >> 4 within 0 to 15; a negative char would index
  // kHex out of bounds.
  for (unsigned char c : id) {
    // A dot is unreserved, so only dots_only sends the dots of "." and ".." to the escape branch.
    // "..." is longer than two bytes and stays as it is.
    if (IsUnreserved(c) && !dots_only) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      // High four bits first: '/' is 0x2F, so kHex[2] and kHex[15] give "2F".
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  url.append("/content");
  return url;
}

base::Result<std::vector<domain::SocialAttachment>> listSocialAttachmentsForMessage(
    Connection& conn, std::string_view account_user_id, std::string_view message_kind,
    std::string_view message_id) {
  std::vector<domain::SocialAttachment> attachments;
  // The ID settles the order of records with equal creation times, so repeated reads return the
  // same sequence.
  const std::string sql =
      "SELECT " + std::string(kColumns) +
      " FROM social_attachments WHERE account_user_id = ? AND message_kind = ? AND message_id = ? "
      "ORDER BY created_at ASC, id ASC";
  VELMAR_TRY(
      conn.Query(sql, {account_user_id, message_kind, message_id}, [&](const Row& row) -> base::Status {
        VELMAR_ASSIGN_OR_RETURN(auto attachment, scanLocalSocialAttachment(row));
        // The table has no column for the URL; it is built from the ID on each read.
        attachment.ContentURL = socialAttachmentContentURL(attachment.ID);
        attachments.push_back(std::move(attachment));
        return base::Ok();
      }));
  return attachments;
}

base::Status SQLiteStore::UpsertSocialAttachments(const base::Context& ctx,
                                                  std::span<const domain::SocialAttachment> attachments) {
  // Comes before the empty-list return, so an error from the context is reported even when there
  // is nothing to write.
  VELMAR_TRY(CheckContext(ctx));
  if (attachments.empty()) return base::Ok();
  // An update keeps the creation time, keeps a stored message ID and local path when the new ones
  // are empty, and never takes a record out of "available": a download that finished first is not
  // undone by a repeated incoming event.
  const std::string sql = "INSERT INTO social_attachments (" + std::string(kColumns) +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT (account_user_id, id) DO UPDATE SET "
                          "message_id = CASE WHEN excluded.message_id <> '' THEN excluded.message_id "
                          "ELSE social_attachments.message_id END, "
                          "message_kind = excluded.message_kind, target_id = excluded.target_id, "
                          "kind = excluded.kind, name = excluded.name, media_type = excluded.media_type, "
                          "size_bytes = excluded.size_bytes, sha256 = excluded.sha256, "
                          "local_path = CASE WHEN excluded.local_path <> '' THEN excluded.local_path "
                          "ELSE social_attachments.local_path END, "
                          "status = CASE WHEN social_attachments.status = 'available' THEN 'available' "
                          "ELSE excluded.status END, "
                          "expires_at = excluded.expires_at, updated_at = excluded.updated_at";
  // An error from one Exec leaves the callback, and the records written before it are not kept. If
  // the list holds the same account and ID twice, the second meets the row of the first and takes
  // the update branch.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    for (const domain::SocialAttachment& a : attachments) {
      // The values follow kColumns. ContentURL is not stored, and CreatedAt matters only for a new
      // row, since the SET list leaves created_at out.
      VELMAR_TRY(tx.Exec(sql, {a.ID, a.AccountUserID, a.MessageID, a.MessageKind, a.TargetID, a.Kind, a.Name,
                               a.MediaType, a.SizeBytes, a.SHA256, a.LocalPath, a.Status,
                               timeString(a.ExpiresAt), timeString(a.CreatedAt), timeString(a.UpdatedAt)}));
    }
    return base::Ok();
  });
}

base::Result<std::vector<domain::SocialAttachment>> SQLiteStore::BindSocialAttachments(
    const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
    std::string_view target_id, std::string_view message_id, std::span<const std::string> attachment_ids) {
  VELMAR_TRY(CheckContext(ctx));
  if (attachment_ids.empty()) return std::vector<domain::SocialAttachment>{};
  if (attachment_ids.size() > kMaxAttachmentsPerMessage) return base::Fail(ErrTooManySocialAttachments);

  // Read once, so the records bound by one call share one update time.
  const std::string now = timeString(clock_->Now());
  // Checks and updates alternate per ID inside one transaction. A refusal at the third ID
  // therefore also undoes the updates already made for the first two.
  return WithTransaction(ctx, [&](Transaction& tx) -> base::Result<std::vector<domain::SocialAttachment>> {
    std::vector<domain::SocialAttachment> bound;
    std::unordered_set<std::string_view> seen;
    int64_t total_bytes = 0;
    for (const std::string& id : attachment_ids) {
      // Without this check a repeat would pass the test on the message ID below, because the first
      // pass has already written this very message, and the file would be returned and counted
      // twice.
      if (!seen.insert(id).second) return base::Fail(ErrDuplicateSocialAttachment);
      auto read = ReadAttachment(tx, account_user_id, id);
      // A read error and a missing record get the same answer here; the cause of the read error is
      // not passed on.
      if (!read || !read->has_value()) return base::Fail(ErrSocialAttachmentUnavailable);
      domain::SocialAttachment attachment = std::move(**read);
      // An empty MessageID means not bound yet. One equal to message_id is accepted too, so a
      // repeated send of the same message can bind its files again.
      if (attachment.TargetID != target_id || attachment.MessageKind != message_kind ||
          (!attachment.MessageID.empty() && attachment.MessageID != message_id)) {
        return base::Fail(ErrSocialAttachmentNotUsable);
      }
      // A negative size is a damaged record; it must not make room for more bytes. The running
      // total never exceeds the limit, so the comparison cannot overflow.
      const int64_t size = std::max<int64_t>(attachment.SizeBytes, 0);
      // After four files of 20,971,520 bytes the room left is 20,971,520: a fifth file of that
      // size still passes, one byte more is refused.
      if (size > kMaxBytesPerMessage - total_bytes) return base::Fail(ErrSocialAttachmentsTooLarge);
      total_bytes += size;
      VELMAR_TRY(sqliteRequireAffected(tx.Exec(
          "UPDATE social_attachments SET message_id = ?, updated_at = ? WHERE account_user_id = ? AND id = ?",
          {message_id, now, account_user_id, id})));
      // The record read above is patched instead of read again, so its UpdatedAt is still the time
      // before the binding, while the row already holds now.
      attachment.MessageID = std::string(message_id);
      attachment.ContentURL = socialAttachmentContentURL(attachment.ID);
      bound.push_back(std::move(attachment));
    }
    return bound;
  });
}

base::Result<domain::SocialAttachment> SQLiteStore::GetSocialAttachment(const base::Context& ctx,
                                                                        std::string_view account_user_id,
                                                                        std::string_view id) {
  VELMAR_TRY(CheckContext(ctx));
  // Connection and scan errors are returned as they are; only an empty result becomes
  // ErrSocialAttachmentNotFound. An unreadable record is thus told apart from a missing one here,
  // unlike in BindSocialAttachments.
  VELMAR_ASSIGN_OR_RETURN(auto found, WithConnection(ctx, [&](Connection& conn) {
                            return ReadAttachment(conn, account_user_id, id);
                          }));
  if (!found) return base::Fail(ErrSocialAttachmentNotFound);
  found->ContentURL = socialAttachmentContentURL(found->ID);
  return std::move(*found);
}

base::Status SQLiteStore::UpdateSocialAttachmentStatus(const base::Context& ctx,
                                                       std::string_view account_user_id, std::string_view id,
                                                       std::string_view status) {
  VELMAR_TRY(CheckContext(ctx));
  const std::string now = timeString(clock_->Now());
  return WithConnection(ctx, [&](Connection& conn) {
    // Writes the given status over any stored one, "available" included; only the upsert holds
    // that status fast. An update that matches no row becomes an error through
    // sqliteRequireAffected.
    return sqliteRequireAffected(conn.Exec(
        "UPDATE social_attachments SET status = ?, updated_at = ? WHERE account_user_id = ? AND id = ?",
        {status, now, account_user_id, id}));
  });
}

base::Result<std::vector<domain::SocialAttachment>> SQLiteStore::ListPendingSocialAttachments(
    const base::Context& ctx, const base::Time& now) {
  VELMAR_TRY(CheckContext(ctx));
  // There is no account condition, so callers must go by each record's AccountUserID. The expiry
  // is compared as text and strictly: a copy that expires exactly now is left out, and so is a
  // record without an expiry, because its empty text sorts before any time.
  const std::string sql =
      "SELECT " + std::string(kColumns) +
      " FROM social_attachments WHERE kind = 'image' AND status <> 'available' AND expires_at > ? "
      "ORDER BY created_at ASC, id ASC";
  std::vector<domain::SocialAttachment> pending;
  VELMAR_TRY(WithConnection(ctx, [&](Connection& conn) {
    return conn.Query(sql, {timeString(now)}, [&pending](const Row& row) -> base::Status {
      VELMAR_ASSIGN_OR_RETURN(auto attachment, scanLocalSocialAttachment(row));
      pending.push_back(std::move(attachment));
      return base::Ok();
    });
  }));
  return pending;
}

}  // namespace velmar::store
