// Test helpers of the session package: a fresh state store holding one team conversation with two
// employee participants, and builders of the messages a run stores.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/agent/agent.h"
#include "internal/base/time.h"
#include "internal/session/session_manager.h"
#include "internal/store/store_test_util.h"

namespace velmar::session::testing {

// 2025-03-01T00:00:00Z plus the given seconds.
inline base::Time At(int64_t seconds) { return base::Time::FromUnix(1740787200 + seconds, 0); }

// A run engine that is never asked to run: the sessions only hand it on.
class IdleRunner : public agent::Runner {
 public:
  base::Result<domain::Run> RunAgent(const base::Context&, agent::Agent&, const agent::RunInput&) override {
    return base::Fail("not running in this test");
  }
};

inline std::vector<std::string> IDs(const std::vector<domain::Message>& messages) {
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.ID);
  return ids;
}

// Conversation "conv-1" of team template "dev" with participants p1 (employee e1) and p2 (e2).
class SessionFixture : public ::testing::Test {
 protected:
  static constexpr const char* kConversation = "conv-1";

  void SetUp() override {
    store_ = store::testing::OpenStore(db_path());
    ASSERT_NE(store_, nullptr);
    domain::Conversation c;
    c.ID = kConversation;
    c.Kind = "team";
    c.Title = "研发部";
    c.ThreadID = "thread-1";
    c.Team = {.TeamTemplateID = "dev", .Name = "研发部", .LeaderAgentType = "001"};
    c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"},
                      {.ID = "p2", .EmployeeID = "e2", .Type = "003", .Name = "小王"}};
    c.WorkspacePath = dir_.File("workspace");
    c.CreatedAt = At(0);
    c.UpdatedAt = At(0);
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    for (const char* id : {"e1", "e2"}) {
      domain::Employee e{.ID = id, .Name = id, .Role = "employee"};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "干活。", .Toolbox = {.Tools = {"read"}}};
      ASSERT_TRUE(store_->CreateEmployee(ctx_, e));
    }
  }

  std::string db_path() const { return dir_.File("state.db"); }
  // Every view the sessions use, over the one store.
  SessionStores Stores() const { return {store_.get(), store_.get(), store_.get(), store_.get()}; }

  void Store(const domain::Message& message) {
    auto st = store_->AddMessage(ctx_, message);
    ASSERT_TRUE(st) << message.ID << ": " << st.error().Text();
  }

  // Messages of p1 in run r1 at successive seconds.
  domain::Message User(std::string id) { return Base(std::move(id), "user", ""); }
  domain::Message Call(std::string id, std::vector<std::string> call_ids) {
    domain::Message m = Base(std::move(id), "assistant", "r1");
    for (auto& c : call_ids) m.ToolCalls.push_back({.ID = c, .Name = "read"});
    return m;
  }
  domain::Message Result(std::string id, std::string call_id, std::string text = "文件内容") {
    domain::Message m = Base(std::move(id), "tool", "r1");
    m.Content = {{.Type = "text", .Text = text}};
    m.ToolResult = domain::ToolResult{.ToolCallID = std::move(call_id), .Name = "read", .Content = std::move(text)};
    return m;
  }

  base::Context ctx_;
  store::testing::TempDir dir_;
  std::unique_ptr<store::SQLiteStore> store_;
  IdleRunner runner_;

 private:
  domain::Message Base(std::string id, std::string role, std::string run) {
    domain::Message m{.ID = std::move(id), .ConversationID = kConversation, .AgentID = "p1", .Role = std::move(role)};
    m.Content = {{.Type = "text", .Text = m.ID}};
    m.RunID = std::move(run);
    m.CreatedAt = At(++clock_);
    return m;
  }
  int64_t clock_ = 0;
};

}  // namespace velmar::session::testing
