// The status machine over a real state.db: every action in every status, the rules of submission
// and acceptance, archiving a task flow, and the system's marks.
#include <gtest/gtest.h>

#include <map>

#include "internal/teamtask/board_test_util.h"

namespace velmar::teamtask {
namespace {

using testing::Outcome;

class StatusMachineTest : public testing::BoardTest {
 protected:
  // A plan of the employee on the task, stored as given.
  void StorePlan(const domain::TeamTask& task, std::string_view employee, std::vector<std::string> statuses) {
    domain::TeamTaskAgentPlan plan{.TaskID = task.ID, .EmployeeID = std::string(employee), .Revision = 1};
    for (std::string& status : statuses) {
      plan.Todos.push_back(
          {.ID = domain::NewID("todo"), .Content = "步骤", .Status = std::move(status), .Note = "原因"});
    }
    // ASSERT_TRUE returns from this helper alone; a failed save marks the test as failed, but the
    // calling test runs on.
    ASSERT_TRUE(store_->SaveTeamTaskAgentPlan(ctx_, plan, 0));
  }
  static TeamTaskActionInput Act(std::string action, int64_t revision) {
    return {.Action = std::move(action), .ExpectedRevision = revision};
  }
};

// Walks a table of seven statuses by ten actions, 70 cells, each on a task of its own. A new
// action needs an entry in inputs, a place in actions and one more result in each row of the
// matrix.
TEST_F(StatusMachineTest, EveryActionInEveryStatus) {
  // The leader of the task's team acts, and is its assignee with a finished plan, so that in each
  // cell only the status decides.
  const std::map<std::string, TeamTaskActionInput> inputs = {
      {"claim", {}},
      {"block", {.Blocker = "等待接口"}},
      {"submit", {.ResultSummary = "完成了", .VerificationEvidence = {"截图"}}},
      {"accept", {}},
      {"reject", {.Feedback = "再改改"}},
      {"resume", {}},
      {"assign", {.AssigneeEmployeeID = std::string(kDev2)}},
      {"cancel", {.CancelReason = "不做了"}},
      {"archive", {}},
      {"retry_dispatch", {}},
  };
  // This order defines the columns of the matrix. The inputs map cannot supply it, because a
  // std::map iterates in key order and would start with "accept".
  const std::vector<std::string> actions = {"claim",  "block",  "submit", "accept",  "reject",
                                            "resume", "assign", "cancel", "archive", "retry_dispatch"};
  // There is no entry for retry_dispatch because no row refuses it. A "-" added to its column
  // would make refusals.at throw std::out_of_range until a text is added here.
  const std::map<std::string, std::string> refusals = {
      {"claim", "只能认领待认领任务"},
      {"block", "只能将待认领或进行中任务标记为受阻"},
      {"submit", "只有进行中的任务可以提交验收"},
      {"accept", "只有待验收任务可以通过验收"},
      {"reject", "只能驳回待验收任务"},
      {"resume", "只能恢复受阻任务"},
      {"assign", "已完成、已取消或已归档任务不能重新指派"},
      {"cancel", "已完成、已取消或已归档任务不能取消"},
      {"archive", "只能归档已完成任务"},
  };
  // The resulting status of each allowed cell, in the order of actions; "-" refuses.
  const std::vector<std::pair<std::string, std::vector<std::string>>> matrix = {
      {"unclaimed",
       {"in_progress", "blocked", "-", "-", "-", "-", "unclaimed", "cancelled", "-", "unclaimed"}},
      {"in_progress",
       {"-", "blocked", "review", "-", "-", "-", "unclaimed", "cancelled", "-", "in_progress"}},
      {"review", {"-", "-", "-", "completed", "in_progress", "-", "unclaimed", "cancelled", "-", "review"}},
      {"blocked", {"-", "-", "-", "-", "-", "in_progress", "unclaimed", "cancelled", "-", "blocked"}},
      {"completed", {"-", "-", "-", "-", "-", "-", "-", "-", "archived", "completed"}},
      {"cancelled", {"-", "-", "-", "-", "-", "-", "-", "-", "-", "cancelled"}},
      {"archived", {"-", "-", "-", "-", "-", "-", "-", "-", "-", "archived"}},
  };
  // Example: in the row "review", index 3 is "accept" and gives "completed", index 4 is "reject"
  // and gives "in_progress", and index 0, "claim", must be refused with the claim text.
  for (const auto& [from, results] : matrix) {
    for (size_t i = 0; i < actions.size(); ++i) {
      const std::string& action = actions[i];
      SCOPED_TRACE(action + " on " + from);
      // A fresh task per cell keeps an allowed action from changing the starting point of the next
      // one. Forcing the status leaves the revision at 1, which the expected revision below relies
      // on.
      const domain::TeamTask task =
          ForceStatus(NewTask(action + " " + from, {.AssigneeEmployeeID = std::string(kLeader2)}), from);
      StorePlan(task, kLeader2, {"completed"});
      // The entry in inputs holds just the texts the action demands, such as a blocker or a cancel
      // reason. Name and revision are filled in on this copy.
      TeamTaskActionInput input = inputs.at(action);
      input.Action = action;
      input.ExpectedRevision = 1;
      auto acted = Board().Action(ctx_, Leader2(), task.ID, input);
      const domain::TeamTask stored = Stored(task.ID);
      if (results[i] == "-") {
        EXPECT_EQ(Outcome(acted), refusals.at(action));
        EXPECT_EQ(stored.Status, from);
        // The unchanged revision shows that the refusal came before anything was written.
        EXPECT_EQ(stored.Revision, 1);
      } else {
        // This must be an ASSERT, since the lines after it read the task inside the result.
        ASSERT_TRUE(acted) << acted.error().Text();
        EXPECT_EQ(acted->Status, results[i]);
        EXPECT_EQ(stored, *acted);
        // An allowed action raises the revision by exactly one, even where the status stays the
        // same, as with retry_dispatch on an archived task.
        EXPECT_EQ(stored.Revision, 2);
      }
    }
  }
}

TEST_F(StatusMachineTest, ActionNamesRightsAndWhatAssignKeeps) {
  const domain::TeamTask task = NewTask("认领");
  // Action names are case-sensitive, while spaces around them are ignored, as the next call shows.
  // That call can still expect revision 1 because this one changed nothing.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Member2(), task.ID, Act("Claim", 1))), "不支持的任务动作");
  auto claimed = Board().Action(ctx_, Member2(), task.ID, Act(" claim ", 1));
  ASSERT_TRUE(claimed) << claimed.error().Text();
  EXPECT_EQ(claimed->AssigneeEmployeeID, kDev2);
  EXPECT_EQ(claimed->Status, "in_progress");
  EXPECT_EQ(claimed->UpdatedByEmployeeID, kDev2);

  // Rights come before the status, and before the revision.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Member2(kQa2), task.ID,
                                   {.Action = "reject", .ExpectedRevision = 1, .Feedback = "不行"})),
            "只有团队负责人可以驳回验收");
  // The leader may cancel and an in_progress task may be cancelled, so the stale revision is the
  // one thing left to refuse.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Leader2(), task.ID,
                                   {.Action = "cancel", .ExpectedRevision = 1, .CancelReason = "过期"})),
            "任务已被其他成员更新，请刷新后重试");

  const base::Time submitted = clock_.Now().UTC();
  // Puts the task in review without a submit, which would need a finished plan, and gives it a
  // known submission time and summary to look for after the assignment.
  const domain::TeamTask review = Force(task, [&](domain::TeamTask& t) {
    t.Status = "review";
    t.SubmittedAt = submitted;
    t.ResultSummary = "已交付";
  });
  auto assigned = Board().Action(
      ctx_, Leader2(), task.ID,
      {.Action = "assign", .ExpectedRevision = review.Revision, .AssigneeEmployeeID = std::string(kQa2)});
  ASSERT_TRUE(assigned) << assigned.error().Text();
  // A new assignee has to claim the task again, so it goes back to unclaimed, yet the earlier
  // submission time and result summary survive.
  EXPECT_EQ(assigned->Status, "unclaimed");
  EXPECT_EQ(assigned->AssigneeEmployeeID, kQa2);
  EXPECT_EQ(assigned->SubmittedAt, submitted);
  EXPECT_EQ(assigned->ResultSummary, "已交付");
  EXPECT_EQ(assigned->DispatchStatus, "pending");
}

