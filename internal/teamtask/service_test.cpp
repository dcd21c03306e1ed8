// Task records and editing over a real state.db: creation and its refusals, the team boundary,
// the board's order, the two edits and the revision rules.
#include "internal/teamtask/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/store/errors.h"
#include "internal/teamtask/board_test_util.h"

namespace velmar::teamtask {
namespace {

using testing::BoardStart;
using testing::Outcome;

// The suite shares BoardTest's context, clock, store and helpers, and most tests act as the
// leader, a member or the chairman against team T0002, with T0003 as the foreign team.
class RecordsTest : public testing::BoardTest {};

// Creates one task with untidy input as the leader, compares the returned record with the stored
// one, then repeats the creation as the chairman. Blanks are trimmed from the texts, and of the
// four collaborator entries the empty one and the second emp-dev2 are dropped, which leaves two.
TEST_F(RecordsTest, CreateStoresANewUnclaimedTaskInUTC) {
  const domain::TeamTask task =
      NewTask("  登录页改版  ",
              {.Detail = "  换成新配色 ",
               .AcceptanceCriteria = " 截图通过 ",
               .CollaboratorEmployeeIDs = {std::string(kDev2), "", std::string(kDev2), std::string(kQa2)},
               .DueAt = base::Time::FromUnix(1772416800, 0, 8 * 3600)});
  EXPECT_EQ(task.Revision, 1);
  EXPECT_EQ(task.Status, "unclaimed");
  EXPECT_EQ(task.DispatchStatus, "pending");
  EXPECT_EQ(task.Origin, "team");
  EXPECT_EQ(task.Priority, "normal");
  EXPECT_EQ(task.Title, "登录页改版");
  EXPECT_EQ(task.Detail, "换成新配色");
  EXPECT_EQ(task.AcceptanceCriteria, "截图通过");
  EXPECT_EQ(task.TeamID, "T0002");
  EXPECT_EQ(task.ConversationID, "conv-t2");
  EXPECT_EQ(task.CreatedByEmployeeID, kLeader2);
  EXPECT_TRUE(task.ID.starts_with("task-")) << task.ID;
  // The returned task must equal the stored one in full, so a value cleaned up in only one of the
  // two places fails here.
  EXPECT_EQ(task, Stored(task.ID));

  // What another reader of the database sees: the collaborators cleaned, every time in UTC.
  EXPECT_EQ(StoredField(task.ID, "collaboratorEmployeeIds"), "[\"emp-dev2\",\"emp-qa2\"]\n");
  EXPECT_EQ(StoredField(task.ID, "createdAt"), "2026-03-01T02:00:00.5Z\n");
  EXPECT_EQ(StoredField(task.ID, "updatedAt"), "2026-03-01T02:00:00.5Z\n");
  // The due time was given with an offset of 8 * 3600 seconds, which is 10:00 on 2 March at
  // +08:00; the stored text is the same instant, 02:00 in UTC.
  EXPECT_EQ(StoredField(task.ID, "dueAt"), "2026-03-02T02:00:00Z\n");
  // The column pads the fraction to nine digits, while the record's field above shortens it to .5.
  // The query has no WHERE clause, so it must run before the second task is created below.
  EXPECT_EQ(Sql("SELECT updated_at FROM team_tasks;"), "2026-03-01T02:00:00.500000000Z\n");

  // The chairman belongs to no team and has to name one. The blanks around the number are trimmed,
  // the conversation is filled in from the team, and the creator's employee ID stays empty.
  auto by_chairman = Board().Create(ctx_, Chairman(),
                                    {.TeamID = " T0002 ", .Title = "季度复盘", .AcceptanceCriteria = "报告"});
  ASSERT_TRUE(by_chairman) << by_chairman.error().Text();
  EXPECT_EQ(by_chairman->Origin, "chairman");
  EXPECT_EQ(by_chairman->ConversationID, "conv-t2");
  EXPECT_EQ(by_chairman->CreatedByEmployeeID, "");
}

TEST_F(RecordsTest, CreateRefusesInCheckOrderAndStoresNothing) {
  // Every step starts from an input that breaks every later rule as well and mends one more thing,
  // so each refusal shows that the checks before it passed and the ones after it were not reached.
  TeamTaskActor actor = Member2();
  // Apart from the detail-free fields, each value here breaks a rule: an unknown parent, blank
  // title and criteria, a capitalised priority and an assignee from another team.
  TeamTaskCreateInput input{.ParentTaskID = "task-missing",
                            .Title = "  ",
                            .AcceptanceCriteria = "\t",
                            .Priority = "High",
                            .AssigneeEmployeeID = std::string(kLeader3)};
  struct Step {
    // Names the fault that is still present when the step runs, not the one that apply has just
    // mended.
    std::string mend;
    std::function<void()> apply;
    std::string refusal;
  };
  // The steps change the shared actor and input by reference and build on each other, so they
  // can't be reordered or run alone. For example, the third step sets T0099 to provoke its refusal
  // and the fourth replaces it with T0002, which exposes the blank title.
  const std::vector<Step> steps = {
      {"a member creates", [] {}, "只有团队负责人可以创建团队任务"},
      {"the chairman names no team", [&] { actor = Chairman(); }, "请选择主责团队"},
      {"no team carries the number", [&] { input.TeamID = "T0099"; }, "找不到主责团队"},
      {"the title is blank", [&] { input.TeamID = "T0002"; }, "任务标题不能为空"},
      {"the criteria are blank", [&] { input.Title = "接口文档"; }, "验收标准不能为空"},
      {"the priority has a capital", [&] { input.AcceptanceCriteria = "评审通过"; }, "任务优先级无效"},
      {"the priority has a blank", [&] { input.Priority = " high"; }, "任务优先级无效"},
      {"the assignee is another team's", [&] { input.Priority = "high"; },
       "员工 emp-lead3 不属于当前团队或已停用"},
      {"a collaborator is inactive",
       [&] {
         // The assignee becomes valid in the same step that adds the retired collaborator, so the
         // refusal can only come from the collaborator list. The valid kQa2 ahead of it shows that
         // the check doesn't stop at the first entry.
         input.AssigneeEmployeeID = std::string(kDev2);
         input.CollaboratorEmployeeIDs = {std::string(kQa2), std::string(kRetired2)};
       },
       "员工 emp-retired2 不属于当前团队或已停用"},
      {"the parent is unknown", [&] { input.CollaboratorEmployeeIDs = {std::string(kQa2)}; },
       "读取父任务失败: not found"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mend);
    step.apply();
    auto created = Board().Create(ctx_, actor, input);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().Text(), step.refusal);
    EXPECT_EQ(TaskCount(), 0u);
  }
  // Repeats the last step's input to look past the text: the message has a prefix of its own, yet
  // the store's error can still be recognised through it.
  auto created = Board().Create(ctx_, actor, input);
  ASSERT_FALSE(created);
  EXPECT_TRUE(base::Is(created.error(), store::ErrNotFound)) << "the parent's read error keeps its identity";
  EXPECT_EQ(created.error().Kind(), base::ErrorKind::kNotFound);

