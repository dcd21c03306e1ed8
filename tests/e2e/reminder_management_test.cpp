// Managing reminders on the running velmar program (TZ=Asia/Shanghai): the chairman's endpoints as
// the web interface calls them, and the six reminder tools called by the agents' model (the
// scriptable server) within each caller's scope, with state.db read back by the sqlite3 program.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/openai_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// Team C ("conv-c"): leader 0001 ("pl"), employees 0002 ("p2", 小王) and 0003 ("p3"); team D
// ("conv-d"): employee 0004 ("p4"); the executive assistant 0009 ("pa") in the office.
class ReminderManagementProgram : public testing::ModelProgram {
 protected:
  // The teams and employees are seeded here, before a test calls StartServing, so the program
  // meets them as existing state at start-up.
  void SetUp() override {
    StartModel();
    std::filesystem::create_directories(home_.path() / "workspace");
    Seed([this](store::SQLiteStore& s) {
      // One row serves twice: as a participant of its conversation and as an employee record. The
      // participant ID is what a reminder stores as its target agent, the employee ID is what
      // callers name as the target.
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
      // Once a write fails, ok stays false and the && skips the remaining writes; the lambda hands
      // that result back to Seed.
      bool ok = true;
      int number = 1;
      for (const char* id : {"conv-c", "conv-d", "conv-office"}) {
        domain::Conversation c = store::testing::MakeConversation(id);
        // Numbers follow the loop order: conv-c gets T0001, conv-d T0002, conv-office T0003.
        c.TeamID = "T000" + std::to_string(number++);
        c.WorkspacePath = home_.File("workspace");
        for (const Member& m : staff) {
          // Both sides are C strings, so one is wrapped in a string_view to compare the text; a
          // plain == would compare addresses.
          if (std::string_view(m.conversation) == id) {
            c.Participants.push_back(
                {.ID = m.participant, .EmployeeID = m.employee, .Type = "004", .Name = m.name, .Role = m.role});
          }
        }
        ok = ok && s.CreateConversation({}, c);
      }
      // Employees come in a second pass, when every conversation that a ConversationID names has
      // been written.
      for (const Member& m : staff) {
        domain::Employee e{
            .ID = m.employee, .ConversationID = m.conversation, .Name = m.name, .Role = m.role, .Status = "active"};
        // The toolbox names only read, yet AgentsRemindWithinTheirScope expects all six reminder
        // tools among those offered, so they do not depend on being listed here.
        e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是同事。", .Toolbox = {.Tools = {"read"}}};
        ok = ok && s.CreateEmployee({}, e);
      }
      return ok;
    });
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  struct Answer {
    int status = 0;
    base::Json json;
    // The object check comes first because value() throws on other JSON kinds. A reply without an
    // error, or without a JSON object, gives the empty string.
    std::string Error() const { return json.is_object() ? json.value("error", "") : ""; }
  };
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    const testsupport::HttpResponse resp = testing::Call(Addr(), method, target, body);
    // A body that does not parse becomes a null Json, so a caller can still check the status.
    return {resp.status, base::ParseJson(resp.body).value_or(base::Json())};
  }
  // Posts and unwraps the answer's "reminder" object, or gives an empty object if there is none.
  // Creations pass 201 as want, the actions keep 200; another status is recorded as a failure
  // without ending the test.
  base::Json Reminder(const std::string& target, const std::string& body, int want = 200) {
    const Answer answer = Call("POST", target, body);
    EXPECT_EQ(answer.status, want) << target << " " << body << ": " << answer.json.dump();
    return answer.json.is_object() && answer.json.contains("reminder") ? answer.json["reminder"]
                                                                       : base::Json::object();
  }
  // The query is appended as it stands, so it must bring its own "?". The IDs keep the order of
  // the server's list.
  std::vector<std::string> Listed(const std::string& query) {
    const Answer list = Call("GET", "/api/reminders" + query);
    EXPECT_EQ(list.status, 200) << query;
    std::vector<std::string> ids;
    for (const base::Json& r : list.json["reminders"]) ids.push_back(r["id"].get<std::string>());
    return ids;
  }
  std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env = Offline();
    // A fixed zone keeps the expected times independent of the machine's own; the cron check below
    // counts on Shanghai being eight hours ahead of UTC.
    env["TZ"] = "Asia/Shanghai";
    return env;
  }
  // Times are compared as instants, not as text: RFC 3339 fractions vary in length, so the order
  // of strings need not be the order of times.
  static base::Time At(const base::Json& text) { return base::Time::ParseRFC3339(text.get<std::string>()).value(); }

  // Posts the chairman's message to the agent and waits for its run to end.
  void RunOf(std::string_view conversation, std::string_view agent) {
    // The body is joined as text without escaping, so agent must be a plain ID. It is the
    // participant ID, such as "p2", not the employee ID.
    const Answer sent = Call("POST", "/api/conversations/" + std::string(conversation) + "/messages",
                             R"({"agent_id":")" + std::string(agent) + R"(","content":"处理提醒"})");
    ASSERT_EQ(sent.status, 200) << sent.json.dump();
    const std::string run = sent.json["run"].value("id", "");
    // Waiting on the run's own row matters to the callers: once it is completed, its tool calls
    // are done, and Results and the SQL checks can read what they left.
    EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
  }
  // Scripts one model answer per call, then a closing text.
  void Script(const std::vector<std::pair<std::string, std::string>>& calls) {
    // Each call gets an answer of its own, so the calls run one after another and a later one sees
    // what an earlier one changed. The IDs start again at call_0 with every script. The answers
    // must be queued before RunOf triggers the run that consumes them.
    for (size_t i = 0; i < calls.size(); ++i) {
      model_->Enqueue(OpenAIScript()
                          .ToolCall(0, "call_" + std::to_string(i), calls[i].first, calls[i].second)
                          .Finish("tool_calls")
                          .Done());
    }
    // An answer without a tool call ends the run; n calls therefore take n + 1 model requests.
    model_->Enqueue(OpenAIScript::TextAnswer("好了"));
  }
  // The tool results of the last run, whose model requests begin at first, in call order.
  std::vector<std::string> Results(size_t first, size_t count) {
    const auto requests = model_->Requests();
    std::vector<std::string> results;
    for (size_t i = 0; i < count; ++i) {
      // The result of call i travels in the request after the one that was answered with it. With
      // first = 0 and 14 calls, the last result is in request 14, the fifteenth.
      if (first + i + 1 >= requests.size()) {
        // A placeholder keeps the vector at count entries, so the callers' fixed indices stay
        // valid and line up with their calls when a run ended early.
        results.push_back("<no request>");
        continue;
      }
      const base::Json body = requests[first + i + 1].JsonBody();
      std::string found = "<no result>";
      // The search goes on after a match: call IDs repeat between scripts, so if the messages also
      // carry an earlier run's results, the last match is the current one.
      for (const auto& message : body["messages"]) {
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == "call_" + std::to_string(i)) {
          found = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
        }
      }
      results.push_back(found);
    }
    return results;
  }
};

