// The dispatcher over a real state.db: who gets the work and the notices, and when nobody does.
// The messenger records what would go to the gateway (the gateway's own once-per-key rule and
// turns are the running program's tests' subject).
#include "internal/teamtask/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/teamtask/board_test_util.h"
#include "internal/teamtask/dispatch/board_notices.h"
#include "internal/teamtask/dispatch/messenger_test_util.h"

namespace velmar::teamtask::dispatch {
namespace {

using testing::Delivery;
using testing::RecordingMessenger;

// Each dispatcher a test makes shares the fixture's store, messenger and broker, so a test may
// call Make() anew for every step and still see the effects of the earlier ones.
class DispatcherTest : public testing::BoardTest {
 protected:
  // The dispatcher gets the address of the fixture's clock, so it must not outlive the test.
  Dispatcher Make() {
    return Dispatcher({.Tasks = store_,
                       .Conversations = store_,
                       .Employees = store_,
                       .Messenger = messenger_,
                       .Events = events_,
                       .Clock = &clock_});
  }
  // Turns an employee ID into the agent ID under which the messenger records a delivery:
  // "emp-lead2z" gives "p-emp-lead2z".
  static std::string Participant(std::string_view employee) { return "p-" + std::string(employee); }
  // Writes the blocked state directly instead of taking the block action. BlockedAt must be set
  // because the leader's notice key is built from it, and UpdatedByEmployeeID because it decides
  // who is spared the message.
  domain::TeamTask Blocked(const domain::TeamTask& task, std::string_view by) {
    return Force(task, [&](domain::TeamTask& t) {
      t.Status = std::string(domain::kTaskBlocked);
      t.Blocker = "缺接口";
      t.BlockedAt = clock_.Now().UTC();
      t.UpdatedByEmployeeID = std::string(by);
    });
  }

