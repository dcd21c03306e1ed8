// Agents' plans over a real state.db: the snapshot rules, the plan's own revision, and the task's
// progress over its participants' plans.
#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/teamtask/board_test_util.h"

namespace velmar::teamtask {
namespace {

using testing::Outcome;

class PlansTest : public testing::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    task_ = ForceStatus(NewTask("写接口", {.AssigneeEmployeeID = std::string(kDev2),
                                           .CollaboratorEmployeeIDs = {std::string(kQa2)}}),
                        "in_progress");
  }
  base::Result<TeamTaskPlanUpdate> Snapshot(std::string_view employee, int64_t revision,
                                            std::vector<PlanTodoInput> todos) {
    return Board().UpdatePlan(ctx_, Member2(employee), task_.ID, revision, todos);
  }
  // The dev's stored plan: three todos, the first completed, the second cancelled.
  domain::TeamTaskAgentPlan StoredPlan() {
    auto first = Snapshot(kDev2, 0, {{.Content = "设计"}, {.Content = "编码"}, {.Content = "自测"}});
    EXPECT_TRUE(first) << first.error().Text();
    std::vector<PlanTodoInput> next;
    for (const domain::TeamTaskPlanTodo& todo : first->Plan.Todos)
      next.push_back({.ID = todo.ID, .Content = todo.Content});
    next[0].Status = "completed";
    next[1].Status = "cancelled";
    next[1].Note = "合并到自测";
    // The first snapshot left the plan at revision 1, and this one raises it to 2, the number the
    // entry checks continue from.
    auto second = Snapshot(kDev2, 1, next);
    EXPECT_TRUE(second) << second.error().Text();
    return second ? second->Plan : domain::TeamTaskAgentPlan{};
  }
  // The stored plan's todos as snapshot entries, with one entry changed.
  static std::vector<PlanTodoInput> Resend(const domain::TeamTaskAgentPlan& plan) {
    std::vector<PlanTodoInput> entries;
    for (const domain::TeamTaskPlanTodo& todo : plan.Todos) {
      entries.push_back({.ID = todo.ID, .Content = todo.Content, .Status = todo.Status, .Note = todo.Note});
    }
    return entries;
  }

  domain::TeamTask task_;
};

TEST_F(PlansTest, AFirstSnapshotStartsTheAgentsPlan) {
  EXPECT_EQ(Outcome(Snapshot(kDev2, 1, {{.Content = "设计"}})),
            "计划已被当前 Agent 的其他运行更新，请刷新后重试");
  clock_.Advance(std::chrono::seconds(5));
  auto first = Snapshot(kDev2, 0, {{.Content = "  设计 "}, {.Content = "编码", .Status = "in_progress"}});
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->Plan.Revision, 1);
  ASSERT_EQ(first->Plan.Todos.size(), 2u);
  EXPECT_EQ(first->Plan.Todos[0].Content, "设计");
  EXPECT_EQ(first->Plan.Todos[0].Status, "pending");
  EXPECT_EQ(first->Plan.Todos[1].Order, 1);
  EXPECT_TRUE(first->Plan.Todos[0].ID.starts_with("todo-"));
  EXPECT_EQ(
      Sql("SELECT json_extract(value_json, '$.createdAt') || ' ' || revision FROM team_task_agent_plans;"),
      "2026-03-01T02:00:05.5Z 1\n");
  // Revision 0 no longer fits once the plan stands at 1, so a repeated first snapshot conflicts
  // and does not overwrite.
  auto again = Snapshot(kDev2, 0, {{.Content = "设计"}});
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), ErrPlanRevisionConflict));
  EXPECT_EQ(again.error().Kind(), base::ErrorKind::kConflict);
  EXPECT_EQ(Outcome(Snapshot(kQa2, 0, {{.Content = "测试计划"}})), "ok")
      << "each participant keeps a plan of its own";
}

