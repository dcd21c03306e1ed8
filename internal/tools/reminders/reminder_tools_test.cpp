// The six reminder tools over a real state.db, called as the run engine calls them, on a clock of
// the test's: who may reach which reminder, how arguments are read, what each answers the model,
// and that a status change keeps a delivery that landed after its read.
#include "internal/tools/reminders/reminder_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/reminder_task_test_util.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/execution.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::tools::reminders {
namespace {

using namespace std::chrono_literals;

// The test clock starts here, so an hourly reminder registered at once is next due at 01:00:00Z.
const base::Time kStart = base::Time::FromUnix(1767225600, 0);  // 2026-01-01T00:00:00Z

using store::testing::ReminderStoreWithInterloper;

// Team C ("conv-c"): leader 0001 (participant "pl"), employees 0002 ("p2") and 0003 ("p3"); team D
// ("conv-d"): employee 0004 ("p4"); the executive assistant 0009 ("pa") in the office.
class ReminderToolsTest : public ::testing::Test {
 protected:
  // Stores each person twice, as a participant of a conversation and as an employee, because the
  // tools start from the agent and conversation of a call and have to arrive at an employee. The
  // maps filled along the way let Call rebuild that starting point from an employee ID.
  void SetUp() override {
    ASSERT_NE(store_, nullptr);
    struct Member {
      const char* employee;
      const char* participant;
      const char* role;
      const char* conversation;
      const char* name;
    };
    const Member staff[] = {{"0001", "pl", "team_leader", "conv-c", "老周"},
                            {"0002", "p2", "employee", "conv-c", "小王"},
                            {"0003", "p3", "employee", "conv-c", "小李"},
                            {"0004", "p4", "employee", "conv-d", "小赵"},
                            {"0009", "pa", "executive_assistant", "conv-office", "助理"}};
    // Conversations are created complete with their participants, and before the employees that
    // refer to them.
    for (const char* id : {"conv-c", "conv-d", "conv-office"}) {
      domain::Conversation c = store::testing::MakeConversation(id);
      for (const Member& m : staff) {
        // One side is wrapped in a string_view so that the characters are compared; two const
        // char* would compare addresses.
        if (std::string_view(m.conversation) == id) {
          c.Participants.push_back({.ID = m.participant, .EmployeeID = m.employee, .Name = m.name, .Role = m.role});
        }
      }
      ASSERT_TRUE(store_->CreateConversation(ctx_, c));
      conversations_[id] = c;
    }
    for (const Member& m : staff) {
      ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = m.employee,
                                                .ConversationID = m.conversation,
                                                .Name = m.name,
                                                .Role = m.role,
                                                .Status = "active"}));
      callers_[m.employee] = {m.participant, m.conversation};
    }
  }

  // The tool's answer to a call with the JSON arguments, made by the agent of that employee.
  domain::ToolResult Call(const toolapi::Tool& tool, std::string_view employee, std::string_view arguments,
                          const base::Context& ctx = base::Context::Background()) {
    // Fills in only what the tools read: the call, the agent's ID, and the whole conversation with
    // its participants.
    toolapi::Execution execution;
    execution.Call.ID = "call-1";
    execution.Call.Name = tool.Spec().Name;
    const base::AnyJson parsed = base::AnyJson::parse(arguments);
    // Arguments keep their JSON types, so a test can pass 600, " 600 " or null and see how each is
    // read.
    for (const auto& [key, value] : parsed.items()) execution.Call.Arguments[key] = value;
    // Throws for an employee that SetUp did not store, so a mistyped caller stops the test instead
    // of passing as an unknown identity.
    const auto& [participant, conversation] = callers_.at(std::string(employee));
    execution.AgentConfig.ID = participant;
    execution.Conversation = conversations_.at(conversation);
    auto result = tool.Execute(ctx, execution);
    // Refusals are results as well, so a failed Result is unexpected in any test that goes through
    // Call.
    EXPECT_TRUE(result) << result.error().Text();
    // An empty result lets the test go on to its own checks after the failure has been recorded.
    if (!result) return {};
    EXPECT_EQ(result->ToolCallID, "call-1");
    return *result;
  }
  std::string Answer(const toolapi::Tool& tool, std::string_view employee, std::string_view arguments) {
    return Call(tool, employee, arguments).Content;
  }
  // The ID of the reminder a successful register names.
  std::string Register(std::string_view employee, std::string_view arguments) {
    const domain::ToolResult result = Call(register_, employee, arguments);
    EXPECT_FALSE(result.IsError) << result.Content;
    const auto at = result.Content.find("remtask-");
    // An ID is the 8 characters of "remtask-" followed by 24 more, so 32 are cut out of the
    // sentence.
    return at == std::string::npos ? "" : result.Content.substr(at, 8 + 24);
  }
  // Reads from store_ and not through reminders_, so looking at a reminder never sets off the
  // after_next_read hook, and the hook itself can call this.
  domain::ReminderTask Stored(const std::string& id) { return store_->GetReminderTask(ctx_, id).value(); }
  static std::string Id(const std::string& id) { return R"({"id":")" + id + R"("})"; }

  base::Context ctx_ = base::Context::Background();
  // The order of the members below matters, since they are initialised from top to bottom: the
  // store opens in the directory, the wrapper takes the store, deps_ takes both and the clock's
  // address, and each tool copies deps_. Destruction runs the other way, so the directory outlives
  // the store's member.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_ = testsupport::OpenTestStore(dir_);
  // Only the tools' reminder access goes through this wrapper, which lets a test slip a write in
  // right after a read.
  std::shared_ptr<ReminderStoreWithInterloper> reminders_ = std::make_shared<ReminderStoreWithInterloper>(store_);
  // Time moves only when a test calls Set or Advance, so the expected times can be written out
  // exactly.
  base::ManualClock clock_{kStart};
  ReminderToolDeps deps_{.Reminders = reminders_, .Employees = store_, .Conversations = store_, .Clock = &clock_};
  RegisterReminderTool register_{deps_};
  ListRemindersTool list_{deps_};
  CancelReminderTool cancel_{deps_};
  PauseReminderTool pause_{deps_};
  ResumeReminderTool resume_{deps_};
  ArchiveReminderTool archive_{deps_};
  std::map<std::string, domain::Conversation> conversations_;
  std::map<std::string, std::pair<std::string, std::string>> callers_;  // employee: participant, conversation
};

