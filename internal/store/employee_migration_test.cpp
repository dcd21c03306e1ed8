/*
 * Drives the employee migration by opening prepared databases and reading the stored rows back
 * with the sqlite3 command line. The fixture lets a store create the schema and closes it; a test
 * then inserts raw employee JSON and, where the migration is to run, lowers user_version before
 * opening the store again. That order matters, since the version is checked only while the store
 * opens. Checks go to the raw rows, the version and the settings file, so they cover what was
 * persisted and not only what the store holds in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/base/json.h"
#include "internal/domain/employee.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/resources/builtin_agents.h"
#include "internal/store/settings_file.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::OpenStore;
using testing::RunSqliteCli;
using testing::TempDir;

using testsupport::ReadFile;

// SQL text of a value for the sqlite3 command line.
std::string Sql(std::string_view text) {
  // The result carries its own surrounding quotes, and a quote inside is doubled: it's becomes
  // 'it''s'. The double quotes of JSON pass through unchanged.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class EmployeeMigrationTest : public ::testing::Test {
 protected:
  // A database with the schema and no employees, at user_version 3 for now.
  void SetUp() override {
    // Opening creates the tables and, with no employees to convert, leaves the version at 3. The
    // store is closed before the command line writes to the same file.
    auto store = OpenStore(db_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Close());
  }

  // An employee row written as an older version of the program left it.
  void InsertEmployee(std::string_view id, std::string_view json, std::string_view created_at) {
    // The values are positional, so they must follow the table's column order, in which updated_at
    // comes before created_at; both get the same time here. The role column says 'employee' even
    // for the assistant rows, which does not matter to the migration because it reads the role
    // from the JSON.
    RunSqliteCli(db_, "INSERT INTO employees VALUES (" + Sql(id) + ", " + Sql(json) +
                          ", 'active', 'employee', '1', 'conv-1', " + Sql(created_at) + ", " +
                          Sql(created_at) + ");");
  }

  // A settings file with one custom position "writer" and the assistant's personality.
  void WriteSettings() {
    domain::Settings s = domain::DefaultSettings();
    // This replaces the whole list, so the file names no built-in position. Position 005 is still
    // found later because the migration looks it up in the normalized settings.
    s.Agents.Items = {domain::AgentConfig{
        .ID = "writer",
        .Name = "写手",
        .Enabled = true,
        .SystemPrompt = "你负责写作。",
        .PromptSources = {{.Path = "AGENTS.md", .Enabled = true}},
        .Toolbox = {.ToolGroups = {"workspace_read"}, .Tools = {"read_file"}},
        .ModelName = "deepseek/deepseek-chat",
        .ReasoningEffort = "high",
    }};
    s.Company.Assistant.Personality = {.Summary = "沉稳干练", .Traits = {"细致", "可靠"}};
    // An ofstream does not create missing directories; without this the write would fail silently.
    // The temporary stream closes at the end of its statement, so the file is complete before a
    // store reads it.
    std::filesystem::create_directories(dir_.File(".velmar"));
    std::ofstream(config_) << encodeSettingsFile(s);
  }

  base::Result<std::unique_ptr<SQLiteStore>> Open(const std::string& config) {
    return NewSQLiteStoreWithConfig(db_, config, std::make_shared<platform::MemoryCredentialStore>());
  }

  // Text that does not parse is recorded as a failure and yields an empty employee, so the calling
  // test goes on to its other checks.
  domain::Employee Stored(std::string_view id) {
    auto e = base::FromJsonText<domain::Employee>(
        RunSqliteCli(db_, "SELECT value_json FROM employees WHERE id = " + Sql(id) + ";"));
    EXPECT_TRUE(e) << id;
    return e ? *e : domain::Employee{};
  }

  // Must stay ahead of the two paths, whose initializers call it; members are initialized in
  // declaration order.
  TempDir dir_;
  std::string db_ = dir_.File("state.db");
  std::string config_ = dir_.File(".velmar/config.yaml");
};

// Rows are converted by creation time, so e0 succeeds before e1 fails. The message shows "
// developer " without its blanks because the type is trimmed before the lookup.
TEST_F(EmployeeMigrationTest, AnEmployeeOfAnUnknownPositionStopsTheOpeningAndChangesNothing) {
  InsertEmployee("e0", R"({"id":"e0","agentType":"003","name":"先到"})", "2025-03-01T00:00:00.000000000Z");
  InsertEmployee("e1", R"({"id":"e1","agentType":" developer ","name":"后到"})",
                 "2025-03-02T00:00:00.000000000Z");
  // Needed because SetUp left the version at 3, at which the opening would skip the migration.
  RunSqliteCli(db_, "PRAGMA user_version = 0;");
  const std::string before = RunSqliteCli(db_, "SELECT * FROM employees ORDER BY id;");

  auto store = Open("");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().Text(), "员工 e1 的来源岗位模板 developer 不存在，无法迁移独立运行配置");
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "0\n");
  EXPECT_EQ(RunSqliteCli(db_, "SELECT * FROM employees ORDER BY id;"), before)
      << "the employee migrated before the failure is rolled back too";
  // BEGIN IMMEDIATE takes the write lock at once, so it would fail if the failed opening still
  // held a transaction.
  EXPECT_EQ(RunSqliteCli(db_, "BEGIN IMMEDIATE; COMMIT; SELECT 'free';"), "free\n")
      << "the database was closed";
}

TEST_F(EmployeeMigrationTest, ADatabaseAtTheVersionReadsNoEmployee) {
  // The version stays at 3 here. Position "nowhere" would make a migration fail, so a successful
  // opening shows that none ran.
  InsertEmployee("e1", R"({"id":"e1","agentType":"nowhere"})", "2025-03-01T00:00:00.000000000Z");
  const std::string before = RunSqliteCli(db_, "SELECT * FROM employees;");
  auto store = Open("");
  ASSERT_TRUE(store) << store.error().Text();
  ASSERT_TRUE((*store)->Close());
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "3\n");
  EXPECT_EQ(RunSqliteCli(db_, "SELECT * FROM employees;"), before);
}

TEST_F(EmployeeMigrationTest, EmployeesGetTheirOwnConfigurationAndTheAssistantItsPersonality) {
  WriteSettings();
  InsertEmployee("e1",
                 R"({"id":"e1","agentType":" writer ","name":"小王","role":"employee","status":"active",)"
                 R"("modelName":" qwen/qwen-max ","toolboxOverride":{"tools":["write_file"]},)"
                 R"("createdAt":"2025-03-01T00:00:00Z","updatedAt":"2025-03-01T00:00:00Z"})",
                 "2025-03-01T00:00:00.000000000Z");
  // Has a configuration already, so its position is never looked up and the prompt of "writer"
  // must not replace this one.
  const std::string kept_json =
      R"({"id":"e2","agentType":"writer","runtimeConfig":{"systemPrompt":"旧的提示","toolbox":{}},"name":"小张"})";
  InsertEmployee("e2", kept_json, "2025-03-02T00:00:00.000000000Z");
  // A personality of blanks counts as none, so the one from the settings is filled in.
  InsertEmployee("ea", R"({"id":"ea","agentType":"005","role":"executive_assistant","personality":"  "})",
                 "2025-03-03T00:00:00.000000000Z");
  RunSqliteCli(db_, "PRAGMA user_version = 2;");

  auto store = Open(config_);
  ASSERT_TRUE(store) << store.error().Text();
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "3\n");

  const domain::Employee e1 = Stored("e1");
  ASSERT_TRUE(e1.RuntimeConfig.has_value());
  EXPECT_EQ(e1.RuntimeConfig->SystemPrompt, "你负责写作。");
  EXPECT_EQ(e1.RuntimeConfig->PromptSources, (std::vector<domain::PromptSource>{{"AGENTS.md", true}}));
  // The override replaces the position's toolbox as a whole: neither the workspace_read group nor
  // read_file survives beside write_file.
  EXPECT_EQ(e1.RuntimeConfig->Toolbox, (domain::AgentToolboxConfig{.Tools = {"write_file"}}))
      << "the override wins";
  EXPECT_EQ(e1.RuntimeConfig->ModelName, "qwen/qwen-max") << "the employee's own model wins";
  EXPECT_EQ(e1.RuntimeConfig->ReasoningEffort, "high");
  // Both old fields are emptied once their values have moved into the runtime configuration.
  EXPECT_EQ(e1.ModelName, "");
  EXPECT_FALSE(e1.ToolboxOverride.has_value());

  const domain::Employee e2 = Stored("e2");
  EXPECT_EQ(e2.RuntimeConfig, (domain::EmployeeRuntimeConfig{.SystemPrompt = "旧的提示"}))
      << "kept unchanged";

  const domain::Employee ea = Stored("ea");
  // The summary, a line break, then the traits joined into one line.
  EXPECT_EQ(ea.Personality, "沉稳干练\n性格特质：细致、可靠");
  ASSERT_TRUE(ea.RuntimeConfig.has_value()) << "the built-in position 005 is in the settings";

  // The personality now lives with the assistant: the settings no longer carry it.
  auto s = (*store)->GetSettings(base::Context{});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Company.Assistant.Personality, domain::AssistantPersonality{});
  EXPECT_EQ(ReadFile(config_).find("沉稳干练"), std::string::npos);

  // A second opening does nothing more.
  ASSERT_TRUE((*store)->Close());
  const std::string after = RunSqliteCli(db_, "SELECT * FROM employees ORDER BY id;");
  // The version is now 3, so this opening returns before it reads a row.
  ASSERT_TRUE(Open(config_));
  EXPECT_EQ(RunSqliteCli(db_, "SELECT * FROM employees ORDER BY id;"), after);
}

// The settings' personality is not copied here, yet it is cleared: it is enough that the assistant
// ends up with a non-blank one.
TEST_F(EmployeeMigrationTest, AnAssistantWithAPersonalityKeepsItAndTheSettingsLetTheirsGo) {
  WriteSettings();
  InsertEmployee("ea",
                 R"({"id":"ea","agentType":"005","role":"executive_assistant","personality":"活泼",)"
                 R"("runtimeConfig":{"systemPrompt":"p","toolbox":{"skills":["s"]}}})",
                 "2025-03-03T00:00:00.000000000Z");
  RunSqliteCli(db_, "PRAGMA user_version = 0;");
  auto store = Open(config_);
  ASSERT_TRUE(store) << store.error().Text();
  const domain::Employee ea = Stored("ea");
  EXPECT_EQ(ea.Personality, "活泼");
  EXPECT_EQ(ea.RuntimeConfig,
            (domain::EmployeeRuntimeConfig{.SystemPrompt = "p", .Toolbox = {.Skills = {"s"}}}));
  EXPECT_EQ((*store)->GetSettings(base::Context{})->Company.Assistant.Personality,
            domain::AssistantPersonality{});
}

TEST_F(EmployeeMigrationTest, WithoutASettingsFileTheBuiltInPositionsStillServe) {
  const std::vector<domain::AgentConfig> builtins = resources::BuiltInAgentConfigs();
  // Stops the test before builtins[2] would read past the end.
  ASSERT_GE(builtins.size(), 3u);
  InsertEmployee("e1", R"({"id":"e1","agentType":")" + builtins[2].ID + R"("})",
                 "2025-03-01T00:00:00.000000000Z");
  RunSqliteCli(db_, "PRAGMA user_version = 0;");
  auto store = Open(config_);  // the file does not exist
  ASSERT_TRUE(store) << store.error().Text();
  const domain::Employee e1 = Stored("e1");
  ASSERT_TRUE(e1.RuntimeConfig.has_value());
  EXPECT_EQ(e1.RuntimeConfig->SystemPrompt, builtins[2].SystemPrompt);
  // The only employee is not the executive assistant, so the migration returns before its settings
  // write.
  EXPECT_FALSE(std::filesystem::exists(config_)) << "nothing made the program write settings";
}

// Builds its table by hand instead of using the fixture, whose database would already be at
// version 3. With no rows both loops do nothing, and the version is still raised from 2 to 3.
TEST(EmployeeMigrationEmptyTest, OldDatabaseWithoutEmployeesMovesToTheVersion) {
  TempDir dir;
  const std::string db = dir.File("state.db");
  RunSqliteCli(
      db,
      "CREATE TABLE employees (id TEXT NOT NULL PRIMARY KEY, value_json TEXT NOT NULL, "
      "status TEXT NOT NULL, role TEXT NOT NULL, team_id TEXT NOT NULL, conversation_id TEXT NOT NULL, "
      "updated_at TEXT NOT NULL, created_at TEXT NOT NULL); PRAGMA user_version = 2;");
  auto store = OpenStore(db);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->Close());
  EXPECT_EQ(RunSqliteCli(db, "PRAGMA user_version;"), "3\n");
}

}  // namespace
}  // namespace velmar::store
