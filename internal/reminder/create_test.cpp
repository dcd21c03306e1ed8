// New reminders over a real state.db: the employee a reminder goes to, the refusals (after which
// the table is as it was) and the record stored.
#include "internal/reminder/create.h"

#include <gtest/gtest.h>

#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::reminder {
namespace {

// Times are written as text so that a case can carry its own offset, as "+08:00" does below.
base::Time T(std::string_view text) { return base::Time::ParseRFC3339(text).value(); }

// Each test gets its own store in its own directory. Employee 0001 sits in conv-1 as p1; 0002
// starts without a conversation; p3 names an employee 0003 that no record backs until a test
// creates it.
class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    // A fatal failure here ends SetUp and keeps the test body from running on a null store.
    ASSERT_NE(store_, nullptr);
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    // The blanks around 0003 are deliberate: they make the participant's side of the comparison
    // need trimming.
    c.Participants = {{.ID = "p1", .EmployeeID = "0001", .Name = "小林"}, {.ID = "p3", .EmployeeID = " 0003 "}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0001", .ConversationID = "conv-1", .Name = "小林", .Status = "active"}));
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0002", .Name = "小王", .Status = "active"}));
  }

  // Flattens both outcomes into one string, so a test compares a target such as
  // "conv-1|p1|0001|小林" and an error text in the same way. The one store serves as employee store
  // and conversation store.
  std::string Resolve(std::string_view id) {
    auto target = ResolveEmployeeTarget(ctx_, *store_, *store_, id);
    if (!target) return target.error().Text();
    return target->ConversationID + "|" + target->AgentID + "|" + target->EmployeeID + "|" + target->EmployeeName;
  }
  // Rewrites 0002 through a read and an update, so its other fields stay as stored. A failed
  // ASSERT leaves only this helper, not the calling test.
  void SetEmployee(std::string_view status, std::string_view conversation) {
    auto e = store_->GetEmployee(ctx_, "0002");
    ASSERT_TRUE(e);
    e->Status = std::string(status);
    e->ConversationID = std::string(conversation);
    ASSERT_TRUE(store_->UpdateEmployee(ctx_, *e));
  }
  // Reads the database file through the command line tool rather than through the store under
  // test. The output ends each row with a newline, hence "0\n" for a count of zero.
  std::string Sql(const std::string& sql) { return testsupport::RunSqliteCli(dir_.File("state.db"), sql); }

  // Declared before store_ and so destroyed after it: the store is gone before its directory is.
  testsupport::TempDir dir_;
  base::Context ctx_;
  std::unique_ptr<store::SQLiteStore> store_;
};

TEST_F(CreateTest, AnEmployeeIsReachedThroughTheirParticipantInTheirTeam) {
  EXPECT_EQ(Resolve(" 0001 "), "conv-1|p1|0001|小林");
  EXPECT_EQ(Resolve("  "), "请选择提醒成员");
  EXPECT_EQ(Resolve("0099"), "找不到目标员工 0099");
  // 0002 is given a conversation here, so its status is the only reason left to refuse it.
  SetEmployee("inactive", "conv-1");
  EXPECT_EQ(Resolve("0002"), "目标员工 0002 当前不可用");
  SetEmployee("active", "");
  EXPECT_EQ(Resolve("0002"), "目标员工 0002 尚未加入团队会话");
  // conv-1 exists but lists only p1 and p3, which separates this refusal from the next one, where
  // the conversation itself cannot be read.
  SetEmployee("active", "conv-1");
  EXPECT_EQ(Resolve("0002"), "目标员工 0002 不在团队会话中，无法创建提醒");
  SetEmployee("active", "conv-gone");
  EXPECT_EQ(Resolve("0002"), "读取目标员工会话失败");
  // A participant's employee ID is compared trimmed.
  ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0003", .ConversationID = "conv-1", .Name = "小周", .Status = "active"}));
  EXPECT_EQ(Resolve("0003"), "conv-1|p3|0003|小周");
}