// A piece of a JSON object without braces, to be joined with other arguments.
constexpr std::string_view kHourly = R"("schedule_type":"interval","interval_seconds":3600)";

TEST_F(ReminderToolsTest, EachRoleRemindsWithinItsScope) {
  // No target is named, so the reminder has to land on the caller: its own agent, employee ID and
  // conversation.
  const std::string self = Register("0002", R"({"message":"喝水",)" + std::string(kHourly) + "}");
  const domain::ReminderTask stored = Stored(self);
  EXPECT_EQ(stored.ConversationID, "conv-c");
  EXPECT_EQ(stored.TargetAgentID, "p2");
  EXPECT_EQ(stored.TargetEmployeeID, "0002");

  const std::string denied = "当前身份无权为该员工创建提醒";
  // An employee reaches only itself, not a colleague or its leader. The leader 0001 reaches 0003
  // in its own team but not 0004 in the other, and the assistant 0009 reaches 0004 from outside
  // both teams.
  const struct {
    std::string caller;
    std::string target;
    bool allowed;
  } cases[] = {
      {"0002", "0002", true}, {"0002", "0003", false}, {"0002", "0001", false}, {"0001", "0003", true},
      {"0001", "0004", false}, {"0009", "0004", true}, {"0004", "0002", false},
  };
  for (const auto& c : cases) {
    const domain::ToolResult result =
        Call(register_, c.caller,
             R"({"message":"x",)" + std::string(kHourly) + R"(,"target_employee_id":")" + c.target + R"("})");
    EXPECT_EQ(result.IsError, !c.allowed) << c.caller << " → " << c.target << ": " << result.Content;
    if (!c.allowed) {
      EXPECT_EQ(result.Content, denied) << c.caller << " → " << c.target;
    }
  }
  // A named target gets the reminder in its own team, whoever set it.
  const std::string for_zhao =
      Register("0009", R"({"message":"交周报",)" + std::string(kHourly) + R"(,"targetEmployeeId":"0004"})");
  // The caller works in conv-office, so conv-d and p4 can only come from the named target. The
  // call also used the targetEmployeeId spelling.
  EXPECT_EQ(Stored(for_zhao).ConversationID, "conv-d");
  EXPECT_EQ(Stored(for_zhao).TargetAgentID, "p4");
  // An unknown ID fails while the target is being resolved, before the scope check, and so gets a
  // text other than the denial.
  EXPECT_EQ(Answer(register_, "0001", R"({"message":"x",)" + std::string(kHourly) + R"(,"target_employee_id":"9999"})"),
            "找不到目标员工 9999");
}

