// The reminder endpoints over a real loopback socket through the assembled API, with a real
// state.db behind them: the answers' forms, the refusals, the list's filters and order, the action
// rules, and an action whose write meets a delivery that came after its read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/api/reminders/routes.h"
#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/reminder_task_test_util.h"
#include "tests/support/response_recorder.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::api::reminders {
namespace {

using assembly::testing::Answer;
using namespace std::chrono_literals;

// Team C ("conv-c") with employee 0002 as participant "p2".
class ReminderEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because it provides store_, which the records below are written
    // to.
    EndpointTest::SetUp();
    domain::Conversation c = store::testing::MakeConversation("conv-c");
    c.Participants = {{.ID = "p2", .EmployeeID = "0002", .Name = "小王", .Role = "employee"}};
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
    ASSERT_TRUE(store_->CreateEmployee(
        ctx_, {.ID = "0002", .ConversationID = "conv-c", .Name = "小王", .Role = "employee", .Status = "active"}));
    // Employee 0003 belongs to no conversation, which gives the refusal tests a known employee who
    // still cannot be a target.
    ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = "0003", .Name = "待入职", .Role = "employee", .Status = "active"}));
  }

  // The reminder a request answers with the status want.
  base::Json Reminder(const std::string& target, const std::string& body, int want = 200) {
    const Answer answer = Call("POST", target, body);
    EXPECT_EQ(answer.status, want) << target << " " << body << ": " << answer.body;
    // An answer without a reminder becomes a null value, so a failed request shows up in the
    // status expectation above and Created can turn it into an empty ID.
    return answer.json.is_object() && answer.json.contains("reminder") ? answer.json["reminder"] : base::Json();
  }
  std::string Created(const std::string& fields) {
    // The given fields are pasted in after a comma, so they must be at least one JSON member,
    // written without braces.
    const base::Json r = Reminder("/api/reminders", R"({"message":"开会","targetEmployeeId":"0002",)" + fields + "}", 201);
    return r.is_object() ? r["id"].get<std::string>() : "";
  }
  // Keeps the IDs in the order of the answer, so comparing the result checks the sorting as well
  // as the filter.
  std::vector<std::string> Listed(const std::string& query) {
    const Answer list = Get("/api/reminders" + query);
    EXPECT_EQ(list.status, 200) << list.body;
    std::vector<std::string> ids;
    for (const base::Json& r : list.json["reminders"]) ids.push_back(r["id"].get<std::string>());
    return ids;
  }
  // Writes straight to the store, past the endpoints' status rules, to reach states that the API
  // would refuse or that would take time to come about.
  void SetStored(const std::string& id, const std::function<void(domain::ReminderTask&)>& change) {
    domain::ReminderTask task = store_->GetReminderTask(ctx_, id).value();
    change(task);
    ASSERT_TRUE(store_->UpdateReminderTask(ctx_, task));
  }
  // The expected list in the test below is not alphabetical, so comparing it pins the order of the
  // keys as well as their presence.
  static std::vector<std::string> Keys(const base::Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  base::Context ctx_ = base::Context::Background();
};

