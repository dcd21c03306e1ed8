#include "internal/store/sqlite_store.h"

#include <utility>

#include "internal/base/text.h"
#include "internal/logging/logger.h"
#include "internal/platform/default_credential_store.h"
#include "internal/store/schema.h"
#include "internal/store/state_files.h"

namespace velmar::store {
namespace {

constexpr const char* kDefaultPath = "state.db";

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
    if (table == "conversation_items") self->stream_version_.fetch_add(1);
  });
  store->config_path_ = config_path;
  store->credentials_ = std::move(credentials);
  store->clock_ = &clock;

  // The store is returned only when all three succeed; otherwise its destructor closes the
  // database.
  VELMAR_TRY(store->CreateSchema());
  VELMAR_TRY(store->LoadSettingsFile());
  VELMAR_TRY(store->migrateEmployeeRuntimeConfigs());
  return store;
}

SQLiteStore::~SQLiteStore() { (void)Close(); }

base::Status SQLiteStore::Close() {
  auto closed = WithConnection(base::Context::Background(), [](Connection& conn) { return conn.Close(); });
  // After the close, so that a reader who sees the new version reads and meets the closed store.
  stream_version_.fetch_add(1);
  return closed;
}

std::optional<uint64_t> SQLiteStore::ConversationStreamVersion() { return stream_version_.load(); }

void SQLiteStore::SetStatementTrace(TraceHook hook) {
  // The background never ends, so the lock is always taken.
  (void)WithConnection(base::Context::Background(), [&hook](Connection& conn) {
    conn.SetTraceHook(std::move(hook));
    return base::Ok();
  });
}

base::Status SQLiteStore::CreateSchema() {
  return WithConnection(base::Context::Background(), [](Connection& conn) -> base::Status {
    for (std::string_view statement : SchemaStatements()) {
      VELMAR_TRY(conn.Exec(statement));
    }
    return base::Ok();
  });
}

}  // namespace velmar::store
