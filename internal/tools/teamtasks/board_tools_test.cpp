// The board tools over a real state.db, bound to the board's own dispatcher: its messenger records
// what would go to the gateway, and a thin layer over it records what the tools announced. Who may
// call which tool, what each answers, how the arguments are read, and that every refusal is a
// result the run goes on with.
#include "internal/tools/teamtasks/board_tools.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/teamtask/board_test_util.h"
#include "internal/teamtask/dispatch/dispatcher.h"
#include "internal/teamtask/dispatch/messenger_test_util.h"
#include "internal/toolapi/execution.h"

namespace velmar::tools::teamtasks {
namespace {

using teamtask::testing::RecordingMessenger;

// The dispatcher, with every announced task recorded.
class AnnouncingHooks final : public teamtask::BoardHooks {
 public:
  // Wraps the real dispatcher instead of replacing it, so tool calls still write dispatch states
  // and send messages.
  explicit AnnouncingHooks(std::shared_ptr<teamtask::dispatch::Dispatcher> inner) : inner_(std::move(inner)) {}

  void TeamTaskChanged(const base::Context& ctx, const domain::TeamTask& task) override {
    {
      // The inner block releases the lock before the dispatcher is called, so no foreign code runs
      // under mu_.
      std::lock_guard lock(mu_);
      // A task "5" at revision 2 is recorded as "5@2", which lets a test check the announced
      // revision along with the ID.
      announced_.push_back(task.ID + "@" + std::to_string(task.Revision));
    }
    inner_->TeamTaskChanged(ctx, task);
  }
  teamtask::DispatchOutcome DispatchTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                             const teamtask::DispatchRequest& request) override {
    // Forwarded without a record: Announced lists what came through TeamTaskChanged on this object
    // and nothing else.
    return inner_->DispatchTeamTask(ctx, task, request);
  }
  base::Status NotifyTeamTaskAssignee(const base::Context& ctx, const domain::TeamTask& task,
                                      std::string_view actor_employee_id, std::string_view text) override {
    return inner_->NotifyTeamTaskAssignee(ctx, task, actor_employee_id, text);
  }
  std::vector<std::string> Announced() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so a test can keep it as a snapshot and compare it with
    // a later one.
    return announced_;
  }

 private:
  std::shared_ptr<teamtask::dispatch::Dispatcher> inner_;
  std::mutex mu_;  // guards announced_
  std::vector<std::string> announced_;
};

// Joins the tools, the dispatcher and the test's own reads on one store and one clock. What a tool
// or a dispatch writes is therefore visible through Stored, and messages end up in messenger_.
// Tests go through Call or Answer, which act as the agent of the named employee.
class BoardToolsTest : public teamtask::testing::BoardTest {
 protected:
  void SetUp() override {
    // Runs first because the wiring below copies store_ into the dispatcher and the tools.
    BoardTest::SetUp();
    auto dispatcher = std::make_shared<teamtask::dispatch::Dispatcher>(
        teamtask::dispatch::DispatcherDeps{.Tasks = store_,
                                           .Conversations = store_,
                                           .Employees = store_,
                                           .Messenger = messenger_,
                                           .Clock = &clock_});
    // The tools get the recording layer, not the bare dispatcher; otherwise Announced would stay
    // empty.
    hooks_ = std::make_shared<AnnouncingHooks>(dispatcher);
    for (auto& tool : BoardTools({.Tasks = store_,
                                  .Conversations = store_,
                                  .Employees = store_,
                                  .Hooks = hooks_,
                                  .Clock = &clock_})) {
      // Keyed by the name in the spec, so the tests address tools the way a model does. The map
      // shares ownership and keeps the tools after the temporary list is gone.
      tools_[tool->Spec().Name] = tool;
    }
  }

  // Gives the participant ID that the caller lookup compares with, for example "p-emp-qa2" for
  // "emp-qa2". The messenger's deliveries and failures are keyed by the same value.
  static std::string Agent(std::string_view employee) { return "p-" + std::string(employee); }