TEST_F(CreateTest, ARefusedReminderStoresNothing) {
  const ReminderTarget target{.ConversationID = "conv-1", .AgentID = "p1", .EmployeeID = "0001"};
  // Starts from input that would be accepted and lets edit spoil one thing, so the refusal can be
  // traced to that edit; cron below does the same.
  auto interval = [&](auto edit) {
    CreateTaskInput in{.Message = "写周报", .ScheduleType = "interval", .IntervalSeconds = 60, .Target = target};
    edit(in);
    return in;
  };
  auto cron = [&](auto edit) {
    CreateTaskInput in{.Message = "写周报", .ScheduleType = "cron", .CronExpression = "0 0 9 * * *", .Target = target};
    edit(in);
    return in;
  };
  // Texts are compared whole, so a case also fails when a different check refuses the input first.
  // "30 February" has six well-formed fields and gets past parsing; it fails only because no such
  // day ever comes.
  struct Case {
    std::string name;
    CreateTaskInput input;
    std::string want;
  } cases[] = {
      {"type with a space", interval([](auto& in) { in.ScheduleType = " interval"; }), "schedule_type 只能是 interval 或 cron"},
      {"type in capitals", interval([](auto& in) { in.ScheduleType = "Interval"; }), "schedule_type 只能是 interval 或 cron"},
      {"cron with an interval", cron([](auto& in) { in.IntervalSeconds = 5; }), "cron 调度不能提供 interval_seconds"},
      {"interval with a zone", interval([](auto& in) { in.TimeZone = "UTC"; }),
       "interval 调度不能提供 cron_expression 或 timezone"},
      {"interval of 0", interval([](auto& in) { in.IntervalSeconds = 0; }), "interval 调度必须提供大于 0 的 interval_seconds"},
      {"embedded zone", cron([](auto& in) { in.CronExpression = "cron_tz=UTC 0 0 9 * * *"; }),
       "cron_expression 不能内嵌时区，请使用 timezone 参数"},
      {"five fields", cron([](auto& in) { in.CronExpression = "0 9 * * *"; }),
       "cron_expression 格式无效，请使用含秒的六段表达式或 @every、@hourly、@daily"},
      {"30 February", cron([](auto& in) { in.CronExpression = "0 0 0 30 2 *"; }), "cron_expression 无法计算出下一次提醒时间"},
      {"unknown zone", cron([](auto& in) { in.TimeZone = "Mars/Base"; }),
       "timezone 无效，请使用 IANA 时区名称，例如 Asia/Shanghai"},
      {"negative repeat", interval([](auto& in) { in.RepeatCount = -1; }), "重复次数不能小于 0"},
      {"blank message", interval([](auto& in) { in.Message = "  "; }), "提醒内容不能为空"},
      {"no conversation", interval([](auto& in) { in.Target.ConversationID = ""; }), "提醒目标无效"},
      {"blank agent", interval([](auto& in) { in.Target.AgentID = " "; }), "提醒目标无效"},
  };
  // The cases share one store, so the row count is checked after each: a row left by one case is
  // reported under its own name.
  for (const Case& c : cases) {
    auto created = CreateTask(ctx_, *store_, T("2026-03-01T10:00:00Z"), c.input);
    ASSERT_FALSE(created) << c.name;
    EXPECT_EQ(created.error().Text(), c.want) << c.name;
    EXPECT_EQ(Sql("select count(*) from reminder_tasks"), "0\n") << c.name;
  }
}

TEST_F(CreateTest, ANewReminderIsStoredActiveWithItsFirstTime) {
  // 18:00:00.25 at +08:00 is 10:00:00.25 UTC; 60 seconds later gives the first time, 10:01:00.25,
  // with the fraction kept.
  auto created = CreateTask(ctx_, *store_, T("2026-03-01T18:00:00.25+08:00"),
                            {.Message = "  写周报 ",
                             .ScheduleType = "interval",
                             .IntervalSeconds = 60,
                             .RepeatCount = 3,
                             .Target = {.ConversationID = "conv-1", .AgentID = " p1 ", .EmployeeID = "0001"}});
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_TRUE(created->ID.starts_with("remtask-")) << created->ID;
  EXPECT_EQ(created->ID.size(), std::string("remtask-").size() + 24);
  // Compares the whole record, covering fields the query below does not select, such as the repeat
  // count.
  EXPECT_EQ(*store_->GetReminderTask(ctx_, created->ID), *created);
  // The next_remind_at column holds a nine-digit fraction, while createdAt inside the JSON drops
  // trailing zeros.
  EXPECT_EQ(Sql("select json_extract(value_json, '$.message'), target_agent_id, status, next_remind_at, "
                "json_extract(value_json, '$.createdAt'), json_extract(value_json, '$.triggerCount'), "
                "json_extract(value_json, '$.lastTriggeredAt') is null from reminder_tasks"),
            "写周报|p1|active|2026-03-01T10:01:00.250000000Z|2026-03-01T10:00:00.25Z|0|1\n");

  // A store that refuses the write keeps its error inside the answer.
  ASSERT_TRUE(store_->Close());
  // The input is valid, so the closed store is what refuses it; the text after the prefix is the
  // store's own and is left unchecked.
  auto refused = CreateTask(ctx_, *store_, T("2026-03-01T10:00:00Z"),
                            {.Message = "x", .ScheduleType = "interval", .IntervalSeconds = 60,
                             .Target = {.ConversationID = "conv-1", .AgentID = "p1"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("创建提醒任务失败: ")) << refused.error().Text();
}

}  // namespace
}  // namespace velmar::reminder