TEST_F(StatusMachineTest, WhoMayClaimAndWhatBlockingRejectingAndResumingLeave) {
  const domain::TeamTask task = NewTask("指派给测试", {.AssigneeEmployeeID = std::string(kQa2)});
  struct Case {
    std::string name;
    TeamTaskActor actor;
    std::string outcome;
  };
  // Refused claims leave the revision at 1, so all four cases can expect it. The assignee has to
  // come last: that claim succeeds, moves the task to revision 2, and the block further down
  // builds on it.
  const std::vector<Case> claims = {
      {"the human chairman", Chairman(), "无法识别认领任务的员工"},
      {"the executive assistant",
       {.TeamID = "T0001", .IsChairman = true, .EmployeeID = std::string(kAssistant)},
       "任务已经指派给其他员工"},
      {"another member", Member2(), "任务已经指派给其他员工"},
      {"the assignee", Member2(kQa2), "ok"},
  };
  for (const Case& c : claims) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(Board().Action(ctx_, c.actor, task.ID, Act("claim", 1))), c.outcome);
  }
  // With nobody assigned, the assistant gets past the assignee check and is stopped by the
  // membership check instead. Above, the same actor got the assignee text, so that check runs
  // first.
  const domain::TeamTask open = NewTask("无人认领");
  EXPECT_EQ(Outcome(Board().Action(
                ctx_, {.TeamID = "T0001", .IsChairman = true, .EmployeeID = std::string(kAssistant)}, open.ID,
                Act("claim", 1))),
            "员工 emp-ea 不属于当前团队或已停用");

  // The actor is not the assignee, which shows that another member of the team may block the task.
  // The reason is stored without its outer spaces.
  auto blocked = Board().Action(ctx_, Member2(), task.ID,
                                {.Action = "block", .ExpectedRevision = 2, .Blocker = " 缺账号 "});
  ASSERT_TRUE(blocked) << blocked.error().Text();
  EXPECT_EQ(blocked->Blocker, "缺账号");
  EXPECT_TRUE(blocked->NeedsChairmanDecision);
  EXPECT_TRUE(blocked->BlockedAt.has_value());
  // The block made the revision 3. Resuming clears the decision flag and the blocking time, but
  // feedback that is blank after trimming does not overwrite the reason.
  auto resumed =
      Board().Action(ctx_, Leader2(), task.ID, {.Action = "resume", .ExpectedRevision = 3, .Feedback = " "});
  ASSERT_TRUE(resumed) << resumed.error().Text();
  EXPECT_EQ(resumed->Blocker, "缺账号") << "an empty note keeps the blocking reason";
  EXPECT_FALSE(resumed->NeedsChairmanDecision);
  EXPECT_FALSE(resumed->BlockedAt.has_value());

  // Sets each field that a rejection has to reset, so that the checks below cannot pass merely
  // because a field was empty from the start. The summary is set as well, to show that it is kept.
  const domain::TeamTask review = Force(task, [&](domain::TeamTask& t) {
    t.Status = "review";
    t.SubmittedAt = t.CompletedAt = t.ReviewerNotifiedAt = clock_.Now().UTC();
    t.DispatchStatus = "failed";
    t.DispatchMessage = "负责人忙";
    t.ResultSummary = "初稿";
  });
  // The refusal writes nothing, so the real rejection below can use the same revision.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Leader2(), task.ID, Act("reject", review.Revision))),
            "驳回验收时必须填写修改意见");
  auto rejected =
      Board().Action(ctx_, Leader2(), task.ID,
                     {.Action = "reject", .ExpectedRevision = review.Revision, .Feedback = "补截图"});
  ASSERT_TRUE(rejected) << rejected.error().Text();
  EXPECT_EQ(rejected->Status, "in_progress");
  // The feedback lands in Blocker behind a fixed prefix, although the task is in_progress and not
  // blocked.
  EXPECT_EQ(rejected->Blocker, "验收反馈：补截图");
  EXPECT_EQ(rejected->DispatchStatus, "pending");
  EXPECT_EQ(rejected->DispatchMessage, "");
  // The three optionals are joined with ||, so one of them still being set is enough to fail the
  // check.
  EXPECT_FALSE(rejected->SubmittedAt || rejected->CompletedAt || rejected->ReviewerNotifiedAt);
  EXPECT_EQ(rejected->ResultSummary, "初稿");
}

