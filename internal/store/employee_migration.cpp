// The one-time migration that gives every stored employee its own copy of its position's runtime
// configuration, run while the store opens, right after the settings file is loaded.
#include <string>
#include <utility>
#include <vector>

#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The user_version of a database whose employees all carry their own runtime configuration.
constexpr int64_t kEmployeeRuntimeConfigVersion = 3;

struct StoredEmployee {
  std::string id;
  std::string value_json;
};

}  // namespace

base::Status SQLiteStore::migrateEmployeeRuntimeConfigs() {
  // 1. A database at the version (or past it) has nothing to migrate.
  VELMAR_ASSIGN_OR_RETURN(const int64_t version,
                          WithConnection([](Connection& conn) -> base::Result<int64_t> {
                            int64_t v = 0;
                            VELMAR_TRY(conn.Query("PRAGMA user_version", {}, [&v](const Row& row) {
                              v = row.Int64(0);
                              return base::Ok();
                            }));
                            return v;
                          }));
  if (version >= kEmployeeRuntimeConfigVersion) return base::Ok();

  // 2. Everything up to the new version is one transaction: a failure rolls it back and leaves
  // user_version unchanged, so the next opening tries again.
  return WithTransaction([](Transaction& tx) -> base::Status {
    // 3. Every stored employee, oldest first.
    std::vector<StoredEmployee> employees;
    VELMAR_TRY(
        tx.Query("SELECT id, value_json FROM employees ORDER BY created_at, id", {}, [&](const Row& row) {
          employees.push_back({row.Text(0), row.Text(1)});
          return base::Ok();
        }));

    // Filling a runtime configuration needs the employee record, the positions of the in-memory
    // settings and the assistant personality of the settings; until the employee record exists,
    // a database that holds employees cannot be migrated and the opening stops here, touching
    // nothing. The per-employee steps (fill the configuration, the assistant's personality, one
    // value_json update per employee) and, after the commit, clearing the settings' assistant
    // personality belong here.
    if (!employees.empty()) {
      return base::Fail("迁移员工独立运行配置失败: 尚不支持迁移已有员工");
    }

    // 5. Mark the database migrated; committed together with the employees' new JSON.
    VELMAR_TRY(tx.Exec("PRAGMA user_version = " + std::to_string(kEmployeeRuntimeConfigVersion)));
    return base::Ok();
  });
}

}  // namespace velmar::store
