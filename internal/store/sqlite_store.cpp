#include "internal/store/sqlite_store.h"

#include <memory>
#include <mutex>
#include <utility>

#include "internal/base/text.h"
#include "internal/logging/logger.h"
#include "internal/platform/default_credential_store.h"
#include "internal/store/log_checkpointer.h"
#include "internal/store/schema.h"
#include "internal/store/schema_statements.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/state_files.h"

namespace velmar::store {
namespace {

constexpr const char* kDefaultPath = "state.db";

// Enough for the reads of the runs and requests that go on at once without holding a core each;
// a reader beyond them waits for a free one.
constexpr size_t kReadConnections = 4;

// SQLite's names of a database that lives in memory (or in a temporary file) of one connection
// only, which other connections cannot open.
bool isPrivateDatabase(const std::string& path) {
  return path == ":memory:" || path.starts_with("file::memory:") || path.find("mode=memory") != std::string::npos;
}

}  // namespace

base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(const std::string& path,
                                                                    const std::string& config_path) {
  // Without a settings file no key is ever written, and no credential store is needed.
  std::shared_ptr<platform::CredentialStore> credentials;
  if (!config_path.empty()) {
    credentials = platform::NewDefaultCredentialStore(
        {.fallback_path = platform::FallbackCredentialPathFor(config_path), .logger = logging::Default()});
  }
  return NewSQLiteStoreWithConfig(path, config_path, std::move(credentials));
}

base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(
    const std::string& path, const std::string& config_path,
    std::shared_ptr<platform::CredentialStore> credentials, const base::Clock& clock) {
  const std::string db_path = base::TrimSpace(path).empty() ? std::string(kDefaultPath) : path;
  VELMAR_TRY(prepareStateFiles(db_path, logging::Default()));

  VELMAR_ASSIGN_OR_RETURN(Connection conn, Connection::Open(db_path));
  auto store = std::make_unique<SQLiteStore>();
  store->conn_ = std::move(conn);
  store->conn_.SetRowWriteHook([self = store.get()](std::string_view table) {
    if (table == "conversation_items") ++self->unpublished_stream_writes_;
  });
  store->config_path_ = config_path;
  store->credentials_ = std::move(credentials);
  store->clock_ = &clock;

  // The store is returned only when all three succeed; otherwise its destructor closes the
  // database.
  VELMAR_TRY(store->CreateSchema());
  VELMAR_TRY(store->LoadSettingsFile());
  VELMAR_TRY(store->migrateEmployeeRuntimeConfigs());
  // After the schema and the migration, which the read connections then find in place.
  VELMAR_TRY(store->openReaders(db_path));
  if (!isPrivateDatabase(db_path)) {
    VELMAR_ASSIGN_OR_RETURN(
        store->checkpointer_,
        LogCheckpointer::Start(db_path, [self = store.get()](const std::function<void()>& fn) {
          (void)self->WithConnection(base::Context::Background(), [&](Connection&) {
            fn();
            return base::Ok();
          });
        }));
    store->conn_.SetLogCommitHook(
        [checkpointer = store->checkpointer_.get()](int log_pages) { checkpointer->LogGrew(log_pages); });
  }
  return store;
}

SQLiteStore::~SQLiteStore() { (void)Close(); }

SharedTransaction SQLiteStore::writerTransaction() {
  return {.begin = [this]() -> base::Status {
            VELMAR_TRY(conn_.Exec("BEGIN IMMEDIATE"));
            return base::Ok();
          },
          .commit = [this]() -> base::Status {
            VELMAR_TRY(conn_.Exec("COMMIT"));
            StreamWritesPublisher publish(*this);
            return base::Ok();
          },
          .rollback =
              [this] {
                StreamWritesPublisher publish(*this);
                if (conn_.InTransaction()) (void)conn_.Exec("ROLLBACK");
              },
          .open = [this] { return conn_.InTransaction(); }};
}

base::Status SQLiteStore::openReaders(const std::string& path) {
  if (isPrivateDatabase(path)) return base::Ok();
  VELMAR_TRY(readers_.Open(path, kReadConnections, {.read_only = true}));
  has_readers_ = true;
  return base::Ok();
}

base::Status SQLiteStore::Close() {
  // The read connections first, so that the writer closes last and, as the file's last
  // connection, checkpoints the log into the database.
  readers_.Close();
  if (checkpointer_) checkpointer_->Stop();
  auto closed = WithConnection(base::Context::Background(), [](Connection& conn) { return conn.Close(); });
  // After the close, so that a reader who sees the new version reads and meets the closed store.
  stream_version_.fetch_add(1);
  return closed;
}

std::optional<uint64_t> SQLiteStore::ConversationStreamVersion() { return stream_version_.load(); }

void SQLiteStore::SetStatementTrace(TraceHook hook) {
  // One hook shared by every connection, its calls one at a time whichever connection runs.
  struct Serialized {
    std::mutex mu;
    TraceHook hook;
  };
  TraceHook each;
  if (hook) {
    auto shared = std::make_shared<Serialized>();
    shared->hook = std::move(hook);
    each = [shared](std::string_view sql) {
      std::lock_guard lock(shared->mu);
      shared->hook(sql);
    };
  }
  readers_.ForEach([&each](Connection& conn) { conn.SetTraceHook(each); });
  (void)WithConnection(base::Context::Background(), [&each](Connection& conn) {
    conn.SetTraceHook(std::move(each));
    return base::Ok();
  });
}

base::Status SQLiteStore::CreateSchema() {
  return WithConnection(base::Context::Background(), [](Connection& conn) -> base::Status {
    return RunSchemaStatements(conn, SchemaStatements());
  });
}

}  // namespace velmar::store