  // With the parent gone the same input is accepted, which proves that it was the last remaining
  // fault.
  input.ParentTaskID.clear();
  EXPECT_EQ(Outcome(Board().Create(ctx_, actor, input)), "ok");
}

// A leader may not reach outside the team through a conversation or a parent. Each case breaks
// just one of these, and the title and criteria are filled in so that the earlier checks pass.
TEST_F(RecordsTest, CreateKeepsToTheActorsTeam) {
  // The lambda returns a value, and gtest's ASSERT macros work only in functions returning void,
  // hence EXPECT with an empty task as the fallback.
  const domain::TeamTask other = [&] {
    auto created = Board().Create(ctx_, Leader3(), {.Title = "T3 的根任务", .AcceptanceCriteria = "完成"});
    EXPECT_TRUE(created);
    return created.value_or(domain::TeamTask{});
  }();
  struct Case {
    std::string name;
    TeamTaskCreateInput input;
  };
  const std::vector<Case> cases = {
      {"another team's conversation", {.ConversationID = "conv-t3"}},
      {"the company office", {.ConversationID = "conv-office"}},
      {"a parent of another team", {.ParentTaskID = other.ID}},
  };
  // Taken by value because the loop completes the input, while the table itself is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.input.Title = "越界";
    c.input.AcceptanceCriteria = "无";
    auto created = Board().Create(ctx_, Leader2(), c.input);
    ASSERT_FALSE(created);
    EXPECT_TRUE(base::Is(created.error(), ErrOtherTeamTask)) << created.error().Text();
    EXPECT_EQ(created.error().Kind(), base::ErrorKind::kPermissionDenied);
  }
  // The one task is the T0003 root created above; none of the refused cases added another.
  EXPECT_EQ(TaskCount(), 1u);
}