TEST_F(ReminderToolsTest, ArgumentsAreReadAsAModelWritesThem) {
  // Only the first row succeeds: blanks around the type and a number written as a string are
  // accepted. 9223372036854775808 is one above the largest int64_t and gets its own text, apart
  // from values that are no integers at all. An interval of null counts as given but wrong, not as
  // absent.
  const struct {
    std::string arguments;
    std::string want;  // the answer's start
  } cases[] = {
      {R"({"message":"x","schedule_type":" interval ","interval_seconds":" 600 "})", "提醒任务已注册：ID remtask-"},
      {R"({"message":"x","schedule_type":"interval","interval_seconds":1.5})", "interval_seconds 必须是整数"},
      {R"({"message":"x","schedule_type":"interval","interval_seconds":"abc"})", "interval_seconds 必须是整数"},
      {R"({"message":"x","schedule_type":"interval","interval_seconds":null})", "interval_seconds 必须是整数"},
      {R"({"message":"x","schedule_type":"interval","interval_seconds":9223372036854775808})",
       "interval_seconds 超出整数范围"},
      {R"({"message":"x","schedule_type":"cron","cron_expression":"0 0 9 * * *","interval_seconds":0})",
       "cron 调度不能提供 interval_seconds"},
      {R"({"message":"x","schedule_type":"interval"})", "interval 调度必须提供 interval_seconds"},
      {R"({"message":"x","schedule_type":"interval","interval_seconds":0})",
       "interval 调度必须提供大于 0 的 interval_seconds"},
      {R"({"message":"x",)" + std::string(kHourly) + R"(,"repeat_count":0})", "repeat_count 必须大于 0；不传表示无限重复"},
      {R"({"message":"x",)" + std::string(kHourly) + R"(,"repeat_count":"two"})", "repeat_count 必须是整数"},
      {R"({"message":"  ",)" + std::string(kHourly) + "}", "参数 message 不能为空"},
      {R"({"message":"x","schedule_type":"daily"})", "schedule_type 只能是 interval 或 cron"},
      {R"({"message":"x","schedule_type":"cron","cron_expression":"0 9 * * *"})",
       "cron_expression 格式无效，请使用含秒的六段表达式或 @every、@hourly、@daily"},
  };
  for (const auto& c : cases) {
    const domain::ToolResult result = Call(register_, "0002", c.arguments);
    // Only the start is compared, because the success text goes on with a generated ID.
    EXPECT_TRUE(result.Content.starts_with(c.want)) << c.arguments << ": " << result.Content;
    // The expected flag is derived from the expected text, so a new row that should succeed has to
    // start with the success wording.
    EXPECT_EQ(result.IsError, !c.want.starts_with("提醒任务已注册")) << c.arguments;
  }
  auto all = store_->ListReminderTasks(ctx_, {.IncludeArchived = true});
  ASSERT_TRUE(all);
  // The one reminder is that of the first row, so each refusal happened before anything was
  // written.
  ASSERT_EQ(all->size(), 1u) << "refusals store nothing";
  // The value " 600 " was stored as the number 600, and the repeat count left out became 0.
  EXPECT_EQ(all->front().IntervalSeconds, 600);
  EXPECT_EQ(all->front().RepeatCount, 0);
}