// The steps build on each other: the cron, endless, quick and spent reminders created along the
// way are the four that the final list must hold. The program runs twice, because one stored row
// is edited in between.
TEST_F(ReminderManagementProgram, TheChairmanManagesRemindersOverHTTP) {
  model_->Enqueue(OpenAIScript::TextAnswer("收到"));  // should the short reminder fire before its pause
  auto [child, health] = StartServing(Env());
  ASSERT_TRUE(health.has_value()) << child.Output();

  const base::Json cron = Reminder("/api/reminders",
                                   R"({"message":"开会","targetEmployeeId":"0002","scheduleType":"cron",)"
                                   R"("cronExpression":"0 0 9 * * *"})",
                                   201);
  // The request named no zone; the answer shows the value filled in for it.
  EXPECT_EQ(cron["timeZone"], "Local");
  EXPECT_EQ(cron["status"], "active");
  EXPECT_EQ(cron["triggerCount"], 0);
  EXPECT_EQ(cron["conversationId"], "conv-c");
  EXPECT_EQ(cron["targetAgentId"], "p2");
  // Unset optional fields are left out of the JSON, unlike triggerCount, which is present as 0.
  for (const char* absent : {"intervalSeconds", "repeatCount", "lastTriggeredAt"}) {
    EXPECT_FALSE(cron.contains(absent)) << absent << ": " << cron.dump();
  }
  // 09:00 in Shanghai is 01:00 UTC, within the coming day.
  const base::Time next = At(cron["nextRemindAt"]);
  EXPECT_TRUE(cron["nextRemindAt"].get<std::string>().ends_with("T01:00:00Z")) << cron.dump();
  EXPECT_TRUE(next.After(At(cron["createdAt"])));
  // Equality is allowed because a reminder created exactly at 09:00 is next due a full day later.
  // One created at 10:00 is due in 23 hours.
  EXPECT_LE(next.Sub(At(cron["createdAt"])), 24h);

  // Number types are strict over HTTP: "60" as a string and 1.5 both make the whole body
  // malformed. The agents' tool is more lenient with strings, as the other test shows. The third
  // body is well formed and fails on its missing target.
  const struct {
    std::string body;
    std::string error;
  } refusals[] = {
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":"60"})",
       "提醒任务内容格式不正确"},
      {R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":1.5})",
       "提醒任务内容格式不正确"},
      {R"({"message":"x","scheduleType":"interval","intervalSeconds":60})", "请选择提醒成员"},
  };
  for (const auto& r : refusals) {
    const Answer answer = Call("POST", "/api/reminders", r.body);
    EXPECT_EQ(answer.status, 400) << r.body;
    EXPECT_EQ(answer.Error(), r.error) << r.body;
  }
  const base::Json endless = Reminder(
      "/api/reminders",
      R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":86400,"repeatCount":0})",
      201);
  // Over HTTP a repeatCount of 0 means without end and is stored as absent; the register_reminder
  // tool refuses the same value.
  EXPECT_FALSE(endless.contains("repeatCount")) << endless.dump();
  // The cron and the endless reminder; the three refused bodies left no row.
  EXPECT_EQ(Sql("SELECT count(*) FROM reminder_tasks;"), "2");

  // Paths and actions.
  const std::string id = cron["id"].get<std::string>();
  // The first target holds an existing ID, so its 404 concerns the action; the cancel of an
  // unknown ID has the same status but another text. A wrong number of path segments gives 400.
  // The cron reminder is active, hence the refused resume.
  const struct {
    std::string target;
    int status;
    std::string error;
  } paths[] = {
      {"/api/reminders/" + id + "/stop", 404, "提醒任务操作不存在"},
      {"/api/reminders/" + id, 400, "缺少提醒任务 ID 或操作"},
      {"/api/reminders/a/b/c", 400, "缺少提醒任务 ID 或操作"},
      {"/api/reminders/remtask-000000000000000000000000/cancel", 404, "提醒任务不存在"},
      {"/api/reminders/" + id + "/resume", 400, "只有已暂停的提醒任务可以恢复"},
  };
  for (const auto& p : paths) {
    const Answer answer = Call("POST", p.target);
    EXPECT_EQ(answer.status, p.status) << p.target;
    EXPECT_EQ(answer.Error(), p.error) << p.target;
  }

  // A short interval paused, resumed once its time has passed: the next time after now on its grid.
  const base::Json quick = Reminder(
      "/api/reminders", R"({"message":"喝水","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":2})",
      201);
  const std::string quick_path = "/api/reminders/" + quick["id"].get<std::string>();
  const base::Json paused = Reminder(quick_path + "/pause", "");
  EXPECT_EQ(paused["status"], "paused");
  // Read from the paused reminder, not from the creation's answer, because a two-second interval
  // may have fired before the pause and moved on. The loop below waits until this time is strictly
  // past, so that resume has to compute a new one.
  const base::Time due = At(paused["nextRemindAt"]);
  while (!base::Time::Now().After(due)) std::this_thread::sleep_for(20ms);
  const base::Json resumed = Reminder(quick_path + "/resume", "");
  EXPECT_EQ(resumed["status"], "active");
  const base::Time moved = At(resumed["nextRemindAt"]);
  EXPECT_TRUE(moved.After(At(resumed["updatedAt"]))) << resumed.dump();
  // The grid is counted from the first due time. If that was second 2 and the resume comes at 3.5,
  // the next time is 4 and the remainder 0; counting from the resume would give 5.5 and a
  // remainder of 1.5 s.
  EXPECT_EQ(moved.Sub(At(quick["nextRemindAt"])) % 2s, 0ns) << resumed.dump();
  // Cancelling ends the two-second firing, and the archive step after the restart needs a
  // cancelled reminder.
  EXPECT_EQ(Reminder(quick_path + "/cancel", "")["status"], "cancelled");

  // Used up while paused; paused is not finished; an archived one cancelled comes back.
  const base::Json spent = Reminder(
      "/api/reminders",
      R"({"message":"x","targetEmployeeId":"0002","scheduleType":"interval","intervalSeconds":3600,"repeatCount":1})",
      201);
  const std::string spent_id = spent["id"].get<std::string>();
  // Paused while its count is still 0; the used-up state is written into the row below.
  Reminder("/api/reminders/" + spent_id + "/pause", "");
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
  // Reaching the limit by firing would take an hour, so the count is set to the repeatCount of 1
  // directly. The program is down meanwhile, and the next start reads the edited row.
  Sql("UPDATE reminder_tasks SET value_json = json_set(value_json, '$.triggerCount', 1) WHERE id = '" + spent_id + "';");
  auto [again, up] = StartServing(Env());
  ASSERT_TRUE(up.has_value()) << again.Output();
  Answer refused = Call("POST", "/api/reminders/" + spent_id + "/resume");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Error(), "提醒任务已经达到重复次数，不能恢复");
  refused = Call("POST", "/api/reminders/" + spent_id + "/archive");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Error(), "只能关闭已完成或已取消的提醒任务");

  const std::string quick_id = quick["id"].get<std::string>();
  // Allowed because quick was cancelled before the restart, which also shows that its status was
  // kept.
  EXPECT_EQ(Reminder(quick_path + "/archive", "")["status"], "archived");
  EXPECT_EQ(Call("GET", "/api/reminders?status=archived").json, base::Json::parse(R"({"reminders":[]})"));
  // Asking for the archived status is not enough without includeArchived, and that counts only as
  // the exact text "true": "True" and "1" leave the list empty.
  EXPECT_EQ(Listed("?status=archived&includeArchived=true"), std::vector<std::string>{quick_id});
  EXPECT_EQ(Listed("?status=archived&includeArchived=True"), std::vector<std::string>{});
  EXPECT_EQ(Listed("?status=archived&includeArchived=1"), std::vector<std::string>{});
  EXPECT_EQ(Reminder(quick_path + "/cancel", "")["status"], "cancelled");

  // The default list, soonest first.
  std::vector<std::pair<int64_t, std::string>> by_time;
  const Answer all = Call("GET", "/api/reminders");
  for (const base::Json& r : all.json["reminders"]) {
    // Pairs compare by time first and by ID second, so the sorted check also demands ID order
    // among reminders due at the same instant.
    by_time.emplace_back(At(r["nextRemindAt"]).UnixNano(), r["id"].get<std::string>());
  }
  EXPECT_EQ(by_time.size(), 4u);
  EXPECT_TRUE(std::is_sorted(by_time.begin(), by_time.end()));
  EXPECT_NE(std::find_if(by_time.begin(), by_time.end(), [&](const auto& p) { return p.second == quick_id; }),
            by_time.end())
      << "the cancelled one is listed again";

  again.Signal(SIGTERM);
  ASSERT_EQ(again.Wait(10s), 0) << again.Output();
}