TEST_F(RecordsTest, TheTeamBoundaryHoldsForReadingAndListing) {
  const domain::TeamTask task = NewTask("T2 的任务");
  auto foreign = Board().Get(ctx_, Leader3(), task.ID);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().Text(), "不能访问其他团队的任务");
  EXPECT_TRUE(base::Is(foreign.error(), ErrOtherTeamTask));
  EXPECT_EQ(Outcome(Board().Get(ctx_, Chairman(), task.ID)), "ok");
  // Reading depends on the team alone: this actor has no employee ID, and the team number is
  // trimmed before it is compared.
  EXPECT_EQ(Outcome(Board().Get(ctx_, {.TeamID = " T0002 "}, task.ID)), "ok");
  // The chairman is held back by no team boundary, so a missing task shows up as not found rather
  // than as a refusal.
  auto missing = Board().Get(ctx_, Chairman(), "task-missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), store::ErrNotFound));

  // A second team's task has to exist, or the listing below would pass even if it ignored the
  // boundary.
  ASSERT_TRUE(Board().Create(ctx_, Leader3(), {.Title = "T3 的任务", .AcceptanceCriteria = "完成"}));
  // The member asks for T0003 but gets the T0002 task: for anyone but the chairman the actor's own
  // team takes the place of the filter.
  auto listed = Board().List(ctx_, Member2(), {.TeamID = "T0003"});
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().ID, task.ID);

  // An actor without a team is refused outright instead of getting an unfiltered board.
  auto teamless = Board().List(ctx_, {.EmployeeID = std::string(kDev2)}, {});
  ASSERT_FALSE(teamless);
  EXPECT_EQ(teamless.error().Text(), "当前会话没有团队编号");
  EXPECT_EQ(teamless.error().Kind(), base::ErrorKind::kInvalidArgument);
}

// The expected order is blocked tasks first, then priority, then the latest change, then ID.
// Blocked has low priority and still leads, and new normal precedes old normal. Archived and
// cancelled tasks are left out; both are urgent here, so a leak would show near the top.
TEST_F(RecordsTest, TheChairmansListingIsTheWholeBoardInItsOrder) {
  auto create = [&](const TeamTaskActor& actor, std::string title, std::string priority) {
    // One second between creations gives each task its own change time, so the order by time is
    // settled.
    clock_.Advance(std::chrono::seconds(1));
    auto created = Board().Create(
        ctx_, actor,
        {.Title = std::move(title), .AcceptanceCriteria = "完成", .Priority = std::move(priority)});
    EXPECT_TRUE(created) << created.error().Text();
    return created.value_or(domain::TeamTask{});
  };
  const domain::TeamTask low = create(Leader2(), "low", "low");
  const domain::TeamTask old_normal = create(Leader3(), "old normal", "normal");
  const domain::TeamTask urgent = create(Leader2(), "urgent", "urgent");
  const domain::TeamTask blocked = create(Leader3(), "blocked", "low");
  ForceStatus(blocked, "blocked");
  const domain::TeamTask high = create(Leader2(), "high", "high");
  const domain::TeamTask archived = create(Leader2(), "archived", "urgent");
  ForceStatus(archived, "archived");
  const domain::TeamTask cancelled = create(Leader3(), "cancelled", "urgent");
  ForceStatus(cancelled, "cancelled");
  const domain::TeamTask new_normal = create(Leader3(), "new normal", "normal");
  // Two tasks changed at one instant go by ID.
  const domain::TeamTask same_a = create(Leader2(), "same a", "high");
  // Created a second after same a, then set back to its change time, which leaves the ID as the
  // only difference the order can use.
  const domain::TeamTask same_b = Force(create(Leader3(), "same b", "high"),
                                        [&](domain::TeamTask& t) { t.UpdatedAt = same_a.UpdatedAt; });
  // IDs are generated, so which of the two comes first is known only at run time.
  const auto [first_same, second_same] =
      same_a.ID < same_b.ID ? std::pair(same_a.Title, same_b.Title) : std::pair(same_b.Title, same_a.Title);

  auto listed = Board().List(ctx_, Chairman(), {});
  ASSERT_TRUE(listed) << listed.error().Text();
  std::vector<std::string> titles;
  for (const domain::TeamTask& task : *listed) titles.push_back(task.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"blocked", "urgent", first_same, second_same, "high",
                                              "new normal", "old normal", "low"}));
}