TEST_F(ReminderToolsTest, ARegisteredReminderIsAnsweredInOneSentence) {
  // 5400 seconds is no whole number of hours and shows as 90 分钟; 90 seconds is no whole number of
  // minutes and stays in seconds. Count 1 changes the wording to a delay, while count 3 keeps the
  // fixed interval.
  const struct {
    std::string arguments;
    std::string schedule;
    std::string next;
  } cases[] = {
      {R"("interval_seconds":3600,"repeat_count":1)", "延迟触发（1 小时后，共 1 次）", "2026-01-01T01:00:00Z"},
      {R"("interval_seconds":5400,"repeat_count":1)", "延迟触发（90 分钟后，共 1 次）", "2026-01-01T01:30:00Z"},
      {R"("interval_seconds":90,"repeat_count":1)", "延迟触发（90 秒后，共 1 次）", "2026-01-01T00:01:30Z"},
      {R"("interval_seconds":120,"repeat_count":3)", "固定间隔（每 2 分钟；共 3 次）", "2026-01-01T00:02:00Z"},
  };
  // The first reminder is then due a quarter second after 01:00:00, yet the answer shows
  // 01:00:00Z.
  clock_.Set(kStart.Add(250ms));  // a fraction the answer leaves out
  for (const auto& c : cases) {
    const std::string answer =
        Answer(register_, "0001", R"({"message":"x","schedule_type":"interval",)" + c.arguments +
                                      R"(,"target_employee_id":"0002"})");
    // The generated ID is cut out of the answer and put into the expected text, so the rest of the
    // sentence can be compared as a whole.
    const std::string id = answer.substr(answer.find("remtask-"), 32);
    EXPECT_EQ(answer, "提醒任务已注册：ID " + id + "；类型：" + c.schedule + "；状态：active；下次提醒：" + c.next +
                          "；目标员工：小王(0002)。");
  }
  const std::string cron = Answer(
      register_, "0002", R"({"message":"x","schedule_type":"cron","cron_expression":"0 0 9 * * *","timezone":"UTC"})");
  // At midnight UTC, the next nine o'clock is on the same day.
  EXPECT_NE(cron.find("；类型：Cron（0 0 9 * * *；UTC；无限重复）；状态：active；下次提醒：2026-01-01T09:00:00Z；目标员工：小王(0002)。"),
            std::string::npos)
      << cron;
}