TEST_F(StatusMachineTest, SubmitNeedsAFinishedPlanAndEvidence) {
  struct Case {
    std::string name;
    std::vector<std::string> todos;  // none: no plan at all
    std::vector<std::string> evidence;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"no plan", {}, {"截图"}, "提交验收前必须先创建至少一个 Todo"},
      {"one pending", {"completed", "pending"}, {"截图"}, "还有 1 个 Todo 未完成，不能提交验收"},
      {"blank evidence", {"completed", "cancelled"}, {" ", "\t"}, "提交待验收时必须填写结果摘要和验证证据"},
      {"completed and cancelled", {"completed", "cancelled"}, {" 截图 ", "截图", "日志"}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The task looks like one sent back by an earlier review: it carries feedback, a decision flag
    // and a reviewer mark, all of which a successful submit has to clear.
    const domain::TeamTask task =
        Force(NewTask(c.name, {.AssigneeEmployeeID = std::string(kDev2)}), [&](domain::TeamTask& t) {
          t.Status = "in_progress";
          t.Blocker = "验收反馈：补测试";
          t.NeedsChairmanDecision = true;
          t.ReviewerNotifiedAt = clock_.Now().UTC();
        });
    if (!c.todos.empty()) StorePlan(task, kDev2, c.todos);
    auto submitted = Board().Action(ctx_, Member2(), task.ID,
                                    {.Action = "submit",
                                     .ExpectedRevision = 1,
                                     .ResultSummary = " 做完了 ",
                                     .VerificationEvidence = c.evidence});
    EXPECT_EQ(Outcome(submitted), c.outcome);
    if (!submitted) {
      // A refused submit leaves the record as it was. The loop must move on here, because the
      // result holds no task to read.
      EXPECT_EQ(Stored(task.ID).Revision, 1);
      continue;
    }
    EXPECT_EQ(submitted->Status, "review");
    EXPECT_EQ(submitted->ResultSummary, "做完了");
    // The first two entries are equal once trimmed, so three inputs become two, in the order of
    // their first appearance.
    EXPECT_EQ(submitted->VerificationEvidence, (std::vector<std::string>{"截图", "日志"}));
    EXPECT_EQ(submitted->Blocker, "");
    EXPECT_FALSE(submitted->NeedsChairmanDecision);
    EXPECT_FALSE(submitted->ReviewerNotifiedAt.has_value());
    EXPECT_TRUE(submitted->SubmittedAt.has_value());
    // StoredField ends its answer with a line break, so three fields without a value add up to
    // three breaks and nothing else.
    EXPECT_EQ(StoredField(task.ID, "blocker") + StoredField(task.ID, "needsChairmanDecision") +
                  StoredField(task.ID, "reviewerNotifiedAt"),
              "\n\n\n");
  }
  // The team's leader is neither assignee nor collaborator.
  const domain::TeamTask other =
      ForceStatus(NewTask("别人的任务", {.AssigneeEmployeeID = std::string(kDev2)}), "in_progress");
  EXPECT_EQ(Outcome(Board().Action(ctx_, Leader2(), other.ID, Act("submit", 1))),
            "只有负责人或协作者可以提交任务");
}