// Follows one task through both kinds of edit, with the revision going from 1 to 4. Each call
// passes the revision left by the last successful one, so a new edit in the middle shifts the
// numbers after it.
TEST_F(RecordsTest, EditsFollowTheirRules) {
  const domain::TeamTask task = NewTask("原标题", {.DueAt = BoardStart()});
  clock_.Advance(std::chrono::minutes(5));
  auto updated = Board().Update(
      ctx_, Leader2(), task.ID, 1,
      {.Title = " 新标题 ",
       .Priority = "urgent",
       .CollaboratorEmployeeIDs = std::vector<domain::ID>{std::string(kQa2), std::string(kQa2)}});
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_EQ(updated->Revision, 2);
  EXPECT_EQ(updated->Title, "新标题");
  EXPECT_EQ(updated->CollaboratorEmployeeIDs, std::vector<domain::ID>{std::string(kQa2)});
  EXPECT_TRUE(updated->DueAt.has_value()) << "an absent due time without DueAtSet is left alone";
  EXPECT_EQ(StoredField(task.ID, "updatedAt"), "2026-03-01T02:05:00.5Z\n");
  EXPECT_EQ(Outcome(Board().Update(ctx_, Member2(), task.ID, 2, {})), "只有团队负责人可以编辑任务定义");

  // The title is compared after trimming, so it equals the stored one and the edit is refused. The
  // revision stays at 2, as the next call relies on.
  auto unchanged = Board().UpdateDefinition(ctx_, Leader2(), task.ID, 2, {.Title = "  新标题 "});
  EXPECT_EQ(Outcome(unchanged), "任务内容没有变化");
  // DueAtSet without a DueAt clears the due time. The priority is sent as well but already is
  // urgent, so Changes names two fields, not three.
  auto definition = Board().UpdateDefinition(ctx_, Leader2(), task.ID, 2,
                                             {.Detail = "补充说明", .Priority = "urgent", .DueAtSet = true});
  ASSERT_TRUE(definition) << definition.error().Text();
  EXPECT_EQ(definition->Changes, (std::vector<std::string>{"任务说明", "截止时间"}));
  EXPECT_FALSE(definition->Task.DueAt.has_value());
  EXPECT_EQ(definition->Task.Revision, 3);

  ForceStatus(task, "archived");
  EXPECT_EQ(Outcome(Board().UpdateDefinition(ctx_, Leader2(), task.ID, 3, {.Title = "再改"})),
            "只能修改待认领、进行中或受阻任务");
  // Update accepts an archived task where UpdateDefinition has just refused it; the status limit
  // belongs to the definition edit alone.
  auto archived_edit = Board().Update(ctx_, Leader2(), task.ID, 3, {});
  ASSERT_TRUE(archived_edit) << archived_edit.error().Text();
  EXPECT_EQ(archived_edit->Revision, 4) << "an edit that changes nothing still raises the revision";
}