  // The result of the tool called by the agent with the arguments (a JSON object's text).
  domain::ToolResult Call(std::string_view tool, std::string_view employee, std::string_view arguments) {
    toolapi::Execution execution;
    execution.Call.ID = "call-1";
    execution.Call.Name = std::string(tool);
    const base::AnyJson parsed = base::AnyJson::parse(arguments);
    // Top-level values keep their JSON types, so a test can pass a number or null where a tool
    // expects text.
    for (const auto& [key, value] : parsed.items()) execution.Call.Arguments[key] = value;
    execution.AgentConfig.ID = Agent(employee);
    auto found = tools_.find(std::string(tool));
    EXPECT_NE(found, tools_.end()) << tool;
    // The expectation above does not stop the function, so this return keeps an unknown name from
    // dereferencing end().
    if (found == tools_.end()) return {};
    auto result = found->second->Execute(ctx_, execution);
    // The streamed text is evaluated only when the expectation fails, which is the one case where
    // error() may be read.
    EXPECT_TRUE(result) << "a board tool never fails the call: " << result.error().Text();
    if (!result) return {};
    // Each answer, refusals included, must carry the ID and name of the call it belongs to.
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, tool);
    return *result;
  }
  // "error: <text>" or the answer's text: one value to compare.
  std::string Answer(std::string_view tool, std::string_view employee, std::string_view arguments) {
    const domain::ToolResult result = Call(tool, employee, arguments);
    return (result.IsError ? "error: " : "") + result.Content;
  }
  static std::string IDAndRevision(const domain::TeamTask& task) {
    // Leaves out the braces so that a test can add further fields. ID "5" at revision 2 gives
    // "id":"5","expected_revision":2.
    return R"("id":")" + task.ID + R"(","expected_revision":)" + std::to_string(task.Revision);
  }
  std::vector<std::string> DeliveredTo(std::string_view employee) {
    std::vector<std::string> texts;
    for (const auto& d : messenger_->Deliveries()) {
      // Keeps the messenger's order, which tests rely on when they pick a message by index.
      if (d.Agent == Agent(employee)) texts.push_back(d.Content);
    }
    return texts;
  }
  domain::TeamTask Assigned(std::string title, std::string_view employee) {
    return NewTask(std::move(title), {.AssigneeEmployeeID = std::string(employee)});
  }

  // Created with the fixture, before SetUp hands it to the dispatcher. Tests use the same object
  // to make an agent fail, to clear earlier messages and to read new ones.
  std::shared_ptr<RecordingMessenger> messenger_ = std::make_shared<RecordingMessenger>();
  std::shared_ptr<AnnouncingHooks> hooks_;
  std::map<std::string, std::shared_ptr<const toolapi::Tool>> tools_;
};

TEST_F(BoardToolsTest, AnAgentWithoutAnActiveEmployeeRecordIsRefusedAndNothingChanges) {
  const domain::TeamTask task = Assigned("T", kDev2);
  const std::string args = "{" + IDAndRevision(task) + "}";
  // The first nine tools pass on the lookup's own error. The last four answer with their role text
  // instead, even when no employee was found.
  const struct {
    std::string tool;
    std::string text;
  } cases[] = {
      {"team_task_list", "无法识别当前 Agent 的员工档案"},
      {"team_task_read", "无法识别当前 Agent 的员工档案"},
      {"team_task_claim", "无法识别当前 Agent 的员工档案"},
      {"team_task_submit", "无法识别当前 Agent 的员工档案"},
      {"team_task_block", "无法识别当前 Agent 的员工档案"},
      {"team_task_update", "无法识别当前 Agent 的员工档案"},
      {"team_task_dependencies_update", "无法识别当前 Agent 的员工档案"},
      {"team_task_assign", "无法识别当前 Agent 的员工档案"},
      {"team_task_cancel", "无法识别当前 Agent 的员工档案"},
      {"team_task_plan_update", "只有团队任务参与者可以维护自己的计划"},
      {"team_task_manage_create", "只有团队负责人可以创建团队内部任务"},
      {"company_team_task_create", "只有董事长秘书可以使用公司看板派发能力"},
      {"team_task_collaborators_update", "只有团队负责人可以更新任务协作者"},
  };
  // "nobody" becomes the agent ID "p-nobody". Both callers have to run through the whole employee
  // list without a match.
  for (std::string_view who : {kRetired2, std::string_view("nobody")}) {
    for (const auto& c : cases) EXPECT_EQ(Answer(c.tool, who, args), "error: " + c.text) << c.tool << " " << who;
  }
  // Compares the whole record, so a raised revision or a changed dispatch state would show too.
  EXPECT_EQ(Stored(task.ID), task);
  // The two creation tools are among the cases; a count of 1 shows that neither stored a task.
  EXPECT_EQ(TaskCount(), 1u);
  EXPECT_TRUE(hooks_->Announced().empty());
}