TEST_F(StatusMachineTest, AcceptanceBelongsToWhoeverGaveTheTask) {
  // Builds a task whose creator decides who may accept it, then forces it into review. The lambda
  // returns a value, so gtest's fatal ASSERT macros cannot be used in it; after a failed creation
  // it carries on with an empty task.
  auto in_review = [&](const TeamTaskActor& creator) {
    auto created =
        Board().Create(ctx_, creator, {.TeamID = "T0002", .Title = "待验收", .AcceptanceCriteria = "好"});
    EXPECT_TRUE(created) << created.error().Text();
    return ForceStatus(created.value_or(domain::TeamTask{}), "review");
  };
  struct Case {
    std::string name;
    TeamTaskActor creator;
    TeamTaskActor reviewer;
    std::string outcome;
  };
  // Neither side stands in for the other: the chairman cannot accept a team's internal task, and
  // the leader cannot accept one handed down by the chairman.
  const std::vector<Case> cases = {
      {"a team task by the company board", Leader2(), Chairman(), "团队内部任务只能由团队负责人验收"},
      {"a chairman task by the leader", Chairman(), Leader2(), "董事长下发的任务只能由董事长验收"},
      {"a team task by a member", Leader2(), Member2(), "团队内部任务只能由团队负责人验收"},
      {"a team task by its leader", Leader2(), Leader2(), "ok"},
      {"a chairman task by the chairman", Chairman(), Chairman(), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const domain::TeamTask task = in_review(c.creator);
    auto accepted = Board().Action(ctx_, c.reviewer, task.ID, Act("accept", 1));
    EXPECT_EQ(Outcome(accepted), c.outcome);
    // A refused result holds no task, so the status is read only after this check.
    if (accepted) {
      EXPECT_EQ(accepted->Status, "completed");
    }
  }
}

TEST_F(StatusMachineTest, ArchivingTakesAFinishedFlowOffTheBoardInOneBatch) {
  // The flow has three levels: the root has three children, and the finished child has one of its
  // own. That grandchild shows that archiving goes below the direct children.
  const domain::TeamTask root = NewTask("根任务");
  const domain::TeamTask done = NewTask("已完成子任务", {.ParentTaskID = root.ID});
  const domain::TeamTask dropped = NewTask("已取消子任务", {.ParentTaskID = root.ID});
  const domain::TeamTask working = NewTask("进行中子任务", {.ParentTaskID = root.ID});
  const domain::TeamTask grandchild = NewTask("已归档孙任务", {.ParentTaskID = done.ID});
  ForceStatus(root, "completed");
  ForceStatus(done, "completed");
  ForceStatus(dropped, "cancelled");
  ForceStatus(working, "in_progress");
  ForceStatus(grandchild, "archived");
  // Sorting by id in the inner select gives the revisions a stable order, so that one string
  // comparison covers all five tasks.
  const std::string revisions =
      "SELECT group_concat(revision, ',') FROM (SELECT revision FROM team_tasks ORDER BY id);";
  const std::string before = Sql(revisions);

  // The message names the open child by its title. The cancelled child and the archived grandchild
  // do not stand in the way.
  EXPECT_EQ(Outcome(Board().Action(ctx_, Leader2(), root.ID, Act("archive", 1))),
            "任务流中仍有未结束任务，不能归档：进行中子任务");
  EXPECT_EQ(Sql(revisions), before);

  ForceStatus(working, "cancelled");
  // A child changed between the listing and the batch: the whole flow stays as it is.
  hooked_->after_list = [&] {
    hooked_->after_list = nullptr;
    domain::TeamTask changed = Stored(done.ID);
    changed.Revision = 2;
    ASSERT_TRUE(store_->UpdateTeamTask(ctx_, changed, 1));
  };
  // The listing sees the finished child at revision 1, the hook then moves it to 2, and the batch
  // meets a revision it did not expect.
  auto conflicted = Board().Action(ctx_, Leader2(), root.ID, Act("archive", 1));
  ASSERT_FALSE(conflicted);
  EXPECT_TRUE(base::Is(conflicted.error(), ErrTaskRevisionConflict)) << conflicted.error().Text();
  // The one archived row is the grandchild, which was archived from the start, so no part of the
  // failed batch was kept.
  EXPECT_EQ(Sql("SELECT count(*) FROM team_tasks WHERE status = 'archived';"), "1\n");

  // Moves the clock from 02:00:00.5 to 03:00:00.5, the time expected in archivedAt below. The root
  // is still at revision 1, because the failed batch did not touch it.
  clock_.Advance(std::chrono::hours(1));
  auto archived = Board().Action(ctx_, Leader2(), root.ID, Act("archive", 1));
  ASSERT_TRUE(archived) << archived.error().Text();
  EXPECT_EQ(archived->Status, "archived");
  EXPECT_EQ(archived->Revision, 2);
  // The finished child ends at 3, one step from the hook and one from the batch. The root and the
  // other two children go from 1 to 2, and the grandchild stays at 1 because it needs no change.
  const std::map<std::string, std::pair<std::string, int64_t>> expected = {
      {root.ID, {"archived", 2}},    {done.ID, {"archived", 3}},       {dropped.ID, {"archived", 2}},
      {working.ID, {"archived", 2}}, {grandchild.ID, {"archived", 1}},
  };
  for (const auto& [id, status_revision] : expected) {
    const domain::TeamTask stored = Stored(id);
    SCOPED_TRACE(stored.Title);
    EXPECT_EQ(std::pair(stored.Status, stored.Revision), status_revision);
  }
  EXPECT_EQ(StoredField(root.ID, "archivedAt"), "2026-03-01T03:00:00.5Z\n");
  // An already archived task is not stamped again; this one was forced into its status and has no
  // archive time.
  EXPECT_EQ(StoredField(grandchild.ID, "archivedAt"), "\n");
}

TEST_F(StatusMachineTest, TheSystemsMarksLeaveNoActingEmployee) {
  const domain::TeamTask task = NewTask("派发");
  clock_.Advance(std::chrono::seconds(30));
  // The outcome is passed as false, so the trimmed text is kept as the reason for the failure.
  auto failed = Board().MarkDispatchResult(ctx_, task.ID, 1, false, "  x  ");
  ASSERT_TRUE(failed) << failed.error().Text();
  EXPECT_EQ(StoredField(task.ID, "dispatchStatus"), "failed\n");
  EXPECT_EQ(StoredField(task.ID, "dispatchMessage"), "x\n");
  EXPECT_EQ(StoredField(task.ID, "lastDispatchedAt"), "2026-03-01T02:00:30.5Z\n");
  EXPECT_EQ(StoredField(task.ID, "updatedByEmployeeId"), "\n");
  EXPECT_EQ(failed->Revision, 2);

  auto started = Board().MarkDispatchResult(ctx_, task.ID, 2, true, "ignored");
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_EQ(StoredField(task.ID, "dispatchStatus"), "started\n");
  // After a success the message given is dropped and the old "x" is removed. SQLite's json_type
  // yields SQL NULL when the path does not exist, but the text 'null' for a JSON null, so 1 means
  // the key itself is gone.
  EXPECT_EQ(Sql("SELECT json_type(value_json, '$.dispatchMessage') IS NULL FROM team_tasks WHERE id = '" +
                task.ID + "';"),
            "1\n");
  // The successful mark took the task to revision 3. The system's marks obey the same revision
  // check as the actions of employees.
  EXPECT_EQ(Outcome(Board().MarkDispatchResult(ctx_, task.ID, 2, true, "")),
            "任务已被其他成员更新，请刷新后重试");

  // The revisions run from 1 to 5: failed dispatch 2, started dispatch 3, reviewer mark 4, flow
  // mark 5. The refused mark in between did not count.
  auto reviewer = Board().MarkReviewerNotified(ctx_, task.ID, 3);
  ASSERT_TRUE(reviewer) << reviewer.error().Text();
  EXPECT_TRUE(reviewer->ReviewerNotifiedAt.has_value());
  auto flow_ready = Board().MarkFlowReadyNotified(ctx_, task.ID, 4);
  ASSERT_TRUE(flow_ready) << flow_ready.error().Text();
  EXPECT_EQ(StoredField(task.ID, "flowReadyNotifiedAt"), "2026-03-01T02:00:30.5Z\n");
  EXPECT_EQ(Stored(task.ID).Revision, 5);
}

}  // namespace
}  // namespace velmar::teamtask