TEST_F(ReminderToolsTest, ListsShowOnlyWhatTheCallerMayManage) {
  EXPECT_EQ(Answer(list_, "0002", "{}"), "当前没有提醒任务。");
  const std::string by_leader =
      Register("0001", R"({"message":"交日报",)" + std::string(kHourly) + R"(,"target_employee_id":"0002"})");
  // Each reminder is registered a second after the one before, so their times differ. The fourth
  // one is set at 00:00:03 and due at 01:00:03Z, as the line checked further down shows.
  clock_.Advance(1s);
  const std::string own = Register("0002", R"({"message":"喝水",)" + std::string(kHourly) + "}");
  clock_.Advance(1s);
  const std::string li = Register("0003", R"({"message":"李的",)" + std::string(kHourly) + "}");
  clock_.Advance(1s);
  const std::string zhao = Register("0004", R"({"message":"赵的",)" + std::string(kHourly) + "}");

  // Collects the reminder IDs in the order of the text: the 32 characters after each "ID: ", which
  // is itself 4 characters long.
  const auto ids = [](const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find("ID: "); at != std::string::npos; at = text.find("ID: ", at + 1)) {
      found.push_back(text.substr(at + 4, 32));
    }
    return found;
  };
  // Both belong to 0002 as the target; that the leader set the first one makes no difference.
  EXPECT_EQ(ids(Answer(list_, "0002", "{}")), (std::vector<std::string>{by_leader, own}));
  // Asking for a colleague is refused, and not answered with an empty list.
  EXPECT_EQ(Call(list_, "0002", R"({"target_employee_id":"0003"})").Content, "当前身份无权查看该范围的提醒");
  EXPECT_TRUE(Call(list_, "0002", R"({"target_employee_id":"0003"})").IsError);
  // The leader names no target and gets its whole team, but not the reminder of 0004 in the other
  // team.
  EXPECT_EQ(ids(Answer(list_, "0001", "{}")), (std::vector<std::string>{by_leader, own, li}));
  EXPECT_EQ(ids(Answer(list_, "0001", R"({"targetEmployeeId":"0003"})")), (std::vector<std::string>{li}));
  EXPECT_EQ(Answer(list_, "0001", R"({"target_employee_id":"0004"})"), "当前身份无权查看该范围的提醒");
  EXPECT_EQ(ids(Answer(list_, "0009", "{}")), (std::vector<std::string>{by_leader, own, li, zhao}));
  // The conversation filter narrows what the assistant could otherwise see in full.
  EXPECT_EQ(ids(Answer(list_, "0009", R"({"conversation_id":"conv-d"})")), (std::vector<std::string>{zhao}));
  EXPECT_EQ(Answer(list_, "0009", R"({"status":"archived"})"), "当前没有提醒任务。");

  // The line of one reminder.
  EXPECT_EQ(Answer(list_, "0004", "{}"),
            "提醒任务：\n- ID: " + zhao +
                "；状态: active；类型: interval；下次提醒: 2026-01-01T01:00:03Z；间隔: 1 小时；触发进度: 已触发 0 次，"
                "无限重复；目标员工: 0004；内容: 赵的");

  // Archived ones only when asked.
  ASSERT_TRUE(Call(cancel_, "0004", Id(zhao)).Content.starts_with("已取消提醒任务"));
  // Archiving accepts only finished reminders, which is why the cancel above has to succeed first.
  EXPECT_EQ(Answer(archive_, "0004", Id(zhao)), "已关闭提醒任务：" + zhao + "。它不会再默认显示。");
  EXPECT_EQ(Answer(list_, "0004", "{}"), "当前没有提醒任务。");
  // Asking for the status alone is not enough, even though the reminder now has it;
  // include_archived decides.
  EXPECT_EQ(Answer(list_, "0004", R"({"status":"archived"})"), "当前没有提醒任务。");
  // The word "yes" is accepted for the boolean.
  EXPECT_EQ(ids(Answer(list_, "0004", R"({"include_archived":"yes"})")), (std::vector<std::string>{zhao}));
}

TEST_F(ReminderToolsTest, AForeignReminderReadsLikeAMissingOne) {
  const std::string zhao = Register("0004", R"({"message":"赵的",)" + std::string(kHourly) + "}");
  const std::string unreachable = "找不到提醒任务或当前身份无权操作";
  // All four tools use the same lookup, but each is tried so that a tool with its own body cannot
  // drift from the rest.
  for (const toolapi::Tool* tool : std::initializer_list<const toolapi::Tool*>{&cancel_, &pause_, &resume_, &archive_}) {
    const std::string name = tool->Spec().Name;
    const domain::ToolResult foreign = Call(*tool, "0001", Id(zhao));
    EXPECT_TRUE(foreign.IsError) << name;
    EXPECT_EQ(foreign.Content, unreachable) << name;
    // This ID has the right form but was never registered, and its answer has to equal the one for
    // a reminder of another team.
    EXPECT_EQ(Answer(*tool, "0001", Id("remtask-000000000000000000000000")), unreachable) << name;
    // Without any ID the text differs, because nothing has been looked up yet.
    EXPECT_EQ(Answer(*tool, "0001", "{}"), "缺少提醒任务 ID") << name;
  }
  // None of the refused calls may have touched the reminder.
  EXPECT_EQ(Stored(zhao).Status, "active");
  // The same reminder is within reach of the assistant, so the refusals above came from the scope
  // and not from the reminder.
  EXPECT_EQ(Answer(cancel_, "0009", Id(zhao)), "已取消提醒任务：" + zhao + "（当前状态：cancelled）");
}