TEST_F(BoardToolsTest, EachToolGatesItsCallersBeforeTheBoardIsAsked) {
  const domain::TeamTask task = Assigned("T", kDev2);
  // The title and criteria are enough for a creation and for an edit, so a refusal here can only
  // come from the caller's role.
  const std::string args = "{" + IDAndRevision(task) + R"(,"title":"新","acceptance_criteria":"A"})";
  // Each row pairs a tool with an identified employee of the wrong role. The accept row is an
  // assistant at a manager gate that does not admit it; the assign and cancel rows are members
  // stopped by the same gate's leader check.
  const struct {
    std::string tool;
    std::string_view who;
    std::string text;
  } cases[] = {
      {"team_task_claim", kAssistant, "董事长秘书不能代替团队成员操作任务"},
      {"team_task_submit", kAssistant, "董事长秘书不能代替团队成员操作任务"},
      {"team_task_block", kAssistant, "董事长秘书不能代替团队成员操作任务"},
      {"team_task_accept", kAssistant, "董事长秘书不能执行该操作"},
      {"team_task_assign", kDev2, "只有团队负责人可以执行该操作"},
      {"team_task_cancel", kQa2, "只有团队负责人可以执行该操作"},
      {"company_team_task_create", kLeader2, "只有董事长秘书可以使用公司看板派发能力"},
      {"team_task_manage_create", kAssistant, "只有团队负责人可以创建团队内部任务"},
      {"team_task_manage_create", kDev2, "只有团队负责人可以创建团队内部任务"},
      {"team_task_collaborators_update", kAssistant, "只有团队负责人可以更新任务协作者"},
      {"team_task_update", kDev2, "只有团队负责人可以编辑任务定义"},
      {"team_task_dependencies_update", kDev2, "只有团队负责人可以调整任务依赖"},
      {"team_task_plan_update", kAssistant, "只有团队任务参与者可以维护自己的计划"},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.tool, c.who, args), "error: " + c.text) << c.tool;
  EXPECT_EQ(Stored(task.ID), task);
  EXPECT_EQ(TaskCount(), 1u);
}

TEST_F(BoardToolsTest, ALeaderCreatesReadyAndWaitingTasks) {
  // Names no assignee and no dependency, so the task can be handed out at once.
  const std::string ready = Answer("team_task_manage_create", kLeader2, R"({"title":"根","acceptance_criteria":"A"})");
  ASSERT_TRUE(ready.starts_with("任务已创建并派发：根（ID: task")) << ready;
  // Revision 3 is the one after dispatch. The waiting task further down is answered with 1,
  // because no dispatch has changed it.
  EXPECT_TRUE(ready.ends_with(", revision: 3）")) << ready;
  // Cuts the text between "ID: " and the next comma. With "ID: " at position p and a
  // five-character ID, the comma is at p+9, and 9 minus 4 gives the length 5.
  const std::string root = ready.substr(ready.find("ID: ") + 4, ready.find(',', ready.find("ID: ")) - ready.find("ID: ") - 4);
  // The leader became the assignee without being named. StoredField ends its value with a newline,
  // hence the "\n" in these comparisons.
  EXPECT_EQ(StoredField(root, "assigneeEmployeeId"), "emp-lead2\n");
  EXPECT_EQ(StoredField(root, "origin"), "team\n");

  // Left unfinished on purpose, so that the next task has an upstream to wait for.
  const domain::TeamTask first = NewTask("甲", {.ParentTaskID = root, .AssigneeEmployeeID = std::string(kDev2)});
  // The dependency list holds the same ID padded, the ID again and an empty string, and must
  // shrink to one entry. The time 08:00 at +08:00 must be stored as 00:00 UTC.
  const std::string waiting = Answer("team_task_manage_create", kLeader2,
                                     R"({"title":"乙","acceptance_criteria":"A","parentTaskId":")" + root +
                                         R"(","dependency_task_ids":[" )" + first.ID + R"( ",")" + first.ID +
                                         R"(",""],"due_at":"2025-01-01T08:00:00+08:00"})");
  // Pending dependencies count as waiting, not as failure: the answer is no error, but it lacks
  // the words for a started dispatch.
  ASSERT_TRUE(waiting.starts_with("任务已创建：乙（ID: task")) << waiting;
  EXPECT_TRUE(waiting.ends_with(", revision: 1）")) << waiting;
  const std::string second = waiting.substr(waiting.find("ID: ") + 4, waiting.find(',', waiting.find("ID: ")) - waiting.find("ID: ") - 4);
  EXPECT_EQ(StoredField(second, "dependencyTaskIds"), "[\"" + first.ID + "\"]\n");
  EXPECT_EQ(StoredField(second, "dueAt"), "2025-01-01T00:00:00Z\n");

  EXPECT_EQ(Answer("team_task_manage_create", kLeader2, R"({"title":"丙","acceptance_criteria":"A","due_at":"2025-01-01"})"),
            "error: 截止时间必须使用 RFC3339 格式");
  EXPECT_EQ(TaskCount(), 3u) << "a refused creation stores nothing";
}

