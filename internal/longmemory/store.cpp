// Opening memory.db, and the store's leases, jobs and cursors.
#include "internal/longmemory/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "internal/base/os_error.h"
#include "internal/base/text.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/memory_time.h"
#include "internal/longmemory/schema.h"
#include "internal/platform/atomic_file.h"
#include "internal/store/schema_statements.h"
#include "internal/store/sqlite_helpers.h"

namespace velmar::longmemory {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// SQLite gives its -wal and -shm files the mode of the database file, so making memory.db private
// before SQLite first opens it keeps all three private; files left by an earlier, laxer version
// are narrowed too. An existing file is never opened here: closing a descriptor of a database
// drops every POSIX lock this process holds on it, those of another open Store included.
base::Status makePrivateDatabaseFile(const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) {
    // The umask can take bits away from the mode given here, so the chmod below sets it exactly.
    // SQLite accepts the resulting empty file as a new, empty database.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return base::Fail(base::OSError("open", path, errno));
    ::close(fd);
  }
  // The -wal and -shm files exist only while or after a database is in use, so a missing one
  // (ENOENT) is normal; any other chmod failure stops the open.
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    if (::chmod(file.c_str(), kPrivateFileMode) != 0 && errno != ENOENT) {
      return base::Fail(base::OSError("chmod", file, errno));
    }
  }
  return base::Ok();
}

}  // namespace

// The order matters: the folder must exist before the file can be made, and the file must have its
// mode before the connection opens it. No Store exists until the schema has run, so a caller never
// gets one with tables missing.
base::Result<std::unique_ptr<Store>> Store::OpenStore(const std::string& path, const base::Clock& clock) {
  const std::string trimmed(base::TrimSpace(path));
  if (trimmed.empty()) return base::Fail("memory.db 路径不能为空");
  const std::string parent = std::filesystem::path(trimmed).parent_path().string();
  VELMAR_TRY(platform::MakeDirectories(parent, kPrivateFolderMode));
  VELMAR_TRY(makePrivateDatabaseFile(trimmed));
  VELMAR_ASSIGN_OR_RETURN(store::Connection conn, store::Connection::Open(trimmed));
  // The result of Close is dropped so that the caller sees the error of the failed statement.
  if (auto done = store::RunSchemaStatements(conn, memorySchemaStatements()); !done) {
    (void)conn.Close();
    return base::Fail(done.error());
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Store>(new Store(std::move(conn), clock));
}

// A destructor cannot report a failed close; a caller that needs to know calls Close first.
Store::~Store() { (void)Close(); }

base::Status Store::Close() {
  std::lock_guard lock(mu_);
  return conn_.Close();
}

// Reads the present holder, then inserts or updates within the same transaction. With now 12:00:00
// and a duration of 60 s the lease expires at 12:01:00: another owner asking at 12:00:30 gets
// false, and at 12:01:00 exactly it takes the lease over, because After is strict.
base::Result<bool> Store::AcquireLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                                       const std::string& owner, base::Time now, base::Duration duration) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  std::optional<std::string> holder;
  std::string expires_text;
  // Kind and key form the primary key, so the callback runs at most once and holder stays empty
  // when the lease is free.
  VELMAR_TRY(tx.Query("SELECT owner, expires_at FROM leases WHERE kind = ? AND lease_key = ?", {kind, key},
                      [&](const store::Row& row) {
                        holder = row.Text(0);
                        expires_text = row.Text(1);
                        return base::Ok();
                      }));
  const std::string expires_at = memoryTimeText(now.Add(duration));
  if (!holder) {
    VELMAR_TRY(tx.Exec("INSERT INTO leases (kind, lease_key, owner, expires_at) VALUES (?, ?, ?, ?)",
                       {kind, key, owner, expires_at}));
  } else {
    VELMAR_ASSIGN_OR_RETURN(base::Time expires, parseMemoryTime("leases.expires_at", expires_text));
    // The same owner passes whatever the expiry, so asking again extends its lease.
    if (*holder != owner && expires.After(now)) return false;  // the transaction rolls back
    VELMAR_TRY(tx.Exec("UPDATE leases SET owner = ?, expires_at = ? WHERE kind = ? AND lease_key = ?",
                       {owner, expires_at, kind, key}));
  }
  VELMAR_TRY(tx.Commit());
  return true;
}