TEST_F(ReminderManagementProgram, AgentsRemindWithinTheirScope) {
  auto [child, health] = StartServing(Env());
  ASSERT_TRUE(health.has_value()) << child.Output();

  // An employee: itself only, and the arguments as a model writes them.
  const std::string hourly = R"("schedule_type":"interval","interval_seconds":)";
  const std::vector<std::pair<std::string, std::string>> employee_calls = {
      {"register_reminder", R"({"message":"喝水",)" + hourly + R"(3600,"repeat_count":1})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(3600,"target_employee_id":"0003"})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(" 600 "})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(1.5})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"("abc"})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(null})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(9223372036854775808})"},
      {"register_reminder", R"({"message":"x","schedule_type":"cron","cron_expression":"0 0 9 * * *","interval_seconds":0})"},
      {"register_reminder", R"({"message":"x","schedule_type":"interval"})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(60,"repeat_count":0})"},
      {"register_reminder", R"({"message":"  ",)" + hourly + R"(60})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(5400,"repeat_count":1})"},
      {"register_reminder", R"({"message":"x",)" + hourly + R"(90,"repeat_count":1})"},
      {"list_reminders", R"({"target_employee_id":"0003"})"},
  };
  Script(employee_calls);
  RunOf("conv-c", "p2");
  // Nothing has asked the model before this run, so its requests begin at 0. The later runs note
  // their start first, since the model's request list keeps growing.
  const std::vector<std::string> got = Results(0, employee_calls.size());
  const std::string first_id = Sql(
      "SELECT id FROM reminder_tasks WHERE json_extract(value_json, '$.message') = '喝水';");
  const std::string first_next =
      Sql("SELECT json_extract(value_json, '$.nextRemindAt') FROM reminder_tasks WHERE id = '" + first_id + "';");
  const base::Time next = base::Time::ParseRFC3339(first_next).value();
  // The stored time may carry a fraction of a second while the tool's text shows whole seconds, so
  // the expected text is rebuilt from the seconds alone.
  const std::string whole_seconds = base::Time::FromUnix(next.Unix(), 0).FormatRFC3339Nano();
  EXPECT_EQ(got[0], "提醒任务已注册：ID " + first_id + "；类型：延迟触发（1 小时后，共 1 次）；状态：active；下次提醒：" +
                        whole_seconds + "；目标员工：小王(0002)。");
  // Twenty characters are a ten-character date, T, an eight-character time and Z, which leaves no
  // room for a fraction.
  EXPECT_TRUE(whole_seconds.ends_with("Z") && whole_seconds.size() == 20) << whole_seconds;
  EXPECT_EQ(Sql("SELECT conversation_id, target_agent_id, target_employee_id FROM reminder_tasks WHERE id = '" +
                first_id + "';"),
            "conv-c|p2|0002");
  EXPECT_EQ(got[1], "当前身份无权为该员工创建提醒");
  // The argument was the string " 600 ": a number written as text, with spaces around it, is
  // accepted.
  EXPECT_TRUE(got[2].starts_with("提醒任务已注册：")) << got[2];
  EXPECT_NE(got[2].find("固定间隔（每 10 分钟；无限重复）"), std::string::npos) << got[2];
  EXPECT_EQ(got[3], "interval_seconds 必须是整数");
  EXPECT_EQ(got[4], "interval_seconds 必须是整数");
  // An explicit null is refused as a non-integer; the missing argument of got[8] gets a message of
  // its own.
  EXPECT_EQ(got[5], "interval_seconds 必须是整数");
  // The argument is 2^63, one more than a signed 64-bit integer holds, so it is reported as out of
  // range instead of as no integer.
  EXPECT_EQ(got[6], "interval_seconds 超出整数范围");
  // For cron the argument's presence is refused, even with the value 0.
  EXPECT_EQ(got[7], "cron 调度不能提供 interval_seconds");
  EXPECT_EQ(got[8], "interval 调度必须提供 interval_seconds");
  EXPECT_EQ(got[9], "repeat_count 必须大于 0；不传表示无限重复");
  EXPECT_EQ(got[10], "参数 message 不能为空");
  // The text uses the largest unit that divides the interval evenly: 3600 s is 1 hour, 5400 s is
  // not a whole number of hours and reads as 90 minutes, and 90 s stays in seconds. With a repeat
  // count of 1 it reads as a delay, not as a fixed interval.
  EXPECT_NE(got[11].find("延迟触发（90 分钟后，共 1 次）"), std::string::npos) << got[11];
  EXPECT_NE(got[12].find("延迟触发（90 秒后，共 1 次）"), std::string::npos) << got[12];
  EXPECT_EQ(got[13], "当前身份无权查看该范围的提醒");
  // Calls 0, 2, 11 and 12 were accepted; the refused ones stored nothing.
  EXPECT_EQ(Sql("SELECT count(*) FROM reminder_tasks;"), "4");

  // The tools the employee was offered: all six, with their permission modes' schemas.
  const base::Json offered = model_->Requests().front().JsonBody()["tools"];
  std::vector<std::string> names;
  for (const auto& tool : offered) {
    const std::string name = tool["function"]["name"].get<std::string>();
    names.push_back(name);
    // The suffix covers five of the tools; list_reminders ends in a plural and has to be named.
    if (name.ends_with("_reminder") || name == "list_reminders") {
      EXPECT_EQ(tool["function"]["parameters"]["additionalProperties"], false) << name;
    }
  }
  for (const char* tool : {"register_reminder", "list_reminders", "cancel_reminder", "pause_reminder",
                           "resume_reminder", "archive_reminder"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), tool), names.end()) << tool;
  }

  // Team D's employee has none; the leader reminds its team, not team D; the assistant anyone.
  size_t first = model_->Requests().size();
  Script({{"list_reminders", "{}"}});
  RunOf("conv-d", "p4");
  EXPECT_EQ(Results(first, 1)[0], "当前没有提醒任务。");

  // Noted before the run, so that Results skips the requests of the earlier runs.
  first = model_->Requests().size();
  Script({{"register_reminder", R"({"message":"交日报",)" + hourly + R"(3600,"target_employee_id":"0002"})"},
          {"register_reminder", R"({"message":"x",)" + hourly + R"(3600,"target_employee_id":"0004"})"}});
  RunOf("conv-c", "pl");
  std::vector<std::string> leader = Results(first, 2);
  EXPECT_TRUE(leader[0].starts_with("提醒任务已注册：")) << leader[0];
  EXPECT_EQ(leader[1], "当前身份无权为该员工创建提醒");

  first = model_->Requests().size();
  // The target is given in camel case here and is accepted like target_employee_id.
  Script({{"register_reminder", R"({"message":"赵的",)" + hourly + R"(3600,"targetEmployeeId":"0004"})"}});
  RunOf("conv-office", "pa");
  EXPECT_TRUE(Results(first, 1)[0].ends_with("目标员工：小赵(0004)。")) << Results(first, 1)[0];
  const std::string zhao =
      Sql("SELECT id FROM reminder_tasks WHERE json_extract(value_json, '$.message') = '赵的';");
  // The reminder belongs to its target's conversation and agent, not to the office where the
  // assistant registered it.
  EXPECT_EQ(Sql("SELECT conversation_id, target_agent_id FROM reminder_tasks WHERE id = '" + zhao + "';"), "conv-d|p4");

  // The employee's list holds its own and its leader's; status changes by its own tools.
  const std::string by_leader =
      Sql("SELECT id FROM reminder_tasks WHERE json_extract(value_json, '$.message') = '交日报';");
  first = model_->Requests().size();
  // The order matters: resume meets an active reminder and is refused, pause changes it, and
  // archive then meets a paused one. The last call names a reminder of team D, outside this
  // employee's scope.
  Script({{"list_reminders", "{}"},
          {"resume_reminder", R"({"id":")" + first_id + R"("})"},
          {"pause_reminder", R"({"id":")" + first_id + R"("})"},
          {"archive_reminder", R"({"id":")" + first_id + R"("})"},
          {"cancel_reminder", R"({"id":")" + zhao + R"("})"}});
  RunOf("conv-c", "p2");
  const std::vector<std::string> own = Results(first, 5);
  EXPECT_NE(own[0].find("ID: " + by_leader), std::string::npos) << own[0];
  EXPECT_NE(own[0].find("ID: " + first_id), std::string::npos) << own[0];
  EXPECT_EQ(own[0].find("ID: " + zhao), std::string::npos) << own[0];
  // Four come from its own accepted calls and one from the leader.
  EXPECT_EQ(std::count(own[0].begin(), own[0].end(), '\n'), 5) << own[0];  // its five reminders
  EXPECT_EQ(own[1], "只有 paused 状态的提醒任务可以恢复，当前状态是 active");
  EXPECT_EQ(own[2], "已暂停提醒任务：" + first_id + "（当前状态：paused）");
  EXPECT_EQ(own[3], "只能关闭已完成或已取消的提醒任务；运行中或已暂停的提醒请先取消。");
  EXPECT_EQ(own[4], "找不到提醒任务或当前身份无权操作");

  // Another team's reminder and a missing one read alike for the leader.
  first = model_->Requests().size();
  // The first ID exists in team D and the second has no row. Equal answers keep the leader from
  // learning which IDs exist elsewhere.
  Script({{"cancel_reminder", R"({"id":")" + zhao + R"("})"},
          {"cancel_reminder", R"({"id":"remtask-000000000000000000000000"})"}});
  RunOf("conv-c", "pl");
  leader = Results(first, 2);
  EXPECT_EQ(leader[0], "找不到提醒任务或当前身份无权操作");
  EXPECT_EQ(leader[1], "找不到提醒任务或当前身份无权操作");
  // The refused cancels, the employee's and the leader's, left the reminder as it was.
  EXPECT_EQ(Sql("SELECT status FROM reminder_tasks WHERE id = '" + zhao + "';"), "active");
  EXPECT_EQ(Sql("SELECT status FROM reminder_tasks WHERE id = '" + first_id + "';"), "paused");

  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

}  // namespace
}  // namespace velmar