TEST_F(ReminderToolsTest, StatusChangesFollowTheirRules) {
  const std::string id = Register("0002", R"({"message":"x",)" + std::string(kHourly) + R"(,"repeat_count":2})");
  // Resuming needs a paused reminder, and the refusal names the status it found.
  EXPECT_EQ(Call(resume_, "0002", Id(id)).Content, "只有 paused 状态的提醒任务可以恢复，当前状态是 active");
  EXPECT_EQ(Answer(pause_, "0002", Id(id)), "已暂停提醒任务：" + id + "（当前状态：paused）");
  const domain::ToolResult refused = Call(archive_, "0002", Id(id));
  EXPECT_TRUE(refused.IsError);
  EXPECT_EQ(refused.Content, "只能关闭已完成或已取消的提醒任务；运行中或已暂停的提醒请先取消。");

  // Resumed long after its time: the first point of its hourly grid after now.
  clock_.Set(kStart.Add(5h + 30min));
  EXPECT_EQ(Answer(resume_, "0002", Id(id)), "已恢复提醒任务：" + id + "，下次提醒时间：2026-01-01T06:00:00Z");
  EXPECT_EQ(Stored(id).Status, "active");
  EXPECT_EQ(Stored(id).UpdatedAt, kStart.Add(5h + 30min));

  // Its repeats used up while paused: it cannot come back.
  domain::ReminderTask used_up = Stored(id);
  used_up.Status = "paused";
  used_up.TriggerCount = 2;
  ASSERT_TRUE(store_->UpdateReminderTask(ctx_, used_up));
  EXPECT_EQ(Answer(resume_, "0002", Id(id)), "提醒任务已经达到 repeat_count，不能恢复");
  // A refused resume leaves the status as it was.
  EXPECT_EQ(Stored(id).Status, "paused");

  // Any status may be cancelled and paused; a paused cancelled one may come back.
  EXPECT_TRUE(Answer(cancel_, "0002", Id(id)).ends_with("（当前状态：cancelled）"));
  EXPECT_TRUE(Answer(archive_, "0002", Id(id)).starts_with("已关闭提醒任务"));
  // Cancelling works even on a reminder that has just been archived, and pausing then works on the
  // cancelled one.
  EXPECT_TRUE(Answer(cancel_, "0002", Id(id)).ends_with("（当前状态：cancelled）"));
  EXPECT_TRUE(Answer(pause_, "0002", Id(id)).ends_with("（当前状态：paused）"));
}

// The scanner delivers between the tool's read and its write: the pause stays, and so does the
// delivery's count and times.
TEST_F(ReminderToolsTest, APauseKeepsADeliveryThatCameAfterItsRead) {
  const std::string id = Register("0002", R"({"message":"x",)" + std::string(kHourly) + "}");
  const base::Time delivered_at = kStart.Add(1h);
  // Runs once the tool has read the reminder and before it writes, which is the gap a real
  // delivery could fall into. The tool is then holding a record with an old count and old times.
  reminders_->after_next_read = [&] {
    domain::ReminderTask task = Stored(id);
    task.TriggerCount = 1;
    task.LastTriggeredAt = delivered_at;
    task.NextRemindAt = kStart.Add(2h);
    task.UpdatedAt = delivered_at;
    // Writes as a delivery would, on condition that the stored UpdatedAt is still the one just
    // read.
    ASSERT_TRUE(store_->UpdateReminderTaskIfUnchanged(ctx_, task, Stored(id).UpdatedAt));
  };
  // The pause happens at the very instant of the delivery, so the two changes carry the same time
  // and cannot be told apart by a later clock reading.
  clock_.Set(delivered_at);
  EXPECT_EQ(Answer(pause_, "0002", Id(id)), "已暂停提醒任务：" + id + "（当前状态：paused）");
  const domain::ReminderTask stored = Stored(id);
  EXPECT_EQ(stored.Status, "paused");
  // A pause that simply wrote back the record it had read would put the count back to 0 and the
  // next time back to 01:00.
  EXPECT_EQ(stored.TriggerCount, 1);
  EXPECT_EQ(stored.LastTriggeredAt, delivered_at);
  EXPECT_EQ(stored.NextRemindAt, kStart.Add(2h));
}

