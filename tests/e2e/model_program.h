// The velmar program whose model provider is the scriptable server: a settings file naming the
// server as the default model "local/chat", writes into state.db while the program is not running,
// the outside reader sqlite3 (of state.db and observability.db), and an environment that keeps every other request on the machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "internal/store/sqlite_store.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/openai_server.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/state_wait.h"
#include "tests/support/test_store.h"

namespace velmar::testing {

class ModelProgram : public VelmarProgram {
 protected:
  // Starts the model server and writes the settings file; extra_provider_lines are further YAML
  // lines of the provider entry (indented by six spaces).
  void StartModel(std::string_view extra_provider_lines = "") {
    auto model = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(model) << model.error().Text();
    model_ = std::move(*model);
    std::filesystem::create_directories(home_.path() / ".velmar");
    std::ofstream(home_.path() / ".velmar" / "config.yaml") << "model:\n"
                                                               "  defaultModel: local/chat\n"
                                                               "  providers:\n"
                                                               "    - name: local\n"
                                                               "      baseUrl: "
                                                            << model_->BaseURL()
                                                            << "\n"
                                                               "      models: [chat]\n"
                                                            << extra_provider_lines
                                                            << "      enabled: true\n";
  }

  void TearDown() override {
    if (model_) model_->Close();
  }

  // Writes into the program's state.db with the store library while the program is not running.
  void Seed(const std::function<bool(store::SQLiteStore&)>& write) {
    auto opened = testsupport::OpenTestStore(StateDB(), home_.File("seed-config.yaml"));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(write(*opened));
    ASSERT_TRUE(opened->Close());
  }

  // The program's environment: nothing it asks of the outside world leaves the machine.
  std::map<std::string, std::string> Offline() { return testsupport::OfflineEnv(); }

  // sqlite3's answer on state.db, without its last line feed.
  std::string Sql(const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(StateDB(), sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Polls state.db until sql answers want (or kStateWait passes); the last answer.
  std::string WaitSql(const std::string& sql, std::string_view want) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    std::string got = Sql(sql);
    while (got != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      got = Sql(sql);
    }
    return got;
  }

  std::string ObservabilityDB() const {
    return (home_.path() / ".velmar" / "workspaces" / "observability.db").string();
  }
  // sqlite3's answer on observability.db, without its last line feed.
  std::string ObsSql(const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(ObservabilityDB(), sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Polls observability.db until sql answers want (or kStateWait passes); the last answer.
  std::string WaitObsSql(const std::string& sql, std::string_view want) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    std::string got = ObsSql(sql);
    while (got != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      got = ObsSql(sql);
    }
    return got;
  }

  // The text of the latest tool result that answered the call, as the model's request carried it;
  // empty when the request carries none.
  static std::string ToolResultOf(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    if (!body.contains("messages")) return "";
    std::string latest;
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id)
        latest = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
    return latest;
  }

  std::unique_ptr<testsupport::OpenAIServer> model_;
};

}  // namespace velmar::testing
