// A thin RAII layer over the SQLite C API: one connection, its prepared statements and its
// transactions, with errors as base::Error values instead of return codes.
//
// Ownership: a Connection owns its sqlite3 handle and every statement it prepared; statements are
// kept in a small cache keyed by their SQL text and are always reset (and their bindings cleared)
// before a call returns, whatever the outcome. An un-reset statement that has produced a row keeps a
// read open, and SQLite then refuses COMMIT ("cannot commit transaction - SQL statements in
// progress"), so no statement outlives the call that ran it.
//
// Errors: the text of an error is SQLite's own message ("UNIQUE constraint failed: runs.id"); the
// extended result code travels with it as an SQLiteErrorCode payload (base::As<SQLiteErrorCode>).
// Calls on a closed connection fail with ErrDatabaseClosed ("sql: database is closed").
//
// Thread-safety: none. A Connection is opened without SQLite's own mutex (SQLITE_OPEN_NOMUTEX); its
// owner serialises every call, the statement trace hook included (the store does it with one lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/base/result.h"

struct sqlite3_stmt;

namespace velmar::store {

// The payload of every error that comes from SQLite: the extended result code
// (SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_BUSY_SNAPSHOT, ...).
extern const base::Error ErrDatabaseClosed;  // "sql: database is closed"

struct SQLiteErrorCode {
  int extended = 0;
};

// One bound parameter: NULL, an integer, a float or text. Text is copied into the value, so a
// parameter list may be built from temporaries.
class Value {
 public:
  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(int v) : v_(static_cast<int64_t>(v)) {}
  Value(int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  using Storage = std::variant<std::monostate, int64_t, double, std::string>;
  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// The current row of a query, valid only inside the row callback. Column indexes start at 0; a
// NULL column reads as empty text, 0 or 0.0.
class Row {
 public:
  int ColumnCount() const;
  bool IsNull(int column) const;
  int64_t Int64(int column) const;
  double Double(int column) const;
  std::string Text(int column) const;
  // Valid until the callback returns.
  std::string_view TextView(int column) const;

 private:
  friend class Connection;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

using RowCallback = std::function<base::Status(const Row&)>;
// Called with the SQL text of every statement as it starts running.
using TraceHook = std::function<void(std::string_view sql)>;
// Told the table of each row that a statement on the connection inserts or updates (not of rows it
// deletes), as the row is written: inside the statement, so before its transaction commits.
using RowWriteHook = std::function<void(std::string_view table)>;
// Told, after each commit into a write-ahead log, how many pages the log then holds.
using LogCommitHook = std::function<void(int log_pages)>;

class Connection {
 public:
  struct Options {
    // How long a statement waits for a lock held by another process before failing with SQLITE_BUSY.
    std::chrono::milliseconds busy_timeout{5000};
    // Opened read-only: every statement that would write fails ("attempt to write a readonly
    // database"); the file must exist.
    bool read_only = false;
  };

  // A closed connection: every call fails until it is replaced by an opened one.
  Connection();
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();  // closes, ignoring the error

  // Opens the database file at path: read-write, creating it when missing, unless options say
  // read-only.
  static base::Result<Connection> Open(const std::string& path, Options options);
  static base::Result<Connection> Open(const std::string& path) { return Open(path, Options{}); }

  bool IsOpen() const;
  // Whether a transaction is open (BEGIN without its COMMIT or ROLLBACK yet, and not ended by a
  // failure that rolled it back).
  bool InTransaction() const;
  // Finalises every cached statement and closes the handle. Closing a closed connection succeeds.
  base::Status Close();

  // Runs one statement to its end, ignoring any rows it returns, and gives the number of rows it
  // inserted, updated or deleted (meaningful for those statements only).
  base::Result<int64_t> Exec(std::string_view sql, std::span<const Value> args = {});
  base::Result<int64_t> Exec(std::string_view sql, std::initializer_list<Value> args) {
    return Exec(sql, std::span<const Value>(args.begin(), args.size()));
  }

  // Runs one statement and calls on_row for each row it returns. An error from on_row stops the
  // query and is returned as it is. on_row may run other statements on this connection.
  base::Status Query(std::string_view sql, std::span<const Value> args, const RowCallback& on_row);
  base::Status Query(std::string_view sql, std::initializer_list<Value> args, const RowCallback& on_row) {
    return Query(sql, std::span<const Value>(args.begin(), args.size()), on_row);
  }

  // Installs (or, with an empty hook, removes) the statement trace: a diagnostic seam that sees
  // each statement as it starts, through sqlite3_trace_v2.
  void SetTraceHook(TraceHook hook);
  // Installs (or, with an empty hook, removes) the row-write hook, through sqlite3_update_hook. It
  // runs on the thread of the writing statement and must not use the connection.
  void SetRowWriteHook(RowWriteHook hook);
  // Installs (or, with an empty hook, removes) the log commit hook, through sqlite3_wal_hook. It
  // replaces SQLite's automatic checkpoint: with a hook installed, the committing connection
  // never checkpoints (the hook's owner does). It runs on the committing thread and must not use
  // the connection.
  void SetLogCommitHook(LogCommitHook hook);

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A write transaction: BEGIN IMMEDIATE at Begin (taking the write lock up front, so a read cannot
// later fail to upgrade), COMMIT at Commit, ROLLBACK when destroyed without a successful Commit.
// Or, made by Savepoint inside a transaction that is already open, a part of it that can be
// undone alone: SAVEPOINT, RELEASE at Commit (kept until the enclosing transaction commits),
// ROLLBACK TO and RELEASE when destroyed without it. It borrows the connection, which must
// outlive it.
class Transaction {
 public:
  static base::Result<Transaction> Begin(Connection& conn);
  static base::Result<Transaction> Savepoint(Connection& conn);
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  base::Status Commit();
  // Rolls back at once; later calls and the destructor then do nothing.
  base::Status Rollback();

  base::Result<int64_t> Exec(std::string_view sql, std::span<const Value> args = {}) {
    return conn_->Exec(sql, args);
  }
  base::Result<int64_t> Exec(std::string_view sql, std::initializer_list<Value> args) {
    return conn_->Exec(sql, args);
  }
  base::Status Query(std::string_view sql, std::span<const Value> args, const RowCallback& on_row) {
    return conn_->Query(sql, args, on_row);
  }
  base::Status Query(std::string_view sql, std::initializer_list<Value> args, const RowCallback& on_row) {
    return conn_->Query(sql, args, on_row);
  }
  Connection& connection() { return *conn_; }

 private:
  Transaction(Connection& conn, bool savepoint) : conn_(&conn), savepoint_(savepoint) {}
  Connection* conn_;
  bool savepoint_;
  bool open_ = true;
};

}  // namespace velmar::store
