// Test helpers of the organisation packages (team manager, employees, team creation and deletion,
// the team tools): a fresh state store with the program's default settings, settings edits, and
// the sqlite3 program as the outside reader of state.db.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "internal/domain/settings.h"
#include "internal/domain/team_task.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::teammanager::testing {

class OrganisationFixture : public store::testing::StoreFixture {
 protected:
  // sqlite3's output for sql on state.db: rows one a line, columns separated by "|".
  std::string Sql(const std::string& sql) { return store::testing::RunSqliteCli(db_path(), sql); }

  void ChangeSettings(const std::function<void(domain::Settings&)>& change) {
    auto saved = store_->UpdateSettings(ctx_, [&](domain::Settings settings) -> base::Result<domain::Settings> {
      change(settings);
      return settings;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }

  void SetPositionEnabled(const std::string& id, bool enabled) {
    ChangeSettings([&](domain::Settings& settings) {
      for (domain::AgentConfig& position : settings.Agents.Items) {
        if (position.ID == id) position.Enabled = enabled;
      }
    });
  }

  void AddTemplate(const domain::TeamConfig& config) {
    ChangeSettings([&](domain::Settings& settings) { settings.Teams.Items.push_back(config); });
  }

  // Stores a team's work, all named after the conversation: a turn with its message, a finished
  // and a running run, a board task and an agent's plan for it.
  void AddWork(const domain::Conversation& team) {
    using namespace store::testing;
    const std::string& id = team.ID;
    const std::string agent = team.Participants.empty() ? "agent" : team.Participants.front().ID;
    ASSERT_TRUE(store_->CreateConversationTurnWithMessage(
        ctx_, MakeTurn("turn-" + id, id, agent, At(1)), MakeMessage("msg-" + id, id, agent, "user", "turn-" + id)));
    ASSERT_TRUE(store_->CreateRun(ctx_, MakeRun("run-done-" + id, id, agent, "turn-" + id, domain::kRunCompleted, At(2))));
    ASSERT_TRUE(store_->CreateRun(ctx_, MakeRun("run-live-" + id, id, agent, "turn-" + id, domain::kRunRunning, At(3))));
    ASSERT_TRUE(store_->CreateTeamTask(ctx_, {.ID = "task-" + id,
                                              .TeamID = team.TeamID,
                                              .ConversationID = id,
                                              .Title = "任务",
                                              .Status = std::string(domain::kTaskUnclaimed),
                                              .Priority = std::string(domain::kTaskPriorityNormal),
                                              .Revision = 1,
                                              .CreatedAt = At(4),
                                              .UpdatedAt = At(4)}));
    ASSERT_TRUE(store_->SaveTeamTaskAgentPlan(
        ctx_, {.TaskID = "task-" + id, .EmployeeID = "0001", .Revision = 1, .CreatedAt = At(5), .UpdatedAt = At(5)},
        0));
  }

  // How many rows of the team's work each table still holds: employees, messages, turns, runs,
  // tasks, plans.
  std::string WorkRows(const std::string& id) {
    const std::string where = " WHERE conversation_id = '" + id + "'";
    return Sql("SELECT (SELECT COUNT(*) FROM employees" + where + "), (SELECT COUNT(*) FROM messages" + where +
               "), (SELECT COUNT(*) FROM conversation_turns" + where + "), (SELECT COUNT(*) FROM runs" + where +
               "), (SELECT COUNT(*) FROM team_tasks" + where +
               "), (SELECT COUNT(*) FROM team_task_agent_plans WHERE task_id = 'task-" + id + "')");
  }
};

// An enabled template with the given ID, leader and staff entries.
inline domain::TeamConfig MakeTemplate(std::string id, std::string leader,
                                       std::vector<domain::TeamAgentConfig> entries) {
  return domain::TeamConfig{.ID = id,
                            .Name = "模版 " + id,
                            .Description = "测试模版",
                            .CollaborationProtocol = "协作约定",
                            .Enabled = true,
                            .LeaderAgentType = std::move(leader),
                            .AgentTypes = std::move(entries)};
}

}  // namespace velmar::teammanager::testing
