// SQLiteStore: the state store over the SQLite file "state.db".
//
// Start-up opens exactly one SQLiteStore with NewSQLiteStoreWithConfig, hands it to every service
// as a Store (and the side interfaces it also meets) and closes it last at shutdown. The store owns
// its one database connection; it implements each record family's operations in a file of its own
// (observability_scopes.cpp, ...).
//
// Concurrency: every statement of every caller runs over the one connection, one at a time, under
// one lock; a transaction holds that lock from BEGIN to COMMIT or ROLLBACK, so statements of other
// threads wait until it ends. Code running inside a transaction (the body given to WithTransaction,
// or a change function an operation calls there) must therefore never call back into the store: it
// would wait on itself. The lock is waited for without regard to the caller's context: statements
// are short, and each holds it only for the time it runs.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/store/sqlite_db.h"
#include "internal/store/store.h"

namespace velmar::store {

class SQLiteStore;

// Opens the state store:
// - a path that is empty or only blanks means "state.db" in the working folder; any other path is
//   used as given, surrounding blanks included;
// - the parent folder and its missing ancestors are created with mode 0755;
// - the database file is opened (created when missing) and the schema statements run in order
//   (schema.h); the settings file at config_path is loaded (an empty config_path means none) and
//   stored employees are migrated (user_version 3 afterwards).
// Any failure is returned and leaves no store behind (the database is closed).
base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(const std::string& path,
                                                                    const std::string& config_path);

class SQLiteStore final : public Store, public ObservabilityStore {
 public:
  // A store without a database: Close succeeds and every other operation fails with
  // "sql: database is closed". NewSQLiteStoreWithConfig is how a usable store is made.
  SQLiteStore() = default;
  ~SQLiteStore() override;  // closes, ignoring the error
  SQLiteStore(const SQLiteStore&) = delete;
  SQLiteStore& operator=(const SQLiteStore&) = delete;

  // ---- Store ----
  base::Status Close() override;

  // ---- ObservabilityStore (observability_scopes.cpp) ----
  base::Result<std::unordered_map<std::string, bool>> CheckObservabilityScopes(
      const base::Context& ctx, std::span<const ObservabilityScope> scopes) override;
  base::Result<std::vector<ObservabilityCleanup>> ListObservabilityCleanup(const base::Context& ctx,
                                                                           int limit) override;
  base::Status AckObservabilityCleanup(const base::Context& ctx, std::string_view id) override;

  // ---- Direct access for the store's operation files, its tests and its benchmarks ----
  // Services use the interfaces above, never these.

  // Runs fn(Connection&) under the connection lock: for single-statement writes and reads.
  // Returns what fn returns.
  template <class F>
  auto WithConnection(F&& fn) -> std::invoke_result_t<F&, Connection&> {
    std::lock_guard lock(mu_);
    return fn(conn_);
  }

  // Runs fn(Transaction&) inside BEGIN IMMEDIATE ... COMMIT under the connection lock. When fn
  // fails, or the commit does, the transaction is rolled back and that error returned; otherwise
  // fn's result is. fn must not call the store.
  template <class F>
  auto WithTransaction(F&& fn) -> std::invoke_result_t<F&, Transaction&> {
    std::lock_guard lock(mu_);
    auto tx = Transaction::Begin(conn_);
    if (!tx) return std::unexpected(tx.error());
    auto result = fn(*tx);
    if (!result) return result;  // ~Transaction rolls back
    if (auto committed = tx->Commit(); !committed) return std::unexpected(committed.error());
    return result;
  }

  // Installs (empty: removes) a hook that sees the SQL text of every statement as it starts, on the
  // thread running it and under the connection lock (so the hook must not call the store). Meant
  // for debug logging and for tests that count queries.
  void SetStatementTrace(TraceHook hook);

 private:
  friend base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(const std::string& path,
                                                                             const std::string& config_path);

  // Runs the schema statements in order; the first failure is returned.
  base::Status CreateSchema();
  // Reads and normalises the settings file at config_path_ into the in-memory settings record.
  // Not written yet: it succeeds without reading anything.
  base::Status LoadSettingsFile();
  // Gives stored employees their own runtime configuration once per database and sets
  // user_version to 3 (employee_migration.cpp).
  base::Status migrateEmployeeRuntimeConfigs();

  // Serialises every use of conn_: each statement, and each transaction for its whole length.
  std::mutex mu_;
  Connection conn_;  // the one connection; closed until opened
  // The settings file path, unchanged from opening; empty means there is no settings file.
  std::string config_path_;
};

// Queues the clean-up of a removed scope in the outbox, inside the caller's open transaction, with a
// new "obs-cleanup" ID and the current time; returns the insert's error (which must fail the
// caller's transaction). Empty IDs are stored as empty text. Callers: the deletion of a conversation
// (naming only it) and the rewrite of a cancelled turn (naming only the replaced turn).
base::Status appendObservabilityCleanup(const base::Context& ctx, Transaction& tx, std::string_view run_id,
                                        std::string_view turn_id, std::string_view conversation_id);

}  // namespace velmar::store
