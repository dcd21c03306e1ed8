/*
 * Runs renderTeamBoardContext against a SQLite store in a temporary folder and mostly compares the
 * whole summary text. Hire writes an employee to the store at once, while Task only queues a task
 * in tasks_ and returns it for the test to adjust. Render then stores the queue and renders the
 * summary, so a task reaches the board at the next Render and changes made to it must come before
 * that.
 */
#include "internal/runtime/team_board_context.h"

#include <gtest/gtest.h>

#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::runtime {
namespace {

// Ends with a newline so that a test can append the next line directly. The 8 in the text is the
// value of kBoardSummaryMaxTasks.
constexpr std::string_view kHeading = "# team_board_context（动态摘要）\n以下最多 8 条，完整内容必须调用看板工具读取。\n";

class TeamBoardContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    // A fatal failure in SetUp keeps the test body from running with a null store.
    ASSERT_NE(store_, nullptr);
  }

  void Hire(std::string id, std::string participant, std::string_view role, std::string team = "T0001",
            std::string_view status = domain::kEmployeeStatusActive) {
    domain::Employee e{.ID = std::move(id), .ParticipantID = std::move(participant), .TeamID = std::move(team)};
    e.Role = std::string(role);
    e.Status = std::string(status);
    // Each employee is created one second after the one before, so no two share a creation time.
    e.CreatedAt = base::Time::FromUnix(1700000000 + static_cast<int64_t>(++hired_), 0);
    e.UpdatedAt = e.CreatedAt;
    // ASSERT leaves only this helper; the test goes on, marked as failed.
    ASSERT_TRUE(store_->CreateEmployee(ctx_, e));
  }

  // Tasks made later are changed later, so the store lists them newest first.
  domain::TeamTask& Task(std::string id, std::string_view status = domain::kTaskUnclaimed, std::string team = "T0001") {
    // The reference points into the vector, and the next call of Task may move its elements. A
    // test must finish setting the fields of one task before it makes another.
    domain::TeamTask& task = tasks_.emplace_back();
    task.ID = std::move(id);
    task.TeamID = std::move(team);
    task.ConversationID = "conv-" + task.TeamID;
    task.Status = std::string(status);
    task.Priority = std::string(domain::kTaskPriorityNormal);
    task.AcceptanceCriteria = "测试通过";
    task.Revision = 1;
    // The size already includes the new task, so the first one gets 1700000001. The count starts
    // again once Render has emptied the queue.
    task.CreatedAt = base::Time::FromUnix(1700000000 + static_cast<int64_t>(tasks_.size()), 0);
    task.UpdatedAt = task.CreatedAt;
    return task;
  }

  std::string Render(std::string agent_id, domain::AgentToolboxConfig toolbox = {.Tools = {"team_task_read"}}) {
    for (const domain::TeamTask& task : tasks_) EXPECT_TRUE(store_->CreateTeamTask(ctx_, task)) << task.ID;
    // Without this, a second Render in the same test would try to create the same task IDs again.
    tasks_.clear();
    // The one store serves as both the employee store and the task store.
    return renderTeamBoardContext(ctx_, *store_, *store_,
                                  {.ID = std::move(agent_id), .Toolbox = std::move(toolbox)});
  }

  base::Context ctx_;
  // Declared before store_, so the fixture lets go of the store before the folder object is
  // destroyed.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::vector<domain::TeamTask> tasks_;
  size_t hired_ = 0;
};

// Statuses that no task has are printed as 0 rather than left out.
TEST_F(TeamBoardContextTest, ALeaderWithoutTasksGetsTheCountsAndTheEmptyLine) {
  Hire("e1", "p1", domain::kEmployeeRoleTeamLeader);
  EXPECT_EQ(Render("p1"),
            "# team_board_context（动态摘要）\n以下最多 8 条，完整内容必须调用看板工具读取。\n"
            "团队汇总：待认领 0，进行中 0，待验收 0，受阻 0。\n- 当前没有需要关注的看板任务。");
}

TEST_F(TeamBoardContextTest, ALeaderSeesEveryTaskOfItsTeamCounted) {
  Hire("e1", "p1", domain::kEmployeeRoleTeamLeader);
  Task("task-a", domain::kTaskInProgress).AssigneeEmployeeID = "e2";
  Task("task-b", domain::kTaskBlocked).AssigneeEmployeeID = "e3";
  // Midnight UTC shown in the time's own offset of eight hours gives 08:00:00+08:00, and the
  // fraction passed as 123 is dropped.
  Task("task-c", domain::kTaskReview).DueAt = base::Time::FromUnix(1767225600, 123, 8 * 3600);
  // Belongs to another team, so it appears neither in the lines nor in the count of unclaimed
  // tasks, which stays 0.
  Task("task-other", domain::kTaskUnclaimed, "T0002");
  // Time alone does not decide the order: the blocked task-b comes ahead of task-c, which was made
  // later.
  EXPECT_EQ(Render("p1"), std::string(kHeading) +
                              "团队汇总：待认领 0，进行中 1，待验收 1，受阻 1。\n"
                              "- ID=task-b | 状态=blocked | 负责人=e3 | 验收标准=测试通过 | 截止=未设置 | revision=1\n"
                              "- ID=task-c | 状态=review | 负责人=待认领 | 验收标准=测试通过 | "
                              "截止=2026-01-01T08:00:00+08:00 | revision=1\n"
                              "- ID=task-a | 状态=in_progress | 负责人=e2 | 验收标准=测试通过 | 截止=未设置 | revision=1");
}