// The owner in the WHERE clause decides the answer: once another owner has replaced the row, no
// row changes and the result is false. The expiry is not looked at, so a lapsed lease that nobody
// has taken is still renewed.
base::Result<bool> Store::RenewLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                                     const std::string& owner, base::Time now, base::Duration duration) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(int64_t changed,
                          conn_.Exec("UPDATE leases SET expires_at = ? WHERE kind = ? AND lease_key = ? AND owner = ?",
                                     {memoryTimeText(now.Add(duration)), kind, key, owner}));
  return changed > 0;
}

// Matching the owner keeps a late holder from deleting its successor's lease. Deleting nothing
// counts as success.
base::Status Store::ReleaseLease(const base::Context& ctx, const std::string& kind, const std::string& key,
                                 const std::string& owner) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec("DELETE FROM leases WHERE kind = ? AND lease_key = ? AND owner = ?", {kind, key, owner}));
  return base::Ok();
}

// Works in two locked steps: a snapshot of the leases, then one transaction that deletes and
// repairs. Between them other threads may use the store, so the second step trusts nothing from
// the first without checking the owner again.
base::Result<Store::AbandonedWork> Store::ReleaseAbandonedLeases(
    const base::Context& ctx, const std::function<bool(std::string_view owner)>& owner_gone, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  struct Lease {
    std::string kind, key, owner;
  };
  std::vector<Lease> leases;
  {
    // The lock ends with this block because mu_ is not recursive: an owner_gone that called back
    // into the store would otherwise deadlock.
    std::lock_guard lock(mu_);
    VELMAR_TRY(conn_.Query("SELECT kind, lease_key, owner FROM leases", {}, [&](const store::Row& row) {
      leases.push_back({row.Text(0), row.Text(1), row.Text(2)});
      return base::Ok();
    }));
  }
  std::erase_if(leases, [&](const Lease& lease) { return !owner_gone(lease.owner); });

  AbandonedWork abandoned;
  const std::string now_text = memoryTimeText(now);
  std::lock_guard lock(mu_);
  VELMAR_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::Begin(conn_));
  for (const Lease& lease : leases) {
    // Zero rows means that the lease was released or taken by another owner since the snapshot, so
    // it is not reported as released.
    VELMAR_ASSIGN_OR_RETURN(int64_t deleted,
                            tx.Exec("DELETE FROM leases WHERE kind = ? AND lease_key = ? AND owner = ?",
                                    {lease.kind, lease.key, lease.owner}));
    if (deleted > 0) abandoned.ReleasedOwners.push_back(lease.owner);
  }
  // This must follow the deletions, whose effect it sees inside the transaction. A running job of
  // phase "phase1" and key "c1:a1" is found when no lease has that kind and key, even if the lease
  // went away earlier; an expired lease whose row remains still covers its job. The IDs are
  // gathered first and updated afterwards, in the order the jobs were inserted.
  VELMAR_TRY(
      tx.Query("SELECT id FROM jobs WHERE status = 'running' AND NOT EXISTS (SELECT 1 FROM leases "
               "WHERE leases.kind = jobs.phase AND leases.lease_key = jobs.job_key) ORDER BY rowid",
               {}, [&](const store::Row& row) {
                 abandoned.FailedJobs.push_back(row.Text(0));
                 return base::Ok();
               }));
  for (const std::string& job : abandoned.FailedJobs) {
    VELMAR_TRY(tx.Exec("UPDATE jobs SET status = 'failed', error = ?, finished_at = ? WHERE id = ?",
                       {kAbandonedError, now_text, job}));
    // A session is matched by having the job's ID; for a job without a running session this
    // changes no row.
    VELMAR_TRY(
        tx.Exec("UPDATE phase2_agent_sessions SET status = 'failed', error = ?, finished_at = ? "
                "WHERE id = ? AND status = 'running'",
                {kAbandonedError, now_text, job}));
  }
  VELMAR_TRY(tx.Commit());
  return abandoned;
}

