// The velmar program over one team whose model is the scriptable server: the settings name the
// server as the default model's provider, state.db holds the team "conv-1" with one developer,
// participant "p1" (employee "e1"), and the program is kept offline.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "internal/platform/memory_credential_store.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/openai_server.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::testing {

class TeamProgram : public VelmarProgram {
 protected:
  void SetUp() override {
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
                                                               "      enabled: true\n";
    std::filesystem::create_directories(home_.path() / "workspace");
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = home_.File("workspace");
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      domain::Employee e{.ID = "e1", .Name = "小林", .Role = "employee"};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  void TearDown() override {
    if (model_) model_->Close();
  }

  // Writes into the program's state.db with the store library while the program is not running.
  void Seed(const std::function<bool(store::SQLiteStore&)>& write) {
    auto opened = store::NewSQLiteStoreWithConfig(StateDB(), home_.File("seed-config.yaml"),
                                                  std::make_shared<platform::MemoryCredentialStore>());
    ASSERT_TRUE(opened) << opened.error().Text();
    EXPECT_TRUE(write(**opened));
    ASSERT_TRUE((*opened)->Close());
  }

  // The program's environment: nothing it asks of the outside world leaves the machine.
  std::map<std::string, std::string> Offline() {
    return {{"HTTP_PROXY", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"},
            {"NO_PROXY", "127.0.0.1,localhost"}};
  }

  // sqlite3's answer to sql on state.db, without its last line feed.
  std::string Sql(const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(StateDB(), sql);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::unique_ptr<testsupport::OpenAIServer> model_;
};

}  // namespace velmar::testing
