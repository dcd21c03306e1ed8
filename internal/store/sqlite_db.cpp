#include "internal/store/sqlite_db.h"

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <utility>

namespace velmar::store {
namespace {

// Enough for every distinct statement the store runs in steady state; statements beyond it (the
// variable-length IN lists of a large lookup) are prepared, used once and finalised.
constexpr size_t kMaxCachedStatements = 96;

struct StmtDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

base::Error ErrorFrom(sqlite3* db, int rc) {
  std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return base::Error::WithPayload(std::move(text), SQLiteErrorCode{rc});
}

}  // namespace

const base::Error ErrDatabaseClosed = base::Error::Sentinel("sql: database is closed");

// ---- Row ----

int Row::ColumnCount() const { return sqlite3_column_count(stmt_); }
bool Row::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Row::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Row::Double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Row::Text(int column) const { return std::string(TextView(column)); }
std::string_view Row::TextView(int column) const {
  // column_text first, then column_bytes: the documented order that avoids a second conversion.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

// ---- Connection ----

struct Connection::Impl {
  sqlite3* db = nullptr;
  // Idle prepared statements by SQL text. A statement in use is taken out of the cache, so a
  // nested use of the same SQL (a query inside a row callback) prepares a second one.
  std::unordered_map<std::string, StmtPtr, TextHash, std::equal_to<>> cache;
  TraceHook trace;
  RowWriteHook row_write;
  LogCommitHook log_commit;

  ~Impl() { CloseHandle(); }

  int CloseHandle() {
    cache.clear();
    if (db == nullptr) return SQLITE_OK;
    const int rc = sqlite3_close_v2(db);
    db = nullptr;
    return rc;
  }

  base::Result<StmtPtr> Acquire(std::string_view sql) {
    if (db == nullptr) return base::Fail(ErrDatabaseClosed);
    if (auto it = cache.find(sql); it != cache.end()) {
      return std::move(cache.extract(it).mapped());
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &raw, &tail);
    if (rc != SQLITE_OK) return base::Fail(ErrorFrom(db, rc));
    StmtPtr stmt(raw);
    if (stmt == nullptr) return base::Fail("sql: empty statement");
    // prepare stops after the first statement; a second one would be silently skipped, so refuse
    // it. What follows may still be blanks or comments, which prepare to no statement at all.
    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
      sqlite3_stmt* next = nullptr;
      const int next_rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
      sqlite3_finalize(next);
      if (next_rc != SQLITE_OK || next != nullptr)
        return base::Fail("sql: more than one statement in one call");
    }
    return stmt;
  }

  // Resets the statement (ending any read it holds open) and keeps it for the next use.
  void Release(std::string_view sql, StmtPtr stmt) {
    sqlite3_reset(stmt.get());
    sqlite3_clear_bindings(stmt.get());
    if (db == nullptr || cache.size() >= kMaxCachedStatements) return;
    cache.emplace(std::string(sql), std::move(stmt));
  }

  base::Status Bind(sqlite3_stmt* stmt, std::span<const Value> args) {
    const int want = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(want) != args.size()) {
      return base::Fail("sql: expected " + std::to_string(want) + " arguments, got " +
                        std::to_string(args.size()));
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const auto& v = args[i].storage();
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (const auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt, index, *d);
      } else {
        // The arguments outlive the statement's use: bindings are cleared before the call returns.
        const auto& s = std::get<std::string>(v);
        rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return base::Fail(ErrorFrom(db, rc));
    }
    return base::Ok();
  }

  // Runs fn on the statement for sql with args bound; the statement goes back to the cache, reset,
  // on every path out.
  template <class F>
  auto WithStatement(std::string_view sql, std::span<const Value> args, F&& fn)
      -> std::invoke_result_t<F&, sqlite3_stmt*> {
    VELMAR_ASSIGN_OR_RETURN(StmtPtr stmt, Acquire(sql));
    struct Lease {
      Impl* self;
      std::string_view sql;
      StmtPtr& stmt;
      ~Lease() { self->Release(sql, std::move(stmt)); }
    } lease{this, sql, stmt};
    VELMAR_TRY(Bind(stmt.get(), args));
    return fn(stmt.get());
  }

  static int TraceThunk(unsigned /*type*/, void* ctx, void* /*stmt*/, void* sql) {
    auto* self = static_cast<Impl*>(ctx);
    if (self->trace) self->trace(static_cast<const char*>(sql));
    return 0;
  }

  static void RowWriteThunk(void* ctx, int op, const char* /*database*/, const char* table, sqlite3_int64 /*rowid*/) {
    auto* self = static_cast<Impl*>(ctx);
    if (op != SQLITE_DELETE && self->row_write) self->row_write(table);
  }