TEST_F(ReminderEndpointsTest, ACreatedReminderIsActiveForItsEmployee) {
  const base::Json cron = Reminder("/api/reminders",
                                   R"({"message":" 开会 ","targetEmployeeId":"0002","scheduleType":"cron",)"
                                   R"("cronExpression":" 0 0 9 * * * ","timeZone":"UTC"})",
                                   201);
  ASSERT_TRUE(cron.is_object());
  // Fields without a value are left out altogether: this cron reminder has neither intervalSeconds
  // nor repeatCount.
  EXPECT_EQ(Keys(cron), (std::vector<std::string>{"id", "conversationId", "targetAgentId", "targetEmployeeId", "message",
                                                  "scheduleType", "nextRemindAt", "cronExpression", "timeZone",
                                                  "status", "triggerCount", "createdAt", "updatedAt"}));
  EXPECT_TRUE(cron["id"].get<std::string>().starts_with("remtask-"));
  EXPECT_EQ(cron["conversationId"], "conv-c");
  EXPECT_EQ(cron["targetAgentId"], "p2");
  EXPECT_EQ(cron["message"], "开会");
  EXPECT_EQ(cron["cronExpression"], "0 0 9 * * *");
  EXPECT_EQ(cron["status"], "active");
  EXPECT_EQ(cron["triggerCount"], 0);
  // The expression has six fields with seconds first, so "0 0 9 * * *" means 09:00:00. The date
  // depends on when the test runs, so only the end of the time is compared.
  EXPECT_TRUE(cron["nextRemindAt"].get<std::string>().ends_with("T09:00:00Z")) << cron.dump();

  const base::Json local = Reminder("/api/reminders",
                                    R"({"message":"x","targetEmployeeId":"0002","scheduleType":"cron",)"
                                    R"("cronExpression":"@hourly","repeatCount":0})",
                                    201);
  // A cron reminder sent without a time zone is given "Local", and a repeatCount of 0 is left out
  // of the answer.
  EXPECT_EQ(local["timeZone"], "Local");
  EXPECT_FALSE(local.contains("repeatCount"));
  const base::Json interval = Reminder(
      "/api/reminders", R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":60,"repeatCount":2})",
      201);
  EXPECT_EQ(interval["intervalSeconds"], 60);
  EXPECT_EQ(interval["repeatCount"], 2);
  EXPECT_FALSE(interval.contains("timeZone"));
  // The difference is exactly 60 s, not roughly, because the creation time and the next time both
  // come from the one clock reading the handler passes on.
  EXPECT_EQ(base::Time::ParseRFC3339(interval["nextRemindAt"].get<std::string>())
                ->Sub(*base::Time::ParseRFC3339(interval["createdAt"].get<std::string>())),
            60s);
}

TEST_F(ReminderEndpointsTest, RefusedBodiesStoreNothing) {
  // The first four bodies fail while being read, by a wrong value type, an array in place of an
  // object, or no body, and share the form's one message. The others decode and are refused by the
  // target, schedule, repeat or message rules, each with a text of its own.
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":"60"})",
       "提醒任务内容格式不正确"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":1.5})",
       "提醒任务内容格式不正确"},
      {R"(["x"])", "提醒任务内容格式不正确"},
      {"", "提醒任务内容格式不正确"},
      {R"({"message":"x","scheduleType":"interval","intervalSeconds":60})", "请选择提醒成员"},
      {R"({"message":"x","targetEmployeeId":"9999","scheduleType":"interval","intervalSeconds":60})",
       "找不到目标员工 9999"},
      {R"({"message":"x","targetEmployeeId":"0003","scheduleType":"interval","intervalSeconds":60})",
       "目标员工 0003 尚未加入团队会话"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":" interval","intervalSeconds":60})",
       "schedule_type 只能是 interval 或 cron"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval"})",
       "interval 调度必须提供大于 0 的 interval_seconds"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"cron","cronExpression":"@daily","intervalSeconds":5})",
       "cron 调度不能提供 interval_seconds"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":60,"repeatCount":-1})",
       "重复次数不能小于 0"},
      {R"({"message":" ","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":60})", "提醒内容不能为空"},
  };
  for (const auto& c : cases) {
    const Answer answer = Call("POST", "/api/reminders", c.body);
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_EQ(answer.Error(), c.error) << c.body;
  }
  // A wrong content type is the one read failure that keeps its own error, hence 415 and not the
  // 400 of the cases above.
  const Answer form = Call("POST", "/api/reminders", "message=x", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(form.status, 415) << form.body;
  // Archived reminders are included so that the default filter cannot hide a row stored by
  // mistake.
  EXPECT_TRUE(store_->ListReminderTasks(ctx_, {.IncludeArchived = true}).value().empty());
}

TEST_F(ReminderEndpointsTest, AFailingStoreIsAnsweredAsARefusal) {
  const std::string id = Created(R"("scheduleType":"interval","intervalSeconds":60)");
  // The reminder is created first because the cancel case needs its ID. Dropping just this table
  // leaves the employee lookup working, so the POST case fails at the write of the reminder and
  // not at its target.
  testsupport::RunSqliteCli(state_.File("state.db"), "DROP TABLE reminder_tasks;");
  const struct {
    std::string method;
    std::string target;
    std::string body;
  } cases[] = {
      {"GET", "/api/reminders", ""},
      {"POST", "/api/reminders",
       R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":60})"},
      {"POST", "/api/reminders/" + id + "/cancel", ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 400) << c.method << " " << c.target << ": " << answer.body;
    // The failure is answered with 400 but still names the table, since refusal changes the kind
    // and not the text.
    EXPECT_NE(answer.Error().find("reminder_tasks"), std::string::npos)
        << "the store's own text: " << answer.body;
  }
}