TEST_F(PlansTest, ASnapshotIsCheckedEntryByEntry) {
  const domain::TeamTaskAgentPlan plan = StoredPlan();
  // EXPECT is used because gtest's ASSERT macros cannot return from a lambda that yields a value.
  const domain::TeamTaskAgentPlan others = [&] {
    auto saved = Snapshot(kQa2, 0, {{.Content = "测试"}});
    EXPECT_TRUE(saved);
    return saved ? saved->Plan : domain::TeamTaskAgentPlan{};
  }();
  struct Case {
    std::string name;
    std::function<void(std::vector<PlanTodoInput>&)> change;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"a dropped todo", [](auto& e) { e.pop_back(); },
       "已有 Todo 不能从快照中删除，请改为 cancelled 并填写原因"},
      {"two in progress",
       [](auto& e) {
         e[2].Status = "in_progress";
         e.push_back({.Content = "文档", .Status = "in_progress"});
       },
       "一份 Agent 计划同时只能有一个进行中的 Todo"},
      {"completed back to pending", [](auto& e) { e[0].Status = "pending"; },
       "已完成或已取消的 Todo 不能恢复到其他状态"},
      {"cancelled without its note again", [](auto& e) { e[1].Note = " "; }, "取消 Todo 时必须填写原因"},
      {"another's todo ID", [&](auto& e) { e.push_back({.ID = others.Todos[0].ID, .Content = "抢来的"}); },
       "Todo ID 不属于当前计划或重复出现"},
      {"one ID twice", [](auto& e) { e.push_back(e[2]); }, "Todo ID 不属于当前计划或重复出现"},
      {"empty content", [](auto& e) { e[2].Content = "  "; }, "Todo 内容不能为空"},
      {"a status in capitals", [](auto& e) { e[2].Status = "Pending"; },
       "Todo 状态必须是 pending、in_progress、completed 或 cancelled"},
      {"an empty snapshot", [](auto& e) { e.clear(); },
       "已有 Todo 不能从快照中删除，请改为 cancelled 并填写原因"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlanTodoInput> entries = Resend(plan);
    c.change(entries);
    // Revision 2 stays right for each case only because a refusal leaves the plan's revision
    // alone.
    EXPECT_EQ(Outcome(Snapshot(kDev2, 2, entries)), c.refusal);
  }
  auto stored = store_->GetTeamTaskAgentPlan(ctx_, task_.ID, kDev2);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, plan) << "no refused snapshot is stored";

  // Makes the resend's time differ from the stored one, which the UpdatedAt comparison at the end
  // relies on.
  clock_.Advance(std::chrono::minutes(1));
  auto resent = Snapshot(kDev2, 2, Resend(plan));
  ASSERT_TRUE(resent) << resent.error().Text();
  EXPECT_EQ(resent->Plan.Todos[0].CreatedAt, plan.Todos[0].CreatedAt)
      << "a todo keeps the time it first appeared";
  EXPECT_NE(resent->Plan.Todos[0].UpdatedAt, plan.Todos[0].UpdatedAt);
}

TEST_F(PlansTest, OnlyTheTasksParticipantsKeepPlansAndOnlyWhileItIsOpen) {
  // The leader gets past the team check in Get, so the refusal comes from the participant check:
  // rights over the task do not include a plan on it.
  auto by_leader = Board().UpdatePlan(ctx_, Leader2(), task_.ID, 0, {{.Content = "看看"}});
  EXPECT_EQ(Outcome(by_leader), "只有任务负责人或协作者可以维护自己的计划");
  EXPECT_EQ(Outcome(Board().UpdatePlan(ctx_, Chairman(), task_.ID, 0, {{.Content = "看看"}})),
            "只有任务负责人或协作者可以维护自己的计划");
  int64_t plan_revision = 0;
  for (std::string_view status : {"review", "blocked", "completed", "cancelled", "archived"}) {
    SCOPED_TRACE(status);
    ForceStatus(task_, status);
    const bool open = status == "review" || status == "blocked";
    EXPECT_EQ(Outcome(Snapshot(kQa2, plan_revision, {})),
              open ? "ok" : "已完成、已取消或已归档任务不能更新计划");
    if (open) ++plan_revision;
  }
}

TEST_F(PlansTest, ProgressCountsTheParticipantsTodosButNotCancelledOnes) {
  const domain::TeamTaskAgentPlan plan = StoredPlan();  // completed, cancelled, pending
  auto progress = Board().Progress(ctx_, Stored(task_.ID));
  ASSERT_TRUE(progress) << progress.error().Text();
  EXPECT_EQ(base::ToJsonText(*progress), R"({"completed":1,"total":2,"percent":50})");

  auto with_qa = Snapshot(kQa2, 0, {{.Content = "测试", .Status = "completed"}});
  ASSERT_TRUE(with_qa) << with_qa.error().Text();
  EXPECT_EQ(with_qa->Progress, (domain::TeamTaskProgress{.Completed = 2, .Total = 3, .Percent = 66}));
  EXPECT_EQ(Stored(task_.ID).Revision, task_.Revision) << "a plan update leaves the task's revision alone";

  // A former collaborator's plan stays stored but no longer counts.
  auto updated = Board().Update(ctx_, Leader2(), task_.ID, task_.Revision,
                                {.CollaboratorEmployeeIDs = std::vector<domain::ID>{}});
  ASSERT_TRUE(updated) << updated.error().Text();
  // Plans filters by the task passed in, so the updated record has to be given; task_ still lists
  // the collaborator.
  auto plans = Board().Plans(ctx_, *updated);
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_EQ(plans->front().EmployeeID, kDev2);
  EXPECT_EQ(Board().Progress(ctx_, *updated).value_or(domain::TeamTaskProgress{}),
            (domain::TeamTaskProgress{.Completed = 1, .Total = 2, .Percent = 50}));
  // Both rows remain, so the filter and not a deletion hid the collaborator's plan.
  EXPECT_EQ(Sql("SELECT count(*) FROM team_task_agent_plans;"), "2\n");
}

}  // namespace
}  // namespace velmar::teamtask