  std::shared_ptr<RecordingMessenger> messenger_ = std::make_shared<RecordingMessenger>();
  // Built without a clock argument, so events are stamped by the system clock and not by clock_;
  // the tests of this fixture only count events and do not read their times.
  std::shared_ptr<TeamTaskEventBroker> events_ = std::make_shared<TeamTaskEventBroker>();
};

// The leader's notice carries a key made of the task ID and the block time, so a block at another
// instant makes another key. The assistant gets a plain message with an empty key.
TEST_F(DispatcherTest, ABlockTellsTheLeaderAndWakesTheAssistantUnlessEitherMadeTheWrite) {
  struct Case {
    std::string_view updated_by;
    bool leader_told;
    bool assistant_woken;
  };
  for (const Case& c :
       {Case{kDev2, true, true}, Case{kLeader2, false, true}, Case{kAssistant, true, false}}) {
    SCOPED_TRACE(c.updated_by);
    // The messenger is shared by the three cases; without this, Agents() would still list the
    // recipients of the case before.
    messenger_->Clear();
    const domain::TeamTask task =
        Blocked(NewTask("T", {.AssigneeEmployeeID = std::string(kDev2)}), c.updated_by);
    // The stream has to be open before TeamTaskChanged runs, since the broker keeps nothing for
    // later subscribers. Opened after the forced write, it counts only what this one call
    // publishes: one event.
    auto stream = events_->Subscribe();
    Make().TeamTaskChanged(ctx_, task);

    EXPECT_EQ(stream.Events().Size(), 1u);
    std::vector<std::string> want;
    if (c.leader_told) want.push_back(Participant(kLeader2));
    if (c.assistant_woken) want.push_back(Participant(kAssistant));
    // Comparing vectors also fixes the order: when both are told, the leader's delivery comes
    // before the assistant's.
    EXPECT_EQ(messenger_->Agents(), want);
    for (const Delivery& d : messenger_->Deliveries()) {
      if (d.Agent == Participant(kLeader2)) {
        EXPECT_EQ(d.Key, "team-task-blocked:" + task.ID + ":" + task.BlockedAt->FormatRFC3339Nano());
        EXPECT_EQ(d.Content, "团队任务受阻：[" + task.ID +
                                 "] T\n阻塞原因：缺接口\n"
                                 "请读取任务卡，协调资源、调整方案，必要时升级董事长决策。");
      } else {
        EXPECT_EQ(d.Key, "");
        EXPECT_TRUE(d.Content.starts_with("公司看板出现受阻任务：[" + task.ID + "] T\n阻塞原因：缺接口\n"));
      }
    }
  }
}

// The team has two active leaders here, kLeader2 and the added "emp-lead2z". An unassigned task
// goes to the second, while the review notice for the same task goes to the first.
TEST_F(DispatcherTest, WithTwoLeadersTheLastTakesWorkAndTheFirstReviews) {
  AddEmployee("emp-lead2z", "conv-t2", "T0002", "team_leader", "active");
  const domain::TeamTask task = NewTask("T");
  const DispatchOutcome dispatched = Make().DispatchTeamTask(ctx_, task, {.Reason = "create"});
  ASSERT_TRUE(dispatched.Status) << dispatched.Status.error().Text();
  EXPECT_EQ(dispatched.Task.AssigneeEmployeeID, "emp-lead2z");
  EXPECT_EQ(dispatched.Task.DispatchStatus, domain::kDispatchStarted);
  // The message below quotes revision=2 while the returned task is at 3, so the text is built from
  // an earlier save than the one the outcome carries. Another save on the way would change both
  // numbers.
  EXPECT_EQ(dispatched.Task.Revision, 3);
  ASSERT_EQ(messenger_->Agents(), (std::vector<std::string>{"p-emp-lead2z"}));
  EXPECT_EQ(messenger_->Deliveries()[0].Content,
            "看板任务已指派给你：[" + task.ID +
                "] T\n验收标准：可以演示\nrevision=2。开始前请先调用看板工具读取完整任务卡。");

  messenger_->Clear();
  const domain::TeamTask review = ForceStatus(dispatched.Task, domain::kTaskReview);
  const DispatchOutcome reviewed = Make().DispatchTeamTask(ctx_, review, {.Reason = "submit"});
  ASSERT_TRUE(reviewed.Status) << reviewed.Status.error().Text();
  EXPECT_TRUE(reviewed.Task.ReviewerNotifiedAt);
  ASSERT_EQ(messenger_->Agents(), (std::vector<std::string>{Participant(kLeader2)}));
  // The key ends in 3, the revision the dispatch above finished with, so a review at a later
  // revision would have a different key.
  EXPECT_EQ(messenger_->Deliveries()[0].Key, "team-task-review:" + task.ID + ":3");

  // Once notified, a repeat neither sends nor marks.
  messenger_->Clear();
  // Passes reviewed.Task and not review, because only the former carries ReviewerNotifiedAt. The
  // unchanged revision shows that nothing was saved, not only that nothing was sent.
  const DispatchOutcome again = Make().DispatchTeamTask(ctx_, reviewed.Task, {.Reason = "recovery"});
  EXPECT_TRUE(again.Status);
  EXPECT_EQ(again.Task.Revision, reviewed.Task.Revision);
  EXPECT_TRUE(messenger_->Deliveries().empty());
}

TEST_F(DispatcherTest, WorkOfAnEmployeeWhoLeftGoesBackToTheLeader) {
  // The state is forced: an in-progress task held by an employee who is no longer active.
  const domain::TeamTask task = Force(NewTask("T"), [](domain::TeamTask& t) {
    t.AssigneeEmployeeID = std::string(kRetired2);
    t.Status = std::string(domain::kTaskInProgress);
  });
  const DispatchOutcome outcome = Make().DispatchTeamTask(ctx_, task, {.Reason = "resume"});
  ASSERT_TRUE(outcome.Status) << outcome.Status.error().Text();
  EXPECT_EQ(outcome.Task.AssigneeEmployeeID, kLeader2);
  // The task was in progress under its old assignee. For the leader it is back to unclaimed though
  // its dispatch has started: handed out, but yet to be claimed.
  EXPECT_EQ(outcome.Task.Status, domain::kTaskUnclaimed);
  EXPECT_EQ(outcome.Task.DispatchStatus, domain::kDispatchStarted);
}

// Covers three passes over the same four tasks: one with a cancelled context, one that hands out
// work, and a repeat that changes nothing.
TEST_F(DispatcherTest, TheStartUpPassHandsEachIdleAssigneeOneTaskAndEndsWithItsContext) {
  std::vector<domain::TeamTask> waiting;
  // Three tasks for kDev2 and one for kQa2, so "one task each" (two started) differs from "all
  // tasks" (four started).
  for (std::string_view assignee : {kDev2, kDev2, kDev2, kQa2}) {
    waiting.push_back(NewTask("T", {.AssigneeEmployeeID = std::string(assignee)}));
  }
  // Reads the tasks back from the store, since the pass returns nothing the test uses. The
  // multiset keeps repeats: two started tasks of kDev2 would show as two entries, where a set
  // would hide the second.
  auto started = [&] {
    std::multiset<std::string> assignees;
    for (const domain::TeamTask& task : waiting) {
      const domain::TeamTask stored = Stored(task.ID);
      if (stored.DispatchStatus == domain::kDispatchStarted) assignees.insert(stored.AssigneeEmployeeID);
    }
    return assignees;
  };

  // The cancelled pass has to run first, while all four tasks still wait; after a normal pass
  // started() could no longer be empty.
  auto [cancelled, cancel] = base::WithCancel(ctx_);
  cancel();
  Make().ResumeTeamTaskFlows(cancelled);
  EXPECT_TRUE(started().empty());
  EXPECT_TRUE(messenger_->Agents().empty());

  const std::multiset<std::string> one_each = {std::string(kDev2), std::string(kQa2)};
  Make().ResumeTeamTaskFlows(ctx_);
  EXPECT_EQ(started(), one_each);
  const std::vector<std::string> told = messenger_->Agents();
  // Compared as multisets, so the order in which the assignees are served is left open.
  EXPECT_EQ(std::multiset<std::string>(told.begin(), told.end()),
            (std::multiset<std::string>{Participant(kDev2), Participant(kQa2)}));
  // The busy assignee's other tasks wait for the next pass or flow advance; a repeated pass
  // hands out nothing more.
  Make().ResumeTeamTaskFlows(ctx_);
  EXPECT_EQ(started(), one_each);
  // The messenger was not cleared between the passes, so 2 is the total of both: the repeat sent
  // nothing.
  EXPECT_EQ(messenger_->Agents().size(), 2u);
}

// A failed hand-over returns an error and still returns the task, with the failure recorded on it,
// so the caller can read both.
TEST_F(DispatcherTest, AFailedHandOverIsMarkedAndTheLeaderTold) {
  messenger_->failing_agents = {Participant(kDev2)};
  const domain::TeamTask task = NewTask("T", {.AssigneeEmployeeID = std::string(kDev2)});
  const DispatchOutcome outcome = Make().DispatchTeamTask(ctx_, task, {.Reason = "create"});
  ASSERT_FALSE(outcome.Status);
  EXPECT_EQ(outcome.Status.error().Text(), "boom");
  EXPECT_EQ(outcome.Task.DispatchStatus, domain::kDispatchFailed);
  EXPECT_EQ(outcome.Task.DispatchMessage, "boom");
  // The messenger records nothing for a failing agent, so the refused delivery to kDev2 is absent
  // and the leader's notice stands alone.
  ASSERT_EQ(messenger_->Agents(), (std::vector<std::string>{Participant(kLeader2)}));
  // The key holds the time of the attempt, so LastDispatchedAt must be set even when the delivery
  // fails; it is dereferenced here.
  EXPECT_EQ(messenger_->Deliveries()[0].Key, "team-task-dispatch-failed:" + task.ID + ":" +
                                                 outcome.Task.LastDispatchedAt->FormatRFC3339Nano());
  EXPECT_TRUE(messenger_->Deliveries()[0].Content.starts_with("团队任务派发失败：[" + task.ID +
                                                              "] T\n失败原因：boom\n"));
}

// Runs the same finished flow under a parent in four statuses; just the in-progress one is told
// and marked.
TEST_F(DispatcherTest, TheParentHearsOfItsFinishedFlowOnlyWhileInProgress) {
  for (std::string_view status :
       {domain::kTaskInProgress, domain::kTaskUnclaimed, domain::kTaskBlocked, domain::kTaskReview}) {
    SCOPED_TRACE(status);
    messenger_->Clear();
    const domain::TeamTask parent = Force(NewTask("根"), [&](domain::TeamTask& t) {
      t.Status = std::string(status);
      t.AssigneeEmployeeID = std::string(kDev2);
    });
    const domain::TeamTask child =
        ForceStatus(NewTask("子", {.ParentTaskID = parent.ID}), domain::kTaskCompleted);
    // A cancelled child next to the completed one: it does not keep the flow from counting as
    // finished.
    ForceStatus(NewTask("弃", {.ParentTaskID = parent.ID}), domain::kTaskCancelled);

    const DispatchOutcome outcome = Make().DispatchTeamTask(ctx_, child, {.Reason = "accept"});
    ASSERT_TRUE(outcome.Status) << outcome.Status.error().Text();
    const bool told = status == domain::kTaskInProgress;
    // (An unclaimed parent is itself handed out by the same advance: a plain message.)
    std::vector<Delivery> notices;
    // Keeps the keyed deliveries only. The unclaimed parent's own hand-over has an empty key and
    // would otherwise be counted as a notice.
    for (const Delivery& d : messenger_->Deliveries()) {
      if (!d.Key.empty()) notices.push_back(d);
    }
    EXPECT_EQ(notices.size(), told ? 1u : 0u);
    // The mark on the stored parent must go with the notice: absent when nothing was sent, so a
    // parent that was not told is not recorded as told.
    EXPECT_EQ(Stored(parent.ID).FlowReadyNotifiedAt.has_value(), told);
    if (told) {
      EXPECT_EQ(notices[0].Agent, Participant(kDev2));
      // The key has neither time nor revision, so each notice of this kind for one parent carries
      // the same key.
      EXPECT_EQ(notices[0].Key, "team-task-flow-ready:" + parent.ID);
      EXPECT_EQ(notices[0].Content, "任务流的全部子任务已通过验收：[" + parent.ID +
                                        "] 根\n请立即读取根任务，完成最终汇总、集成检查并提交验收。");
    }
  }
}

TEST_F(DispatcherTest, AnAssigneeNoticeSparesTheActorAndSaysWhyItFailed) {
  const domain::TeamTask task = NewTask("T", {.AssigneeEmployeeID = std::string(kDev2)});
  // These variants are changed in memory and never saved, so the expected results rest on the
  // assignee being taken from the task passed in, not from the stored one.
  domain::TeamTask unassigned = task;
  unassigned.AssigneeEmployeeID.clear();
  domain::TeamTask retired = task;
  retired.AssigneeEmployeeID = std::string(kRetired2);
  struct Case {
    domain::TeamTask task;
    std::string actor;
    bool fails;
    std::string outcome;
    size_t sent;
  };
  // Sparing the actor and having no assignee both count as success with nothing sent. A retired
  // assignee and a failed delivery are errors whose text says that the task itself was updated.
  const Case cases[] = {
      {task, "", false, "ok", 1},
      {task, std::string(kLeader2), false, "ok", 1},
      {task, std::string(kDev2), false, "ok", 0},
      {unassigned, "", false, "ok", 0},
      {retired, "", false, "任务已更新，但当前负责人无法接收看板消息", 0},
      {task, "", true, "任务已更新，但通知负责人失败: boom", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task.AssigneeEmployeeID + " by " + c.actor);
    messenger_->Clear();
    // Clear() empties the recorded deliveries but leaves failing_agents alone, so a failing case
    // would carry over into the next one without this.
    messenger_->failing_agents.clear();
    if (c.fails) messenger_->failing_agents = {Participant(kDev2)};
    EXPECT_EQ(testing::Outcome(Make().NotifyTeamTaskAssignee(ctx_, c.task, c.actor, "改了")), c.outcome);
    EXPECT_EQ(messenger_->Deliveries().size(), c.sent);
  }
}

}  // namespace
}  // namespace velmar::teamtask::dispatch