  static int LogCommitThunk(void* ctx, sqlite3* /*db*/, const char* /*database*/, int pages) {
    auto* self = static_cast<Impl*>(ctx);
    if (self->log_commit) self->log_commit(pages);
    return SQLITE_OK;
  }
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

namespace {

// Before SQLite starts, once per process: no page cache begins with a block of pages of its own.
// A statement whose partial index or IN list opens a temporary table would otherwise allocate
// and touch such a block (some 80 KB) on every run, and the allocator hands it back to the system
// between runs, so the writer spent a tenth of its time in fresh-page faults. Without the block,
// pages are allocated one at a time as they are used. And no memory statistics: keeping them
// takes one process-wide lock around every allocation of every connection, on which the writer
// waited for the readers and the checkpointer (a quarter of the turns' throughput). A process
// that started SQLite before keeps its own settings (the calls then fail and change nothing).
void configureSQLiteOnce() {
  static const bool configured = [] {
    (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

base::Result<Connection> Connection::Open(const std::string& path, Options options) {
  configureSQLiteOnce();
  auto impl = std::make_unique<Impl>();
  const int access = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int flags = access | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(path.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    base::Error err = ErrorFrom(impl->db, rc);
    return base::Fail(std::move(err));  // impl's destructor closes the half-open handle
  }
  sqlite3_busy_timeout(impl->db, static_cast<int>(options.busy_timeout.count()));
  return Connection(std::move(impl));
}

bool Connection::IsOpen() const { return impl_ != nullptr && impl_->db != nullptr; }

bool Connection::InTransaction() const { return IsOpen() && sqlite3_get_autocommit(impl_->db) == 0; }

base::Status Connection::Close() {
  if (!IsOpen()) return base::Ok();
  const int rc = impl_->CloseHandle();
  if (rc != SQLITE_OK) return base::Fail(ErrorFrom(nullptr, rc));
  return base::Ok();
}

base::Result<int64_t> Connection::Exec(std::string_view sql, std::span<const Value> args) {
  if (!IsOpen()) return base::Fail(ErrDatabaseClosed);
  sqlite3* db = impl_->db;
  return impl_->WithStatement(sql, args, [db](sqlite3_stmt* stmt) -> base::Result<int64_t> {
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) continue;
      if (rc == SQLITE_DONE) break;
      return base::Fail(ErrorFrom(db, rc));
    }
    return static_cast<int64_t>(sqlite3_changes64(db));
  });
}

base::Status Connection::Query(std::string_view sql, std::span<const Value> args, const RowCallback& on_row) {
  if (!IsOpen()) return base::Fail(ErrDatabaseClosed);
  sqlite3* db = impl_->db;
  return impl_->WithStatement(sql, args, [db, &on_row](sqlite3_stmt* stmt) -> base::Status {
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return base::Ok();
      if (rc != SQLITE_ROW) return base::Fail(ErrorFrom(db, rc));
      VELMAR_TRY(on_row(Row(stmt)));
    }
  });
}

void Connection::SetTraceHook(TraceHook hook) {
  if (!IsOpen()) return;
  impl_->trace = std::move(hook);
  if (impl_->trace) {
    sqlite3_trace_v2(impl_->db, SQLITE_TRACE_STMT, &Impl::TraceThunk, impl_.get());
  } else {
    sqlite3_trace_v2(impl_->db, 0, nullptr, nullptr);
  }
}

void Connection::SetRowWriteHook(RowWriteHook hook) {
  if (!IsOpen()) return;
  impl_->row_write = std::move(hook);
  sqlite3_update_hook(impl_->db, impl_->row_write ? &Impl::RowWriteThunk : nullptr, impl_.get());
}

void Connection::SetLogCommitHook(LogCommitHook hook) {
  if (!IsOpen()) return;
  impl_->log_commit = std::move(hook);
  if (impl_->log_commit) {
    sqlite3_wal_hook(impl_->db, &Impl::LogCommitThunk, impl_.get());
  } else {
    sqlite3_wal_autocheckpoint(impl_->db, 1000);  // SQLite's own default
  }
}

// ---- Transaction ----

base::Result<Transaction> Transaction::Begin(Connection& conn) {
  VELMAR_TRY(conn.Exec("BEGIN IMMEDIATE"));
  return Transaction(conn, false);
}

base::Result<Transaction> Transaction::Savepoint(Connection& conn) {
  VELMAR_TRY(conn.Exec("SAVEPOINT write_part"));
  return Transaction(conn, true);
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(other.conn_), savepoint_(other.savepoint_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
  if (open_) (void)Rollback();
}

base::Status Transaction::Commit() {
  if (!open_) return base::Fail("sql: transaction has already been committed or rolled back");
  VELMAR_TRY(conn_->Exec(savepoint_ ? "RELEASE write_part" : "COMMIT"));
  open_ = false;
  return base::Ok();
}

base::Status Transaction::Rollback() {
  if (!open_) return base::Ok();
  open_ = false;
  if (!savepoint_) {
    VELMAR_TRY(conn_->Exec("ROLLBACK"));
    return base::Ok();
  }
  VELMAR_TRY(conn_->Exec("ROLLBACK TO write_part"));
  VELMAR_TRY(conn_->Exec("RELEASE write_part"));
  return base::Ok();
}

}  // namespace velmar::store