TEST_F(RecordsTest, AStaleRevisionIsNeverStored) {
  const domain::TeamTask task = NewTask("并发编辑");
  // Brings the task to revision 2, so that 1 is stale in the cases below.
  ASSERT_TRUE(Board().Update(ctx_, Leader2(), task.ID, 1, {.Detail = "第一版"}));
  struct Case {
    std::string name;
    int64_t expected;
    TeamTaskUpdateInput input;
    std::string update;
    std::string update_definition;
  };
  const std::string conflict = "任务已被其他成员更新，请刷新后重试";
  // Zero is no wildcard for skipping the check. The last case shows the order within each edit:
  // Update validates the title before it looks at the revision, UpdateDefinition the other way
  // round.
  const std::vector<Case> cases = {
      {"stale with valid input", 1, {.Detail = "旧版"}, conflict, conflict},
      {"zero", 0, {.Detail = "旧版"}, conflict, conflict},
      {"stale with an empty title", 1, {.Title = " "}, "任务标题不能为空", conflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = Board().Update(ctx_, Leader2(), task.ID, c.expected, c.input);
    EXPECT_EQ(Outcome(update), c.update);
    auto definition = Board().UpdateDefinition(ctx_, Leader2(), task.ID, c.expected, c.input);
    EXPECT_EQ(Outcome(definition), c.update_definition);
    // EXPECT doesn't end the test, so the error is read only if there is one.
    if (!definition) {
      EXPECT_EQ(definition.error().Kind(), base::ErrorKind::kConflict);
    }
    EXPECT_EQ(Stored(task.ID).Revision, 2);
    EXPECT_EQ(Stored(task.ID).Detail, "第一版");
  }
}

TEST_F(RecordsTest, OfTwoSavesFromOneRevisionOnlyTheFirstIsStored) {
  const domain::TeamTask task = NewTask("两人同时编辑");
  // Both saves are held at the store until both have passed the service's own revision check.
  std::mutex mu;
  std::condition_variable arrived_cv;
  int arrived = 0;
  bool both_arrived = false;
  // The hook runs on both saving threads. The first counts 1 and waits, which releases the mutex;
  // the second counts 2, wakes it and passes at once. If one never comes, the wait ends after 30
  // seconds and both_arrived stays false.
  hooked_->before_update = [&] {
    std::unique_lock lock(mu);
    ++arrived;
    arrived_cv.notify_all();
    // Patience only against a fault that keeps the other save from ever coming; no timing is measured.
    if (arrived_cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= 2; }))
      both_arrived = true;
  };
  // A starting value that would show up in the messages below if a thread never stored its result.
  base::Result<domain::TeamTask> first = base::Fail("not run");
  base::Result<domain::TeamTask> second = base::Fail("not run");
  {
    // Both threads join at the closing brace, so the results are read without a race; each thread
    // writes its own variable.
    std::jthread a([&] { first = Board().Update(ctx_, Leader2(), task.ID, 1, {.Detail = "甲"}); });
    std::jthread b([&] { second = Board().Update(ctx_, Leader2(), task.ID, 1, {.Detail = "乙"}); });
  }
  EXPECT_TRUE(both_arrived);
  // Exactly one save must succeed, whichever it is. The check has to be fatal, because the next
  // two lines read a value from one result and an error from the other.
  ASSERT_NE(first.has_value(), second.has_value()) << Outcome(first) << " / " << Outcome(second);
  const domain::TeamTask& winner = first ? *first : *second;
  const base::Error& loser = first ? second.error() : first.error();
  EXPECT_EQ(winner.Revision, 2);
  // The loser had passed the service's check, so its conflict arose at the store and still reaches
  // the caller as the service's own error.
  EXPECT_TRUE(base::Is(loser, ErrTaskRevisionConflict)) << loser.Text();
  const domain::TeamTask stored = Stored(task.ID);
  EXPECT_EQ(stored.Revision, 2);
  EXPECT_EQ(stored.Detail, winner.Detail);
}

TEST_F(RecordsTest, WithoutAStoreEveryOperationSaysSo) {
  // Only the first argument is null; the other stores are real.
  Service board(nullptr, store_, store_, clock_);
  EXPECT_EQ(Outcome(board.Get(ctx_, Chairman(), "task-x")), "团队任务存储不可用");
  EXPECT_EQ(Outcome(board.List(ctx_, Chairman(), {})), "团队任务存储不可用");
  // The empty input names no team, which is otherwise refused with a text of its own, so the store
  // is checked before the input.
  EXPECT_EQ(Outcome(board.Create(ctx_, Chairman(), {})), "团队任务存储不可用");
  EXPECT_EQ(Outcome(board.MarkDispatchResult(ctx_, "task-x", 1, true, "")), "团队任务存储不可用");
  EXPECT_EQ(Outcome(board.PendingDependencies(ctx_, {.DependencyTaskIDs = {"task-y"}})),
            "团队任务存储不可用");
}

}  // namespace
}  // namespace velmar::teamtask