TEST_F(BoardToolsTest, MembersClaimSubmitAndBlockTheirOwnTasks) {
  domain::TeamTask task = Assigned("T", kDev2);
  // The ID alone is enough to reach the service, which then refuses on the revision.
  EXPECT_EQ(Answer("team_task_claim", kDev2, R"({"id":")" + task.ID + R"("})"),
            "error: 任务已被其他成员更新，请刷新后重试")
      << "no revision is revision 0";
  // The ID is padded and the revision has a fraction: 2.9 has to be read as 2. Rounding to 3 would
  // make the claim fail as outdated.
  EXPECT_EQ(Answer("team_task_claim", kDev2,
                   R"({"id":" )" + task.ID + R"( ","expected_revision":)" + std::to_string(task.Revision) + ".9}"),
            "看板已更新：T（in_progress, revision: " + std::to_string(task.Revision + 1) + "）");
  // Read again because the claim raised the revision.
  task = Stored(task.ID);
  EXPECT_EQ(task.Status, domain::kTaskInProgress);

  // A leader may block like any member, and is not told of its own block.
  domain::TeamTask own = Assigned("自己的", kLeader2);
  // The prefix is six characters of three UTF-8 bytes each, so substr takes 18 bytes.
  ASSERT_EQ(Answer("team_task_claim", kLeader2, "{" + IDAndRevision(own) + "}").substr(0, 18), "看板已更新：");
  own = Stored(own.ID);
  // Drops the messages of the steps before, so the counts below belong to the block alone.
  messenger_->Clear();
  EXPECT_EQ(Answer("team_task_block", kLeader2, "{" + IDAndRevision(own) + R"(,"blocker":"缺接口"})"),
            "看板已更新：自己的（blocked, revision: " + std::to_string(own.Revision + 1) + "）");
  EXPECT_TRUE(DeliveredTo(kLeader2).empty());
  EXPECT_EQ(DeliveredTo(kAssistant).size(), 1u) << "the assistant is woken";
}

TEST_F(BoardToolsTest, AssigningWaitsForABusyAssigneeAndReportsAFailedDispatchAsAnError) {
  // The developer already has work handed out.
  ASSERT_TRUE(Answer("team_task_manage_create", kLeader2,
                     R"({"title":"忙","acceptance_criteria":"A","assignee_employee_id":"emp-dev2"})")
                  .starts_with("任务已创建并派发"));
  const domain::TeamTask next = NewTask("下一个");
  // Uses the camel-case name and a padded ID, both of which the tool accepts. One step in the
  // revision means that only the assignment was written; the busy assignee leaves the task
  // unclaimed without an error.
  EXPECT_EQ(Answer("team_task_assign", kLeader2, "{" + IDAndRevision(next) + R"(,"assigneeEmployeeId":" emp-dev2 "})"),
            "看板已更新：下一个（unclaimed, revision: " + std::to_string(next.Revision + 1) + "）");

  // Makes deliveries to this agent fail, so the assignment can be saved while its hand-over
  // cannot.
  messenger_->failing_agents.insert(Agent(kQa2));
  const domain::TeamTask failing = NewTask("送不到");
  const std::string answer =
      Answer("team_task_assign", kLeader2, "{" + IDAndRevision(failing) + R"(,"assignee_employee_id":"emp-qa2"})");
  // Read after the call, so the expected text uses the message and revision that the failed
  // dispatch stored.
  const domain::TeamTask stored = Stored(failing.ID);
  EXPECT_EQ(answer, "error: 任务已更新，但派发失败：" + stored.DispatchMessage +
                        "（revision: " + std::to_string(stored.Revision) + "）");
  // The comparison above would also hold if the message were empty on both sides; this rules that
  // out.
  EXPECT_FALSE(stored.DispatchMessage.empty());
  EXPECT_EQ(stored.AssigneeEmployeeID, kQa2) << "the assignment stays";
  EXPECT_EQ(stored.DispatchStatus, domain::kDispatchFailed);
}