TEST_F(TeamBoardContextTest, AMemberSeesTheFirstEightOfItsTasksInStoreOrder) {
  Hire("e1", "p1", domain::kEmployeeRoleEmployee);
  for (int i = 1; i <= 12; ++i) Task("task-" + std::to_string(100 + i));
  // Assigned to someone else, so it must not use up one of the eight places: the selection has to
  // come before the limit.
  Task("task-theirs", domain::kTaskInProgress).AssigneeEmployeeID = "e9";
  const std::string got = Render("p1");
  std::string want(kHeading);
  // Newest first: 112 down to 105.
  for (int i = 12; i >= 5; --i) {
    want += "- ID=task-" + std::to_string(100 + i) +
            " | 状态=unclaimed | 负责人=待认领 | 验收标准=测试通过 | 截止=未设置 | revision=1";
    // The summary has no newline after its last line, here the one of task-105.
    if (i > 5) want += "\n";
  }
  EXPECT_EQ(got, want);
}

TEST_F(TeamBoardContextTest, AMemberSeesItsOwnSharedAndUnclaimedTasksAndFailedDispatches) {
  Hire("e1", "p1", domain::kEmployeeRoleEmployee);
  Task("task-mine", domain::kTaskInProgress).AssigneeEmployeeID = "e1";
  domain::TeamTask& shared = Task("task-shared", domain::kTaskInProgress);
  shared.AssigneeEmployeeID = "e2";
  // Being a collaborator is enough to see the task. task-theirs has the same assignee but does not
  // name "e1", so it stays out.
  shared.CollaboratorEmployeeIDs = {"e1"};
  Task("task-theirs", domain::kTaskInProgress).AssigneeEmployeeID = "e2";
  domain::TeamTask& failed = Task("task-failed", domain::kTaskInProgress);
  failed.AssigneeEmployeeID = "e1";
  failed.DispatchStatus = std::string(domain::kDispatchFailed);
  // Shown at the end of the line, and only because DispatchStatus says the dispatch failed.
  failed.DispatchMessage = "员工忙";
  failed.Revision = 3;
  EXPECT_EQ(Render("p1"), std::string(kHeading) +
                              "- ID=task-failed | 状态=in_progress | 负责人=e1 | 验收标准=测试通过 | 截止=未设置 | "
                              "revision=3 | 派发失败=员工忙\n"
                              "- ID=task-shared | 状态=in_progress | 负责人=e2 | 验收标准=测试通过 | 截止=未设置 | revision=1\n"
                              "- ID=task-mine | 状态=in_progress | 负责人=e1 | 验收标准=测试通过 | 截止=未设置 | revision=1");
}

TEST_F(TeamBoardContextTest, TheExecutiveAssistantSeesWhatNeedsTheChairmanAcrossTeams) {
  // Hired without a team; for this role the listing is not narrowed to one.
  Hire("e0", "assistant", domain::kEmployeeRoleExecutiveAssistant, "");
  Task("task-blocked", domain::kTaskBlocked, "T0001").AssigneeEmployeeID = "e2";
  // This task and the next differ in their origin, and only the one from the chairman is expected
  // in the summary.
  Task("task-review-chairman", domain::kTaskReview, "T0002").Origin = std::string(domain::kTaskOriginChairman);
  Task("task-review-team", domain::kTaskReview, "T0002").Origin = std::string(domain::kTaskOriginTeam);
  Task("task-unclaimed", domain::kTaskUnclaimed, "T0003");
  // Unclaimed like task-unclaimed, but its failed dispatch makes it one to show.
  domain::TeamTask& failed = Task("task-dispatch", domain::kTaskUnclaimed, "T0003");
  failed.DispatchStatus = std::string(domain::kDispatchFailed);
  failed.DispatchMessage = "x";
  const std::string got = Render("assistant");
  // No line of counts follows the heading, since that line is for team leaders.
  EXPECT_EQ(got, std::string(kHeading) +
                     "- ID=task-blocked | 状态=blocked | 负责人=e2 | 验收标准=测试通过 | 截止=未设置 | revision=1\n"
                     "- ID=task-dispatch | 状态=unclaimed | 负责人=待认领 | 验收标准=测试通过 | 截止=未设置 | "
                     "revision=1 | 派发失败=x\n"
                     "- ID=task-review-chairman | 状态=review | 负责人=待认领 | 验收标准=测试通过 | 截止=未设置 | revision=1");
}

TEST_F(TeamBoardContextTest, NoSummaryWithoutABoardToolOrAnActiveEmployee) {
  Hire("e1", "p1", domain::kEmployeeRoleTeamLeader);
  Hire("e2", "p2", domain::kEmployeeRoleTeamLeader, "T0001", domain::kEmployeeStatusInactive);
  Task("task-a");
  EXPECT_EQ(Render("p1", {.Tools = {"read", "write"}}), "");
  EXPECT_EQ(Render("p2"), "");
  EXPECT_EQ(Render("nobody"), "");
  // The same employee with the default toolbox gets a summary, so the empty results above come
  // from the missing tool, the inactive status and the unknown ID, not from an empty store.
  EXPECT_NE(Render("p1"), "");
}

}  // namespace
}  // namespace velmar::runtime