// Phase and key must equal the kind and key of a lease already held, or ReleaseAbandonedLeases
// would take the job for abandoned. A repeated ID breaks the primary key and fails.
base::Status Store::StartJob(const base::Context& ctx, const std::string& id, const std::string& phase,
                             const std::string& key, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec(
      "INSERT INTO jobs (id, phase, job_key, status, error, started_at, finished_at) "
      "VALUES (?, ?, ?, 'running', '', ?, '')",
      {id, phase, key, memoryTimeText(now)}));
  return base::Ok();
}

// The update does not depend on the job's present status, so a later call overwrites an earlier
// outcome, and an unknown ID changes nothing yet succeeds.
base::Status Store::FinishJob(const base::Context& ctx, const std::string& id, const std::string& status,
                              const std::string& error, base::Time now) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  VELMAR_TRY(conn_.Exec("UPDATE jobs SET status = ?, error = ?, finished_at = ? WHERE id = ?",
                        {status, error, memoryTimeText(now), id}));
  return base::Ok();
}

base::Result<longmemory::Cursor> Store::Cursor(const base::Context& ctx, const std::string& conversation_id,
                                               const std::string& agent_id) {
  VELMAR_TRY(store::CheckContext(ctx));
  std::lock_guard lock(mu_);
  std::optional<longmemory::Cursor> found;
  VELMAR_TRY(conn_.Query(
      "SELECT through_message_id, through_created_at, updated_at FROM extraction_cursors "
      "WHERE conversation_id = ? AND agent_id = ?",
      {conversation_id, agent_id}, [&](const store::Row& row) -> base::Status {
        longmemory::Cursor cursor{.ConversationID = conversation_id, .AgentID = agent_id, .ThroughMessageID = row.Text(0)};
        // A time that does not parse returns from the callback with its error, before found is
        // set.
        VELMAR_ASSIGN_OR_RETURN(cursor.ThroughCreatedAt,
                                parseMemoryTime("extraction_cursors.through_created_at", row.TextView(1)));
        VELMAR_ASSIGN_OR_RETURN(cursor.UpdatedAt, parseMemoryTime("extraction_cursors.updated_at", row.TextView(2)));
        found = std::move(cursor);
        return base::Ok();
      }));
  if (!found) return base::Fail(ErrMemoryNotFound);
  return *found;
}

base::Status Store::AdvanceCursor(const base::Context& ctx, const std::string& conversation_id,
                                  const std::string& agent_id, const std::string& through_message_id,
                                  base::Time through_message_time, base::Time updated_at) {
  VELMAR_TRY(store::CheckContext(ctx));
  // Only the updated time has this default; the message time is passed on as given.
  if (updated_at.IsZero()) updated_at = clock_.Now();
  std::lock_guard lock(mu_);
  return writeCursor(conn_, conversation_id, agent_id, through_message_id, through_message_time, updated_at);
}

// Takes no lock itself: the caller must hold mu_, and locking here again would deadlock. Working
// on the connection it is given, it becomes part of a transaction already open there.
base::Status Store::writeCursor(store::Connection& conn, const std::string& conversation_id,
                                const std::string& agent_id, const std::string& through_message_id,
                                base::Time through_created_at, base::Time updated_at) {
  // The conflict target is the table's primary key, and excluded names the row that could not be
  // inserted. The new position replaces the old without a comparison, so an earlier message moves
  // the cursor back.
  VELMAR_TRY(conn.Exec(
      "INSERT INTO extraction_cursors (conversation_id, agent_id, through_message_id, through_created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (conversation_id, agent_id) DO UPDATE SET "
      "through_message_id = excluded.through_message_id, through_created_at = excluded.through_created_at, "
      "updated_at = excluded.updated_at",
      {conversation_id, agent_id, through_message_id, memoryTimeText(through_created_at), memoryTimeText(updated_at)}));
  return base::Ok();
}

}  // namespace velmar::longmemory
