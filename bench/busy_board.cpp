/*
 * Builds the board through ordinary store writes, in order: the conversation, its employees, then
 * each task followed at once by its plan. Everything derives from a running number: the assignee,
 * priority, dispatch status and timestamps, so boards of different sizes share one pattern and
 * differ in length. Each write goes through Must, so a caller that gets control back has a
 * complete board.
 */
#include "bench/busy_board.h"

#include <cstdio>
#include <cstdlib>

#include "internal/domain/id.h"

namespace velmar::bench {
namespace {

// Exits at the first failed write, naming the kind of record, so no half-filled board is measured.
void Must(const base::Status& st, const char* what) {
  if (st) return;
  std::fprintf(stderr, "busy board: %s: %s\n", what, st.error().Text().c_str());
  std::exit(1);
}

// Times count up from a fixed base, one second per step, so they do not depend on when the program
// runs.
base::Time At(int n) { return base::Time::FromUnix(1772330400 + n, 0); }

}  // namespace

std::string BusyBoardMember(int i) { return "emp-dev" + std::to_string(i); }

void FillBusyBoard(store::SQLiteStore& state, int tasks) {
  const base::Context ctx;
  domain::Conversation team;
  team.ID = "conv-t";
  team.Kind = "team";
  team.TeamID = "T0002";
  team.Title = "研发";
  Must(state.CreateConversation(ctx, team), "conversation");
  // Relies on the conversation created above, whose ID and team it repeats in every employee.
  auto employee = [&](const std::string& id, std::string role, int n) {
    Must(state.CreateEmployee(ctx, {.ID = id,
                                    .ParticipantID = "p-" + id,
                                    .ConversationID = "conv-t",
                                    .TeamID = "T0002",
                                    .Name = "员工",
                                    .Role = std::move(role),
                                    .Status = "active",
                                    .CreatedAt = At(n),
                                    .UpdatedAt = At(n)}),
         "employee");
  };
  employee("emp-lead", "team_leader", 0);
  // Members start at second 1 because the leader has second 0.
  for (int i = 0; i < kBusyBoardMembers; ++i) employee(BusyBoardMember(i), "employee", i + 1);
  for (int n = 0; n < tasks; ++n) {
    // Tasks go round the members in turn: with five of them, task 7 belongs to emp-dev2.
    const std::string assignee = BusyBoardMember(n % kBusyBoardMembers);
    // Tasks 0 to 4 reach five different members and are the started ones, so a board needs at
    // least five tasks for everyone to be busy. Tasks 0, 3, 6 and so on have high priority.
    const domain::TeamTask task{.ID = domain::NewID("task"),
                                .TeamID = "T0002",
                                .ConversationID = "conv-t",
                                .Title = "看板任务 " + std::to_string(n),
                                .Detail = "把登录页的表单校验改好，错误提示改为中文，并补上记住密码的选项。",
                                .AcceptanceCriteria = "测试全部通过，页面可以演示",
                                .Status = "unclaimed",
                                .Priority = n % 3 == 0 ? "high" : "normal",
                                .AssigneeEmployeeID = assignee,
                                .Origin = "team",
                                .DispatchStatus = n < kBusyBoardMembers ? "started" : "pending",
                                .Revision = 2,
                                .CreatedAt = At(n),
                                .UpdatedAt = At(n)};
    Must(state.CreateTeamTask(ctx, task), "task");
    domain::TeamTaskAgentPlan plan{
        .TaskID = task.ID, .EmployeeID = assignee, .Revision = 1, .CreatedAt = At(n), .UpdatedAt = At(n)};
    // Step 0 is completed and steps 1 and 2 stay pending.
    for (int k = 0; k < 3; ++k) {
      plan.Todos.push_back({.ID = domain::NewID("todo"),
                            .Content = "步骤 " + std::to_string(k),
                            .Status = k == 0 ? "completed" : "pending",
                            .Order = k,
                            .CreatedAt = At(n),
                            .UpdatedAt = At(n)});
    }
    Must(state.SaveTeamTaskAgentPlan(ctx, plan, 0), "plan");
  }
}

}  // namespace velmar::bench
