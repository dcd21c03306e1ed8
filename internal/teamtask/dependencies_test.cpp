// Task dependencies over a real state.db: the rules at creation and on change, the cycle check,
// which dependencies are pending, and what a change does to work already handed out.
#include <gtest/gtest.h>

#include "internal/store/errors.h"
#include "internal/teamtask/board_test_util.h"

namespace velmar::teamtask {
namespace {

using testing::Outcome;

// Gives each test one root of T0002 with three children, A, B and C, that have no dependencies
// yet. Tests link them as they need and add further tasks for the cases these four cannot show.
class DependenciesTest : public testing::BoardTest {
 protected:
  void SetUp() override {
    // Comes first because NewTask needs the store and the team that the base fixture sets up.
    BoardTest::SetUp();
    root_ = NewTask("根任务");
    a_ = NewTask("A", {.ParentTaskID = root_.ID});
    b_ = NewTask("B", {.ParentTaskID = root_.ID});
    c_ = NewTask("C", {.ParentTaskID = root_.ID});
  }
  base::Result<TeamTaskDependencyUpdate> Depend(const domain::TeamTask& task, std::vector<domain::ID> ids,
                                                const TeamTaskActor& actor = Leader2()) {
    // Fetches the current revision on each call, so successive changes do not conflict. A test of
    // a stale revision has to call UpdateDependencies itself.
    return Board().UpdateDependencies(ctx_, actor, task.ID, Stored(task.ID).Revision, ids);
  }

  domain::TeamTask root_, a_, b_, c_;
};

TEST_F(DependenciesTest, DependenciesComeFromTheSameParent) {
  const domain::TeamTask other_root = NewTask("另一个根任务");
  const domain::TeamTask cousin = NewTask("别的任务流", {.ParentTaskID = other_root.ID});
  // Cancelled by force after a normal creation, so it is a true sibling and its status is the sole
  // ground for refusal.
  const domain::TeamTask dropped = ForceStatus(NewTask("已放弃", {.ParentTaskID = root_.ID}), "cancelled");
  // NewTask acts as the leader of T0002, so a task of T0003 has to be created by hand. The lambda
  // uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  const domain::TeamTask foreign = [&] {
    auto root = Board().Create(ctx_, Leader3(), {.Title = "T3 根", .AcceptanceCriteria = "完成"});
    EXPECT_TRUE(root);
    auto child = Board().Create(ctx_, Leader3(),
                                {.ParentTaskID = root->ID, .Title = "T3 子", .AcceptanceCriteria = "完成"});
    EXPECT_TRUE(child);
    return child.value_or(domain::TeamTask{});
  }();
  struct Case {
    std::string name;
    domain::ID parent;
    std::vector<domain::ID> dependencies;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"on a root", "", {b_.ID}, "只有同一根任务下的子任务可以设置依赖"},
      {"an empty list on a root", "", {"", ""}, "ok"},
      {"under another parent", root_.ID, {b_.ID, cousin.ID}, "任务依赖必须来自同一根任务流"},
      {"a cancelled sibling", root_.ID, {dropped.ID}, "已取消任务不能作为依赖：已放弃"},
      {"another team's task", root_.ID, {foreign.ID}, "不能访问其他团队的任务"},
      {"an unknown task", root_.ID, {"task-missing"}, "读取任务依赖失败: not found"},
      {"siblings, repeated", root_.ID, {b_.ID, "", c_.ID, b_.ID}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted anew for each case, since an accepted creation adds a row that the next case must
    // include.
    const size_t before = TaskCount();
    auto created = Board().Create(ctx_, Leader2(),
                                  {.ParentTaskID = c.parent,
                                   .DependencyTaskIDs = c.dependencies,
                                   .Title = "新任务",
                                   .AcceptanceCriteria = "完成"});
    EXPECT_EQ(Outcome(created), c.outcome);
    EXPECT_EQ(TaskCount(), before + (created ? 1 : 0));
    // Blanks and repeats are dropped and the first-seen order is kept: {B, "", C, B} is stored as
    // {B, C}. The accepted root case has no dependencies to compare.
    if (created && !c.parent.empty()) {
      EXPECT_EQ(created->DependencyTaskIDs, (std::vector<domain::ID>{b_.ID, c_.ID}));
    }
  }

