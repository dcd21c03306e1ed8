// The one-time migration that gives every stored employee its own copy of its position's runtime
// configuration, run while the store opens, right after the settings file is loaded.
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/assistant_personality.h"
#include "internal/domain/employee.h"
#include "internal/store/settings_normalize.h"
#include "internal/store/sqlite_store.h"

namespace velmar::store {
namespace {

// The user_version of a database whose employees all carry their own runtime configuration.
constexpr int64_t kEmployeeRuntimeConfigVersion = 3;

const domain::AgentConfig* FindPosition(const std::vector<domain::AgentConfig>& positions,
                                        std::string_view id) {
  for (const auto& position : positions) {
    if (base::TrimSpace(position.ID) == id) return &position;
  }
  return nullptr;
}

// Fills one employee's runtime configuration (when it has none) and, for the executive assistant,
// its personality; assistant_with_personality says whether it is the executive assistant and now
// has a personality.
base::Status MigrateEmployee(domain::Employee& e, const std::vector<domain::AgentConfig>& positions,
                             const std::string& description, bool& assistant_with_personality) {
  if (!e.RuntimeConfig.has_value()) {
    const std::string agent_type(base::TrimSpace(e.AgentType));
    const domain::AgentConfig* position = FindPosition(positions, agent_type);
    if (position == nullptr) {
      return base::Fail("员工 " + e.ID + " 的来源岗位模板 " + agent_type + " 不存在，无法迁移独立运行配置");
    }
    domain::EmployeeRuntimeConfig config{.SystemPrompt = position->SystemPrompt,
                                         .PromptSources = position->PromptSources,
                                         .Toolbox = position->Toolbox,
                                         .ModelName = position->ModelName,
                                         .ReasoningEffort = position->ReasoningEffort};
    const std::string model(base::TrimSpace(e.ModelName));
    if (!model.empty()) config.ModelName = model;
    if (e.ToolboxOverride.has_value()) config.Toolbox = *e.ToolboxOverride;
    e.RuntimeConfig = std::move(config);
    e.ModelName.clear();
    e.ToolboxOverride.reset();
  }
  const bool is_assistant = e.Role == domain::kEmployeeRoleExecutiveAssistant;
  if (is_assistant && base::TrimSpace(e.Personality).empty()) e.Personality = description;
  assistant_with_personality = is_assistant && !base::TrimSpace(e.Personality).empty();
  return base::Ok();
}

}  // namespace

base::Status SQLiteStore::migrateEmployeeRuntimeConfigs() {
  const base::Context ctx = base::Context::Background();  // opening runs to its end
  // 1. A database at the version (or past it) has nothing to migrate.
  VELMAR_ASSIGN_OR_RETURN(const int64_t version,
                          WithConnection(ctx, [](Connection& conn) -> base::Result<int64_t> {
                            int64_t v = 0;
                            VELMAR_TRY(conn.Query("PRAGMA user_version", {}, [&v](const Row& row) {
                              v = row.Int64(0);
                              return base::Ok();
                            }));
                            return v;
                          }));
  if (version >= kEmployeeRuntimeConfigVersion) return base::Ok();

  // The positions an employee's configuration is copied from: those of the settings as every
  // reader sees them, so that the built-in positions are there even when no settings file exists
  // (a database whose settings file was lost still opens).
  domain::Settings settings;
  {
    std::lock_guard lock(settings_mu_);
    settings = normalizeSettings(settings_);
  }
  // 2. The assistant's personality of the settings, as the prompt text it becomes.
  const std::string description =
      domain::AssistantPersonalityDescription(settings.Company.Assistant.Personality);
  bool assistant_has_personality = false;

  // 2-5. One transaction: a failure rolls it back and leaves every row and user_version as they
  // were, so the next opening tries again.
  VELMAR_TRY(WithTransaction(ctx, [&](Transaction& tx) -> base::Status {
    std::vector<std::pair<std::string, std::string>> rows;  // id, value_json
    VELMAR_TRY(
        tx.Query("SELECT id, value_json FROM employees ORDER BY created_at, id", {}, [&](const Row& row) {
          rows.emplace_back(row.Text(0), row.Text(1));
          return base::Ok();
        }));
    for (auto& [id, json] : rows) {
      VELMAR_ASSIGN_OR_RETURN(domain::Employee employee, base::FromJsonText<domain::Employee>(json));
      bool with_personality = false;
      VELMAR_TRY(MigrateEmployee(employee, settings.Agents.Items, description, with_personality));
      assistant_has_personality = assistant_has_personality || with_personality;
      json = base::ToJsonText(employee);
    }
    // 4. Every row is written back, changed or not.
    for (const auto& [id, json] : rows) {
      auto updated = tx.Exec("UPDATE employees SET value_json = ? WHERE id = ?", {json, id});
      if (!updated) return base::Fail(updated.error());
    }
    // 5. Committed together with the employees' new JSON.
    auto marked = tx.Exec("PRAGMA user_version = " + std::to_string(kEmployeeRuntimeConfigVersion));
    if (!marked) return base::Fail(marked.error());
    return base::Ok();
  }));

  // 6. The personality now lives with the executive assistant; the settings no longer carry it.
  if (!assistant_has_personality || description.empty()) return base::Ok();
  std::lock_guard lock(settings_mu_);
  domain::Settings next = settings_;
  next.Company.Assistant.Personality = domain::AssistantPersonality{};
  VELMAR_TRY(writeSettingsLocked(ctx, settings_, next));
  settings_ = std::move(next);
  return base::Ok();
}

}  // namespace velmar::store
