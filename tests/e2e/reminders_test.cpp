// Reminders on the running velmar program, with the scriptable model server behind the team and
// the sqlite3 program reading state.db: the scanner that start-up starts delivers a due reminder
// to its agent as a schedule turn, which runs, and moves the reminder on its grid.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "internal/base/json.h"
#include "internal/reminder/create.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/team_program.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

using RemindersProgram = testing::TeamProgram;

TEST_F(RemindersProgram, ADueReminderWakesItsAgentWithAScheduleTurn) {
  model_->Enqueue(OpenAIScript::TextAnswer("周报这就写"));
  // Due a moment after the program is up.
  const base::Time first = base::Time::Now().UTC().Add(2s);
  Seed([first](store::SQLiteStore& s) {
    return s.CreateReminderTask({}, {.ID = "remtask-1",
                                     .ConversationID = "conv-1",
                                     .TargetAgentID = "p1",
                                     .TargetEmployeeID = "e1",
                                     .Message = "写周报",
                                     .ScheduleType = "interval",
                                     .NextRemindAt = first,
                                     .IntervalSeconds = 60,
                                     .Status = "active",
                                     .CreatedAt = first.Add(-60s),
                                     .UpdatedAt = first.Add(-60s)})
        .has_value();
  });
  std::map<std::string, std::string> env = Offline();
  env["VELMAR_LOG_LEVEL"] = "debug";
  auto [child, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << child.Output();
  EXPECT_NE(child.Output().find("msg=\"提醒扫描器已启动，周期 1 秒\""), std::string::npos) << child.Output();

  ASSERT_EQ(WaitSql("SELECT json_extract(value_json, '$.triggerCount') FROM reminder_tasks;", "1"), "1")
      << child.Output();
  const std::string message_id = Sql("SELECT id FROM messages WHERE json_extract(value_json, '$.role') = 'user';");
  EXPECT_TRUE(message_id.starts_with("msg-reminder-")) << message_id;
  EXPECT_EQ(Sql("SELECT agent_id, json_extract(value_json, '$.content[0].text') FROM messages WHERE id = '" +
                message_id + "';"),
            "p1|<system message> 🔔 定时提醒：写周报");
  EXPECT_EQ(Sql("SELECT id, json_extract(value_json, '$.source.kind'), json_extract(value_json, '$.source.channel') "
                "FROM conversation_turns;"),
            "turn-" + message_id + "|schedule|schedule");
  EXPECT_EQ(WaitSql("SELECT status FROM conversation_turns;", "completed"), "completed") << child.Output();

  auto reminder = base::ParseJson(Sql("SELECT value_json FROM reminder_tasks;"));
  ASSERT_TRUE(reminder);
  EXPECT_EQ((*reminder)["status"], "active");
  const base::Time fired = base::Time::ParseRFC3339((*reminder)["lastTriggeredAt"].get<std::string>()).value();
  const base::Time next = base::Time::ParseRFC3339((*reminder)["nextRemindAt"].get<std::string>()).value();
  EXPECT_FALSE(fired.Before(first));
  EXPECT_TRUE(next.After(fired));
  EXPECT_EQ(next.Sub(first) % 60s, 0ns) << "on the grid of the first time";
  EXPECT_EQ(Sql("SELECT count(*) FROM messages;"), "2") << "the reminder and the answer";

  // The scanner ends with the lifecycle.
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0);
  EXPECT_NE(child.Output().find("level=DEBUG msg=\"reminder scanner stopped\""), std::string::npos) << child.Output();
}

// The program started at 10:05:30 UTC on a clock of faketime's (its monotonic clock left alone):
// an interval reminder made at 10:00:00.25, first due at 10:01:00.25, and a daily cron reminder in
// "Local" due at 10:05 were missed while it was stopped. Each is delivered once at the first tick;
// the interval keeps its grid, and the cron reminder's next 09:00 is read in the zone TZ names.
TEST_F(RemindersProgram, RemindersMissedWhileStoppedAreDeliveredOnceAtStart) {
  for (int i = 0; i < 2; ++i) model_->Enqueue(OpenAIScript::TextAnswer("收到"));
  Seed([](store::SQLiteStore& s) {
    auto interval = reminder::CreateTask({}, s, base::Time::ParseRFC3339("2026-03-01T10:00:00.25Z").value(),
                                         {.Message = "喝水",
                                          .ScheduleType = "interval",
                                          .IntervalSeconds = 60,
                                          .Target = {.ConversationID = "conv-1", .AgentID = "p1", .EmployeeID = "e1"}});
    auto daily = reminder::CreateTask({}, s, base::Time::ParseRFC3339("2026-03-01T10:04:00Z").value(),
                                      {.Message = "站会",
                                       .ScheduleType = "cron",
                                       .CronExpression = "0 5 10 * * *",
                                       .TimeZone = "UTC",
                                       .Target = {.ConversationID = "conv-1", .AgentID = "p1", .EmployeeID = "e1"}});
    if (!interval || !daily) return false;
    EXPECT_EQ(interval->NextRemindAt.FormatRFC3339Nano(), "2026-03-01T10:01:00.25Z");
    daily->CronExpression = "0 0 9 * * *";
    daily->TimeZone = "Local";
    return s.UpdateReminderTask({}, *daily).has_value();
  });
  std::map<std::string, std::string> env = Offline();
  env["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  env["TZ"] = "Asia/Shanghai";
  env["FAKETIME"] = "@2026-03-01 18:05:30";  // read in TZ: 10:05:30 UTC
  env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  // A sanitizer build insists that its runtime is loaded first; faketime's preload only wraps the
  // clock, so the check is turned off for this program.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = asan_options != nullptr && *asan_options != '\0'
                            ? std::string(asan_options) + ":verify_asan_link_order=0"
                            : "verify_asan_link_order=0";
  auto [child, health] = StartServing(env);
  ASSERT_TRUE(health.has_value()) << child.Output();

  EXPECT_EQ(WaitSql("SELECT group_concat(json_extract(value_json, '$.triggerCount')) FROM reminder_tasks;", "1,1"),
            "1,1")
      << child.Output();
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.message'), json_extract(value_json, '$.status'), "
                "json_extract(value_json, '$.nextRemindAt'), "
                "substr(json_extract(value_json, '$.lastTriggeredAt'), 1, 18) FROM reminder_tasks ORDER BY 1;"),
            "喝水|active|2026-03-01T10:06:00.25Z|2026-03-01T10:05:3\n"
            "站会|active|2026-03-02T01:00:00Z|2026-03-01T10:05:3");
  EXPECT_EQ(Sql("SELECT count(*) FROM messages WHERE json_extract(value_json, '$.content[0].text') LIKE "
                "'<system message> 🔔 定时提醒：%';"),
            "2");
}

}  // namespace
}  // namespace velmar