  // The same rules on change, with the task itself as a dependency too.
  const std::vector<Case> changes = {
      {"on a root", "", {b_.ID}, "只有同一根任务下的子任务可以设置依赖"},
      {"itself", "", {b_.ID, a_.ID}, "任务不能依赖自身"},
      {"under another parent", "", {cousin.ID}, "任务依赖必须来自同一根任务流"},
      {"a cancelled sibling", "", {dropped.ID}, "已取消任务不能作为依赖：已放弃"},
      {"another team's task", "", {foreign.ID}, "不能访问其他团队的任务"},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE("change " + c.name);
    // The parent field is unused for changes; the case's name picks the task, the root for "on a
    // root" and A for the others.
    const domain::TeamTask& task = c.name == "on a root" ? root_ : a_;
    EXPECT_EQ(Outcome(Depend(task, c.dependencies)), c.outcome);
    // Still the revision from creation, so a refused change wrote nothing.
    EXPECT_EQ(Stored(task.ID).Revision, 1);
  }
  // The table compares text; this also checks that callers can recognise the error itself.
  auto other_team = Depend(a_, {foreign.ID});
  ASSERT_FALSE(other_team);
  EXPECT_TRUE(base::Is(other_team.error(), ErrOtherTeamTask));
}

TEST_F(DependenciesTest, DependenciesNeverFormACycle) {
  ASSERT_EQ(Outcome(Depend(a_, {b_.ID})), "ok");
  // The search starts at A and follows the stored link to B, the task being changed.
  EXPECT_EQ(Outcome(Depend(b_, {a_.ID})), "任务依赖不能形成环路");
  ASSERT_EQ(Outcome(Depend(b_, {c_.ID})), "ok");
  ForceStatus(a_, "archived");  // an archived task still links its chain
  // Now A leads to B and B to C, so the loop shows up only after two steps, the first of them out
  // of the archived A.
  EXPECT_EQ(Outcome(Depend(c_, {a_.ID})), "任务依赖不能形成环路");
  // The refused list must not have been stored.
  EXPECT_EQ(Stored(c_.ID).DependencyTaskIDs, std::vector<domain::ID>{});
}

TEST_F(DependenciesTest, AChangeMustChangeTheSet) {
  ASSERT_EQ(Outcome(Depend(a_, {b_.ID, c_.ID})), "ok");
  EXPECT_EQ(Outcome(Depend(a_, {c_.ID, b_.ID})), "任务依赖没有变化");
  // The repeated C and the blank are removed before the comparison, leaving the same two IDs.
  EXPECT_EQ(Outcome(Depend(a_, {c_.ID, b_.ID, c_.ID, ""})), "任务依赖没有变化");
  // Clearing a list that is already empty is no change either.
  EXPECT_EQ(Outcome(Depend(b_, {})), "任务依赖没有变化");

  // Depend supplies the current revision, so the call gets as far as the role check.
  EXPECT_EQ(Outcome(Depend(a_, {b_.ID}, Member2())), "只有团队负责人可以调整任务依赖");
  // The first change raised A to revision 2, so 1 is stale; the same member now gets the conflict
  // instead of the refusal by role.
  EXPECT_EQ(Outcome(Board().UpdateDependencies(ctx_, Member2(), a_.ID, 1, {b_.ID})),
            "任务已被其他成员更新，请刷新后重试")
      << "a stale revision comes first, whoever acts";
  ForceStatus(b_, "review");
  EXPECT_EQ(Outcome(Depend(b_, {c_.ID})), "只能调整待认领、进行中或受阻任务的依赖");
}

TEST_F(DependenciesTest, UnfinishedDependenciesSendHandedOutWorkBackToWaiting) {
  struct Case {
    std::string name;
    std::string status;
    std::string dispatch;
    std::string dependency_status;
    std::string status_after;
    std::string dispatch_after;
    bool paused;
  };
  // The rows vary status, dispatch and dependency. Unfinished dependencies pause work in progress
  // or handed out; a finished one leaves work in progress alone; a failed hand-over is reset
  // without counting as paused; a blocked task keeps both its states.
  const std::vector<Case> cases = {
      {"in progress, unfinished", "in_progress", "started", "unclaimed", "unclaimed", "pending", true},
      {"in progress, finished", "in_progress", "started", "completed", "in_progress", "started", false},
      {"handed out, unfinished", "unclaimed", "started", "in_progress", "unclaimed", "pending", true},
      {"failed hand-over, unfinished", "unclaimed", "failed", "review", "unclaimed", "pending", false},
      {"blocked, unfinished", "blocked", "started", "unclaimed", "blocked", "started", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const domain::TeamTask dependency =
        ForceStatus(NewTask("前置", {.ParentTaskID = root_.ID}), c.dependency_status);
    // Force keeps revision 1, so the change under test must bring the task to revision 2.
    const domain::TeamTask task =
        Force(NewTask("后续", {.ParentTaskID = root_.ID, .AssigneeEmployeeID = std::string(kDev2)}),
              [&](domain::TeamTask& t) {
                t.Status = c.status;
                t.DispatchStatus = c.dispatch;
                t.DispatchMessage = c.dispatch == "failed" ? "负责人忙" : "";
              });
    auto changed = Depend(task, {dependency.ID});
    ASSERT_TRUE(changed) << changed.error().Text();
    EXPECT_EQ(changed->Task.Status, c.status_after);
    EXPECT_EQ(changed->Task.DispatchStatus, c.dispatch_after);
    // A pause does not take the task away from its assignee.
    EXPECT_EQ(changed->Task.AssigneeEmployeeID, kDev2);
    EXPECT_EQ(changed->Paused, c.paused);
    // "completed" is the one finished status in this table, so the other rows expect their single
    // dependency back.
    EXPECT_EQ(changed->PendingTasks.size(), c.dependency_status == "completed" ? 0u : 1u);
    EXPECT_EQ(changed->Task.Revision, 2);
    EXPECT_EQ(Stored(task.ID), changed->Task);
    // Matters for the failed row, whose message "负责人忙" must go together with the state it
    // explained.
    if (c.status_after == "unclaimed") {
      EXPECT_EQ(changed->Task.DispatchMessage, "");
    }
  }
}

TEST_F(DependenciesTest, ClaimingWaitsForEveryDependency) {
  const domain::TeamTask d = NewTask("D", {.ParentTaskID = root_.ID, .DependencyTaskIDs = {b_.ID, c_.ID}});
  auto claimed = Board().Action(ctx_, Member2(), d.ID, {.Action = "claim", .ExpectedRevision = 1});
  ASSERT_FALSE(claimed);
  // Names the titles of both unfinished dependencies, in the order of the task's list.
  EXPECT_EQ(claimed.error().Text(), "任务依赖尚未完成：B、C");
  EXPECT_TRUE(base::Is(claimed.error(), ErrDependenciesPending));

  struct Case {
    std::string b;
    std::string c;
    size_t pending;
  };
  // A cancelled C still holds D back while an archived one releases it. The second pair stays in
  // force after the loop, which is what lets the claim below succeed.
  for (const Case& c : std::vector<Case>{{"completed", "cancelled", 1}, {"completed", "archived", 0}}) {
    SCOPED_TRACE(c.b + " and " + c.c);
    ForceStatus(b_, c.b);
    ForceStatus(c_, c.c);
    auto pending = Board().PendingDependencies(ctx_, d);
    ASSERT_TRUE(pending) << pending.error().Text();
    EXPECT_EQ(pending->size(), c.pending);
  }
  // Revision 1 is still right: the refused claim wrote nothing, and the forced changes touched B
  // and C, not D.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Member2(), d.ID, {.Action = "claim", .ExpectedRevision = 1})), "ok");

  // A copy that is never stored, since the service would refuse an unknown ID. B is completed by
  // now, so the missing task alone causes the error.
  domain::TeamTask dangling = d;
  dangling.DependencyTaskIDs = {b_.ID, "task-gone"};
  auto unreadable = Board().PendingDependencies(ctx_, dangling);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().Text(), "读取任务依赖失败: not found");
  EXPECT_TRUE(base::Is(unreadable.error(), store::ErrNotFound));
}

}  // namespace
}  // namespace velmar::teamtask