TEST_F(BoardToolsTest, UpdateReadsOnlyTheFieldsGivenAndTellsTheAssignee) {
  domain::TeamTask task = Assigned("T", kDev2);
  // Left without its closing brace so that each case can add its field.
  const std::string head = "{" + IDAndRevision(task);
  // An update with no field, a value of the wrong type and a date without a time each have their
  // own text. A null title counts as given and wrong, not as left out.
  const struct {
    std::string extra;
    std::string want;
  } refusals[] = {
      {"", "error: 请至少提供一个需要修改的任务字段"},
      {R"(,"title":5)", "error: 任务标题必须是字符串"},
      {R"(,"title":null)", "error: 任务标题必须是字符串"},
      {R"(,"detail":[])", "error: 任务说明必须是字符串"},
      {R"(,"acceptance_criteria":1)", "error: 验收标准必须是字符串"},
      {R"(,"priority":true)", "error: 任务优先级必须是字符串"},
      {R"(,"due_at":20250101)", "error: 截止时间必须是字符串"},
      {R"(,"due_at":"2025-01-01")", "error: 截止时间必须使用 RFC3339 格式"},
  };
  // All cases can use the same revision because a refused update does not raise it.
  for (const auto& c : refusals) EXPECT_EQ(Answer("team_task_update", kLeader2, head + c.extra + "}"), c.want) << c.extra;
  EXPECT_EQ(Stored(task.ID), task);

  messenger_->Clear();
  EXPECT_EQ(Answer("team_task_update", kLeader2, head + R"(,"due_at":"2025-01-01T08:00:00+08:00"})"),
            "任务已更新：T（修改：截止时间，revision: " + std::to_string(task.Revision + 1) + "）");
  EXPECT_EQ(StoredField(task.ID, "dueAt"), "2025-01-01T00:00:00Z\n");
  task = Stored(task.ID);
  // An empty due_at is a change of its own: it clears the stored time, where a missing one would
  // leave it alone.
  EXPECT_EQ(Answer("team_task_update", kLeader2, "{" + IDAndRevision(task) + R"(,"due_at":""})"),
            "任务已更新：T（修改：截止时间，revision: " + std::to_string(task.Revision + 1) + "）");
  EXPECT_EQ(StoredField(task.ID, "dueAt"), "\n");
  const std::vector<std::string> told = DeliveredTo(kDev2);
  // One message for each of the two accepted updates; the refused ones came before the Clear.
  ASSERT_EQ(told.size(), 2u);
  // The task was read again between the updates, so the second message names that newer revision
  // plus one.
  EXPECT_EQ(told[1], "看板任务已修改：[" + task.ID + "] T\n修改字段：截止时间\nrevision=" +
                         std::to_string(task.Revision + 1) +
                         "。请调用 team_task_read 重新读取完整任务卡，并按最新定义继续处理。");
  EXPECT_TRUE(DeliveredTo(kLeader2).empty()) << "the caller is not told";
}