TEST_F(ReminderEndpointsTest, TheListFiltersAndOrdersByNextTime) {
  // Created with 120, 60, 30 and 90 seconds, so the order by next time (30, 60, 90, 120) differs
  // from the order of creation and cannot come out right by chance.
  const std::string later = Created(R"("scheduleType":"interval","intervalSeconds":120)");
  const std::string sooner = Created(R"("scheduleType":"interval","intervalSeconds":60)");
  const std::string archived = Created(R"("scheduleType":"interval","intervalSeconds":30)");
  const std::string paused = Created(R"("scheduleType":"interval","intervalSeconds":90)");
  // Set in the store because the archive action accepts only completed or cancelled reminders, and
  // this one is active.
  SetStored(archived, [](domain::ReminderTask& t) { t.Status = "archived"; });
  SetStored(paused, [](domain::ReminderTask& t) { t.Status = "paused"; t.TargetAgentID = "p9"; });
  // Only the exact text "true" includes archived reminders; "True" and "1" do not. Asking for the
  // status "archived" does not lift that rule, so without includeArchived it finds nothing.
  const struct {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"", {sooner, paused, later}},
      {"?includeArchived=true", {archived, sooner, paused, later}},
      {"?includeArchived=True", {sooner, paused, later}},
      {"?includeArchived=1", {sooner, paused, later}},
      {"?status=archived", {}},
      {"?status=archived&includeArchived=true", {archived}},
      {"?status=%20paused%20", {paused}},
      {"?targetAgentId=p9", {paused}},
      {"?conversationId=conv-c&targetEmployeeId=0002", {sooner, paused, later}},
      {"?conversationId=conv-x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Listed(c.query), c.want) << c.query;
  // An empty result is an empty array, neither null nor a missing key.
  EXPECT_EQ(Get("/api/reminders?status=archived").json, base::Json::parse(R"({"reminders":[]})"));
}

TEST_F(ReminderEndpointsTest, ActionsFollowTheStatusRules) {
  const std::string id = Created(R"("scheduleType":"interval","intervalSeconds":60,"repeatCount":3)");
  const std::string path = "/api/reminders/" + id;
  // All of these run against a reminder that is still active, which is why resume is refused. The
  // unknown action is reported as such, while a known action on an unknown ID is reported as a
  // missing reminder.
  const struct {
    std::string target;
    int status;
    std::string error;
  } refusals[] = {
      {path + "/stop", 404, "提醒任务操作不存在"},
      {path, 400, "缺少提醒任务 ID 或操作"},
      {"/api/reminders/a/b/c", 400, "缺少提醒任务 ID 或操作"},
      {"/api/reminders/", 400, "缺少提醒任务 ID 或操作"},
      {"/api/reminders/remtask-000000000000000000000000/cancel", 404, "提醒任务不存在"},
      {path + "/resume", 400, "只有已暂停的提醒任务可以恢复"},
  };
  for (const auto& r : refusals) {
    const Answer answer = Call("POST", r.target);
    EXPECT_EQ(answer.status, r.status) << r.target;
    EXPECT_EQ(answer.Error(), r.error) << r.target;
  }

  EXPECT_EQ(Reminder(path + "/pause", "")["status"], "paused");
  EXPECT_EQ(Call("POST", path + "/archive").Error(), "只能关闭已完成或已取消的提醒任务");
  // Paused past its time: resuming puts it on its grid after now.
  const base::Time due = base::Time::Now().UTC().Add(-150s);
  SetStored(id, [&](domain::ReminderTask& t) { t.NextRemindAt = due; });
  const base::Json resumed = Reminder(path + "/resume", "");
  EXPECT_EQ(resumed["status"], "active");
  const base::Time next = *base::Time::ParseRFC3339(resumed["nextRemindAt"].get<std::string>());
  EXPECT_TRUE(next.After(*base::Time::ParseRFC3339(resumed["updatedAt"].get<std::string>())));
  EXPECT_EQ(next.Sub(due) % 60s, 0ns);

  // Three deliveries equal the repeatCount of 3 given at creation, so nothing is left to resume
  // for.
  SetStored(id, [](domain::ReminderTask& t) {
    t.Status = "paused";
    t.TriggerCount = 3;
  });
  EXPECT_EQ(Call("POST", path + "/resume").Error(), "提醒任务已经达到重复次数，不能恢复");
  // The count goes back to 0 so that the repeat rule passes and the unknown schedule type is what
  // gets refused.
  SetStored(id, [&](domain::ReminderTask& t) {
    t.TriggerCount = 0;
    t.NextRemindAt = due;
    t.ScheduleType = "weekly";
  });
  EXPECT_EQ(Call("POST", path + "/resume").Error(), "提醒任务调度配置无效，无法恢复");
  EXPECT_EQ(store_->GetReminderTask(ctx_, id)->Status, "paused") << "refusals write nothing";

  // The stored schedule type is still "weekly" here: cancelling and archiving do not depend on a
  // valid schedule, as resuming does.
  EXPECT_EQ(Reminder(path + "/cancel", "")["status"], "cancelled");
  EXPECT_EQ(Reminder(path + "/archive", "")["status"], "archived");
  EXPECT_TRUE(Listed("").empty());
  // Cancelling is accepted for an archived reminder too and takes it out of the archive.
  EXPECT_EQ(Reminder(path + "/cancel", "")["status"], "cancelled");
  EXPECT_EQ(Listed(""), std::vector<std::string>{id}) << "back in the default list";
}

// The scanner delivers between the endpoint's read and its write: the pause stays, and so do the
// delivery's count and times.
TEST_F(ReminderEndpointsTest, APauseKeepsADeliveryThatCameAfterItsRead) {
  const std::string id = Created(R"("scheduleType":"interval","intervalSeconds":60)");
  auto reminders = std::make_shared<store::testing::ReminderStoreWithInterloper>(store_);
  // The routes are built directly, not reached through the running server, so that they can be
  // given the store whose reads trigger the delivery.
  ReminderRoutes routes({.Reminders = reminders, .Employees = store_, .Conversations = store_});
  const base::Time delivered_at = base::Time::Now().UTC();
  // Plays the delivery through store_ itself, so its own read and write do not pass through the
  // wrapper that runs this hook.
  reminders->after_next_read = [&] {
    domain::ReminderTask task = store_->GetReminderTask(ctx_, id).value();
    const base::Time read_stamp = task.UpdatedAt;
    task.TriggerCount = 1;
    task.LastTriggeredAt = delivered_at;
    task.NextRemindAt = task.NextRemindAt.Add(60s);
    // Moving the stamp on by 1 ms makes it differ from the one the pause has read, however quickly
    // the test runs.
    task.UpdatedAt = read_stamp.Add(1ms);
    ASSERT_TRUE(store_->UpdateReminderTaskIfUnchanged(ctx_, task, read_stamp));
  };
  auto request = httpserver::Request::New("POST", "/api/reminders/" + id + "/pause");
  ASSERT_TRUE(request);
  testsupport::ResponseRecorder w;
  for (Route& route : routes.Routes()) {
    if (route.Pattern == "POST /api/reminders/") route.Handle(*request, w);
  }
  ASSERT_EQ(w.Code(), 200) << w.Body();
  const domain::ReminderTask stored = store_->GetReminderTask(ctx_, id).value();
  EXPECT_EQ(stored.Status, "paused");
  // A count of 0 here would mean that the pause had written back the copy it read before the
  // delivery.
  EXPECT_EQ(stored.TriggerCount, 1);
  EXPECT_EQ(stored.LastTriggeredAt, delivered_at);
  // The answer has to show the record as stored, with the delivery in it, not the handler's
  // earlier copy.
  EXPECT_EQ(base::ParseJson(w.Body()).value()["reminder"]["triggerCount"], 1);
}

}  // namespace
}  // namespace velmar::api::reminders