TEST_F(ReminderToolsTest, OnlyAnEndedContextFailsACall) {
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  // Registered through Call with a live context, so the ID names a real reminder.
  const std::string id = Register("0002", R"({"message":"x",)" + std::string(kHourly) + "}");
  // register_reminder is left out because it does not test the context itself.
  for (const toolapi::Tool* tool :
       std::initializer_list<const toolapi::Tool*>{&list_, &cancel_, &pause_, &resume_, &archive_}) {
    // Agent and conversation stay empty: the context is tested before either is used, so the call
    // has to fail without them.
    toolapi::Execution execution;
    execution.Call.Arguments["id"] = id;
    EXPECT_FALSE(tool->Execute(ended, execution)) << tool->Spec().Name;
  }
  // Default deps hold three null stores. Call expects a result and not a failure, so this also
  // shows that a tool without stores still answers.
  const domain::ToolResult no_store =
      Call(RegisterReminderTool(ReminderToolDeps{}), "0002", R"({"message":"x",)" + std::string(kHourly) + "}");
  EXPECT_TRUE(no_store.IsError);
  EXPECT_EQ(no_store.Content, "提醒存储不可用");
}

TEST_F(ReminderToolsTest, SpecsTakeNoUnknownArguments) {
  // Only the list tool is read-only, and it is the only one without required arguments.
  const struct {
    const toolapi::Tool* tool;
    std::string_view name;
    std::string_view mode;
    std::vector<std::string> required;
  } cases[] = {
      {&register_, "register_reminder", "none", {"message", "schedule_type"}},
      {&list_, "list_reminders", "readonly", {}},
      {&cancel_, "cancel_reminder", "none", {"id"}},
      {&pause_, "pause_reminder", "none", {"id"}},
      {&resume_, "resume_reminder", "none", {"id"}},
      {&archive_, "archive_reminder", "none", {"id"}},
  };
  for (const auto& c : cases) {
    const toolapi::Spec spec = c.tool->Spec();
    EXPECT_EQ(spec.Name, c.name);
    EXPECT_EQ(spec.PermissionMode, c.mode) << c.name;
    // Compared as JSON, the way the schema looks from outside, however the tool built it.
    const base::Json schema = base::ToJson(spec.Parameters);
    EXPECT_EQ(schema["type"], "object") << c.name;
    EXPECT_EQ(schema["additionalProperties"], false) << c.name;
    // The list tool's schema has no required entry at all, so an empty array stands in for it in
    // the comparison.
    EXPECT_EQ(schema.value("required", base::Json::array()), base::Json(c.required)) << c.name;
  }
  const base::Json properties = base::ToJson(register_.Spec().Parameters)["properties"];
  EXPECT_EQ(properties["schedule_type"]["enum"], base::Json::parse(R"(["interval","cron"])"));
  // The schema already announces the lower limit, although a call with 0 is also refused when it
  // runs.
  EXPECT_EQ(properties["interval_seconds"]["minimum"], 1);
  EXPECT_EQ(properties["repeat_count"]["type"], "integer");
}

}  // namespace
}  // namespace velmar::tools::reminders