TEST_F(BoardToolsTest, DependencyChangesPauseOrHandOutTheTask) {
  // The three tasks below share this parent, which makes them siblings that can depend on one
  // another.
  const domain::TeamTask root = NewTask("根");
  const domain::TeamTask upstream = NewTask("上游", {.ParentTaskID = root.ID});
  const domain::TeamTask finished = NewTask("已完成", {.ParentTaskID = root.ID});
  domain::TeamTask task = NewTask("下游", {.ParentTaskID = root.ID, .AssigneeEmployeeID = std::string(kDev2)});
  // Goes straight to the service, since the claim is only preparation: the task must be in
  // progress for the pause to show.
  ASSERT_TRUE(Board().Action(ctx_, Member2(), task.ID, {.Action = "claim", .ExpectedRevision = task.Revision}));
  task = Stored(task.ID);

  messenger_->Clear();
  const std::string paused = Answer("team_task_dependencies_update", kLeader2,
                                    "{" + IDAndRevision(task) + R"(,"dependency_task_ids":[")" + upstream.ID + R"("]})");
  task = Stored(task.ID);
  // The new upstream is unfinished, so the answer speaks of a pause, and the next check finds the
  // task back among the unclaimed.
  EXPECT_EQ(paused, "依赖已更新，任务已暂停等待上游：下游（revision: " + std::to_string(task.Revision) + "）");
  EXPECT_EQ(task.Status, domain::kTaskUnclaimed);
  ASSERT_EQ(DeliveredTo(kDev2).size(), 1u);
  // The message names the full dependency list by ID and then the unfinished ones with their
  // titles; here both consist of the same task.
  EXPECT_EQ(DeliveredTo(kDev2)[0], "看板任务依赖已调整：[" + task.ID + "] 下游\n当前上游依赖：" + upstream.ID +
                                       "\n仍未完成的上游：[" + upstream.ID + "] 上游\n"
                                       "该任务已暂停并退回待认领；上游完成并重新派发前请停止继续处理。\nrevision=" +
                                       std::to_string(task.Revision) + "。请调用 team_task_read 重新读取完整任务卡。");

  // With both upstreams completed, the next change of the list leaves nothing to wait for.
  ForceStatus(upstream, domain::kTaskCompleted);
  ForceStatus(finished, domain::kTaskCompleted);
  messenger_->Clear();
  const std::string handed =
      Answer("team_task_dependencies_update", kLeader2,
             "{" + IDAndRevision(task) + R"(,"dependency_task_ids":[")" + upstream.ID + R"(",")" + finished.ID + R"("]})");
  task = Stored(task.ID);
  EXPECT_EQ(handed, "依赖已更新并重新派发：下游（revision: " + std::to_string(task.Revision) + "）");
  EXPECT_EQ(task.DispatchStatus, domain::kDispatchStarted);
  // A single message arrives, and it is the assignment: the hand-over takes the place of the
  // notice about changed dependencies.
  ASSERT_EQ(DeliveredTo(kDev2).size(), 1u);
  EXPECT_TRUE(DeliveredTo(kDev2)[0].starts_with("看板任务已指派给你：")) << DeliveredTo(kDev2)[0];
}

