// The velmar program over one team whose model is the scriptable server: the settings name the
// server as the default model's provider, state.db holds the team "conv-1" (number T0001) with one
// developer, participant "p1" (employee "e1"), and the program is kept offline.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/model_program.h"

namespace velmar::testing {

class TeamProgram : public ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    std::filesystem::create_directories(home_.path() / "workspace");
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.TeamID = "T0001";
      c.WorkspacePath = home_.File("workspace");
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      domain::Employee e{.ID = "e1", .Name = "小林", .Role = "employee"};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。"};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }
};

}  // namespace velmar::testing