TEST_F(BoardToolsTest, ListingAndReadingFollowTheirArguments) {
  const domain::TeamTask mine = NewTask("本队");
  // Belongs to another team, so the listings below can tell a member's view from the assistant's.
  ASSERT_TRUE(Board().Create(ctx_, Leader3(), {.Title = "别队", .AcceptanceCriteria = "A"}));
  const domain::TeamTask cancelled = NewTask("取消的");
  ASSERT_EQ(Answer("team_task_cancel", kLeader2, "{" + IDAndRevision(cancelled) + R"(,"reason":"不做了"})"),
            "看板已更新：取消的（cancelled, revision: " + std::to_string(cancelled.Revision + 1) + "）");

  auto titles = [&](std::string_view who, std::string_view args) {
    const domain::ToolResult result = Call("team_task_list", who, args);
    EXPECT_FALSE(result.IsError) << result.Content;
    std::vector<std::string> got;
    for (const auto& summary : base::AnyJson::parse(result.Content)) {
      // Parsing loses the order of the keys, so the order in the answer is checked on the raw text
      // further down.
      EXPECT_EQ(summary.begin().key(), "progress") << "parsed keys sort; the text keeps task first";
      got.push_back(summary["task"]["title"].get<std::string>());
    }
    return got;
  };
  using Titles = std::vector<std::string>;
  // The string "true" is not the boolean, so the cancelled task stays out of the list.
  EXPECT_EQ(titles(kDev2, R"({"include_archived":"true"})"), Titles{"本队"});
  // With the real boolean the cancelled task can be listed, and the padded status narrows the
  // result to it.
  EXPECT_EQ(titles(kDev2, R"({"include_archived":true,"status":" cancelled "})"), Titles{"取消的"});
  EXPECT_EQ(titles(kDev2, R"({"team_id":"T0003"})"), Titles{"本队"}) << "a member's team_id is ignored";
  EXPECT_EQ(titles(kAssistant, R"({"teamId":" T0003 "})"), Titles{"别队"});
  // Without a team the assistant sees both teams: one open task from each, and not the cancelled
  // one.
  EXPECT_EQ(titles(kAssistant, "{}").size(), 2u);
  const std::string listed = Call("team_task_list", kDev2, "{}").Content;
  EXPECT_TRUE(listed.starts_with(R"([{"task":{"id":")" + mine.ID)) << listed;
  EXPECT_TRUE(listed.ends_with(R"("progress":{"completed":0,"total":0,"percent":0}}])")) << listed;

  const std::string read = Call("team_task_read", kDev2, R"({"id":" )" + mine.ID + R"( "})").Content;
  EXPECT_TRUE(read.starts_with(R"({"task":{"id":")" + mine.ID)) << read;
  EXPECT_TRUE(read.ends_with(R"(},"plans":[],"progress":{"completed":0,"total":0,"percent":0}})")) << read;
  // Written directly to the store because the numeric argument below needs a task whose ID is all
  // digits.
  domain::TeamTask numbered = mine;
  numbered.ID = "5";
  ASSERT_TRUE(store_->CreateTeamTask(ctx_, numbered));
  EXPECT_TRUE(Call("team_task_read", kDev2, R"({"id":5})").Content.starts_with(R"({"task":{"id":"5",)"))
      << "a number is read as its text";
  // A missing task must be answered alike for the number and the text. The check after it makes
  // sure that the two equal answers are refusals.
  EXPECT_EQ(Answer("team_task_read", kDev2, R"({"id":6})"), Answer("team_task_read", kDev2, R"({"id":"6"})"));
  EXPECT_TRUE(Call("team_task_read", kDev2, R"({"id":6})").IsError);
}

TEST_F(BoardToolsTest, PlanUpdatesCheckTheirTodosAndAnnounceTheTask) {
  const domain::TeamTask task = Assigned("T", kDev2);
  // Revision 0 is what a caller names while no plan exists yet.
  const std::string head = R"({"task_id":")" + task.ID + R"(","expected_plan_revision":0)";
  // An object, a list of plain strings and a missing key are three different shapes; the first and
  // the last get the same answer.
  EXPECT_EQ(Answer("team_task_plan_update", kDev2, head + R"(,"todos":{}})"), "error: todos 必须是数组");
  EXPECT_EQ(Answer("team_task_plan_update", kDev2, head + R"(,"todos":["x"]})"), "error: todos 中的每一项都必须是对象");
  EXPECT_EQ(Answer("team_task_plan_update", kDev2, head + "}"), "error: todos 必须是数组");
  // Taken after the refusals, so the difference below comes from the saved plan alone.
  const std::vector<std::string> before = hooks_->Announced();

  const domain::ToolResult saved =
      Call("team_task_plan_update", kDev2, head + R"(,"todos":[{"content":"写","status":"completed"}]})");
  ASSERT_FALSE(saved.IsError) << saved.Content;
  EXPECT_TRUE(saved.Content.starts_with(R"({"plan":{"taskId":")" + task.ID)) << saved.Content;
  EXPECT_TRUE(saved.Content.ends_with(R"("progress":{"completed":1,"total":1,"percent":100}})")) << saved.Content;
  std::vector<std::string> announced = hooks_->Announced();
  ASSERT_EQ(announced.size(), before.size() + 1);
  // The revision is still the one from before the call: saving a plan announces the task without
  // raising its revision.
  EXPECT_EQ(announced.back(), task.ID + "@" + std::to_string(task.Revision));
}

TEST_F(BoardToolsTest, TheAssistantsCompanyTasksAreTheChairmans) {
  // The padded team ID must arrive trimmed, as the stored teamId shows.
  const std::string created = Answer("company_team_task_create", kAssistant,
                                     R"({"title":"董事长的","acceptance_criteria":"A","team_id":" T0002 "})");
  ASSERT_TRUE(created.starts_with("任务已创建并派发：董事长的（ID: task")) << created;
  const std::string id = created.substr(created.find("ID: ") + 4, created.find(',', created.find("ID: ")) - created.find("ID: ") - 4);
  EXPECT_EQ(StoredField(id, "origin"), "chairman\n");
  EXPECT_EQ(StoredField(id, "teamId"), "T0002\n");
  // Jumps to review without a claim or a submission, and returns the record whose revision the
  // accept call has to name.
  const domain::TeamTask review = ForceStatus(Stored(id), domain::kTaskReview);
  // This leader passes the tool's role gate, so the refusal comes from the board service, which
  // looks at where the task came from.
  EXPECT_EQ(Answer("team_task_accept", kLeader2, "{" + IDAndRevision(review) + "}"),
            "error: 董事长下发的任务只能由董事长验收");
  EXPECT_EQ(Stored(id).Status, domain::kTaskReview);
}

}  // namespace
}  // namespace velmar::tools::teamtasks
