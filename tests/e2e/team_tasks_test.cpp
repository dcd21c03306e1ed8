// The task board on the running velmar program, with the scriptable model server answering the
// runs that board messages start and sqlite3 reading state.db: a new task is handed to the idle
// leader, the live stream passes changes on, reviews and blocks reach the leader and the executive
// assistant once each, and a restart hands out the work that waited while the program was down
// without repeating a notice.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"

namespace velmar {
namespace {

using store::testing::At;
using testsupport::OpenAIScript;
using namespace std::chrono_literals;

// Null or a value of another type becomes empty text instead of an exception from get, so a wrong
// answer shows up as a failed comparison with the test's own message.
std::string Str(const base::Json& j) { return j.is_string() ? j.get<std::string>() : ""; }
// Gives 0 for anything that is not an integer, a number in quotes included, so a result of 0 does
// not prove that the member held a number.
int64_t Int(const base::Json& j) { return j.is_number_integer() ? j.get<int64_t>() : 0; }

// The keyed board notice's message ID, computed apart from the program.
std::string BoardNoticeID(const std::string& conversation, const std::string& agent, const std::string& key) {
  // The zero bytes keep the three parts apart: without them "ab" and "c" would hash like "a" and
  // "bc". They are built as one-character strings because appending the literal "\0" would add
  // nothing.
  const std::string input = conversation + std::string(1, '\0') + agent + std::string(1, '\0') + key;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The length is passed along because the input contains zero bytes, at which a C string would
  // end.
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  std::string id = "msg-board-";
  // Two hex digits and the terminating zero that snprintf writes.
  char hex[3];
  // Half of the 32-byte digest is used: 16 bytes give 32 digits, so an ID has 42 characters with
  // its prefix. The format keeps a leading zero, so byte 10 becomes "0a" and the length never
  // varies.
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    id += hex;
  }
  return id;
}

// Team T0002 ("conv-t": leader e-lead as p-lead, members e-dev and e-qa), team T0003 ("conv-u",
// leader e-lead3), team T0004 ("conv-v", nobody) and the company office ("conv-office", the executive
// assistant e-ea as p-ea).
class BoardProgram : public testing::ModelProgram {
 protected:
  // The program is not started here. Each test starts it on its own, so it can first queue model
  // answers, or stop the program and start it again on the same state.
  void SetUp() override {
    StartModel();
    // Runs that board messages start need an answer from the model. This one serves whenever a
    // test has queued nothing else.
    model_->SetFallback(OpenAIScript::TextAnswer("收到"));
    Seed([](store::SQLiteStore& s) {
      int n = 0;
      auto conversation = [&](std::string id, std::string kind, std::string team,
                              std::vector<std::pair<std::string, std::string>> people) {
        domain::Conversation c = store::testing::MakeConversation(std::move(id));
        c.Kind = std::move(kind);
        c.TeamID = std::move(team);
        // Removes whatever MakeConversation filled in, so the list holds just the people passed
        // in. For "conv-v" it stays empty, which gives a team that nobody can work for.
        c.Participants.clear();
        for (auto& [participant, employee] : people) {
          c.Participants.push_back(
              {.ID = participant, .EmployeeID = employee, .Type = "004", .Name = employee});
        }
        return s.CreateConversation({}, c);
      };
      // The participant and conversation IDs repeat what the conversation lists, so the two
      // records of a person have to agree: e-dev is p-dev of conv-t in both.
      auto employee = [&](std::string id, std::string participant, std::string conversation, std::string team,
                          std::string role) {
        // Braced initializers run from left to right, so ++n takes effect before UpdatedAt reads
        // n, and both times of an employee are equal. The times rise in the order of the calls
        // below: e-ea gets At(1) and e-lead3 gets At(5).
        domain::Employee e{.ID = std::move(id),
                           .ParticipantID = std::move(participant),
                           .ConversationID = std::move(conversation),
                           .TeamID = std::move(team),
                           .Name = "员工",
                           .Role = std::move(role),
                           .Status = "active",
                           .CreatedAt = At(++n),
                           .UpdatedAt = At(n)};
        e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是员工。"};
        return s.CreateEmployee({}, e);
      };
      // The conversations come before the employees that refer to them. The chain stops at the
      // first write that fails, and Seed receives false.
      return conversation("conv-office", "company", "T0001", {{"p-ea", "e-ea"}}) &&
             conversation("conv-t", "team", "T0002",
                          {{"p-lead", "e-lead"}, {"p-dev", "e-dev"}, {"p-qa", "e-qa"}}) &&
             conversation("conv-u", "team", "T0003", {{"p-lead3", "e-lead3"}}) &&
             conversation("conv-v", "team", "T0004", {}) &&
             employee("e-ea", "p-ea", "conv-office", "T0001", "executive_assistant") &&
             employee("e-lead", "p-lead", "conv-t", "T0002", "team_leader") &&
             employee("e-dev", "p-dev", "conv-t", "T0002", "employee") &&
             employee("e-qa", "p-qa", "conv-t", "T0002", "employee") &&
             employee("e-lead3", "p-lead3", "conv-u", "T0003", "team_leader");
    });
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  testsupport::HttpResponse Send(std::string_view method, const std::string& target,
                                 const std::string& body = "") {
    return testing::Call(Addr(), method, target, body);
  }
  // The task of a 2xx answer.
  base::Json Task(std::string_view method, const std::string& target, const std::string& body) {
    // A refusal is recorded as a failure but does not end the test, since a fatal assertion cannot
    // be used in a function that returns a value. The caller then goes on with a null task if the
    // body has none.
    testsupport::HttpResponse resp = Send(method, target, body);
    EXPECT_TRUE(resp.status == 200 || resp.status == 201) << target << " " << resp.status << " " << resp.body;
    return base::ParseJson(resp.body).value_or(base::Json())["task"];
  }
  base::Json Create(const std::string& body) {
    return Task("POST", "/api/conversations/conv-t/team-tasks", body);
  }
  base::Json Act(const std::string& id, const std::string& action, const std::string& body) {
    return Task("POST", "/api/conversations/conv-t/team-tasks/" + id + "/" + action, body);
  }

  // The texts of the board messages an agent was given, oldest first, one per line.
  std::string BoardTexts(const std::string& agent) {
    // A message and the turn it opened are linked by ID: the turn's is "turn-" and the message's.
    // The source kind filters out what reached the agent by other ways than the board. A text with
    // line breaks takes up several lines of the result.
    return Sql(
        "SELECT json_extract(m.value_json, '$.content[0].text') FROM messages m JOIN conversation_turns t "
        "ON t.id = 'turn-' || m.id WHERE m.agent_id = '" +
        agent + "' AND json_extract(t.value_json, '$.source.kind') = 'board' ORDER BY m.created_at, m.id;");
  }
  // Messages given to agents (their own replies left out).
  std::string Count(const std::string& where) {
    // The condition is pasted into the statement as it stands, so callers do their own quoting.
    // The result is sqlite3's text, which is why it is compared with "1" and not with a number.
    return Sql("SELECT count(*) FROM messages WHERE role = 'user' AND " + where + ";");
  }
  // The employee's plan on the task, every todo done: what a submission needs.
  void SeedDonePlan(const std::string& task_id, const std::string& employee_id) {
    // The plan goes straight into the database of the running program, in place of the agent that
    // would write it. The task, employee and revision stand both in the columns and in the JSON
    // and must agree. The updated_at column has nine decimals, unlike the times in the JSON.
    const std::string at = "2026-01-01T00:00:00Z";
    Sql("INSERT INTO team_task_agent_plans (task_id, employee_id, value_json, revision, updated_at) VALUES "
        "('" +
        task_id + "', '" + employee_id + "', '{\"taskId\":\"" + task_id + "\",\"employeeId\":\"" +
        employee_id +
        "\",\"revision\":1,\"todos\":[{\"id\":\"todo-1\",\"content\":\"做\",\"status\":\"completed\","
        "\"order\":0,\"createdAt\":\"" +
        at + "\",\"updatedAt\":\"" + at + "\"}],\"createdAt\":\"" + at + "\",\"updatedAt\":\"" + at +
        "\"}', 1, '2026-01-01T00:00:00.000000000Z');");
  }
  // Claims the task on the team's board for its assignee, then submits it with a finished plan.
  base::Json ClaimAndSubmit(const base::Json& task, const std::string& assignee) {
    // Each write must name the revision it builds on. The claim uses that of the task passed in,
    // the submission that of the claim's answer, so the caller has to pass the task as it was last
    // answered. An older copy is refused as a conflict.
    const std::string id = Str(task["id"]);
    base::Json t = Act(id, "claim", R"({"expectedRevision":)" + std::to_string(Int(task["revision"])) + "}");
    SeedDonePlan(id, assignee);
    return Act(id, "submit",
               R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) +
                   R"(,"resultSummary":"好了","verificationEvidence":["截图"]})");
  }
  // Expects the task as the submission answered it, because a later write would have raised the
  // revision.
  base::Json Accept(const base::Json& task) {
    return Act(Str(task["id"]), "accept",
               R"({"expectedRevision":)" + std::to_string(Int(task["revision"])) + "}");
  }
};

TEST_F(BoardProgram, ANewTaskGoesToTheIdleLeaderWithABoardTurn) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  // Sent without the Task helper because the exact status matters here: the helper would also take
  // a 200.
  testsupport::HttpResponse resp =
      Send("POST", "/api/conversations/conv-t/team-tasks", R"({"title":"T","acceptanceCriteria":"A"})");
  ASSERT_EQ(resp.status, 201) << resp.body;
  const base::Json task = base::ParseJson(resp.body).value()["task"];
  const std::string id = Str(task["id"]);
  // The request names no assignee, so the choice falls on the team's leader.
  EXPECT_EQ(task["assigneeEmployeeId"], "e-lead");
  EXPECT_EQ(task["dispatchStatus"], "started");
  // Creation gives revision 1, the assignment 2 and the mark that the work has started 3. A task
  // created with an assignee skips the middle write and ends at 2.
  EXPECT_EQ(task["revision"], 3);
  EXPECT_EQ(task["origin"], "team");
  EXPECT_EQ(task["progress"], base::Json::parse(R"({"completed":0,"total":0,"percent":0})"));
  EXPECT_FALSE(task.contains("plans"));

  // The text quotes revision 2, because it is composed after the assignment and before the start
  // is marked. The comparison covers all of the leader's board messages, so a second one would
  // fail it.
  const std::string text = "<system message> 看板任务已指派给你：[" + id +
                           "] T\n验收标准：A\nrevision=2。开始前请先调用看板工具读取完整任务卡。";
  EXPECT_EQ(BoardTexts("p-lead"), text);
  EXPECT_EQ(Sql("SELECT json_extract(t.value_json, '$.source.kind') || '|' || "
                "json_extract(t.value_json, '$.source.channel') FROM conversation_turns t JOIN messages m "
                "ON t.id = 'turn-' || m.id WHERE m.agent_id = 'p-lead';"),
            "board|board");
  // The turn's run answers through the model server.
  EXPECT_TRUE(model_->WaitForRequests(1)) << child.Output();
  // The revision has a column of its own, while the dispatch status is read from the JSON value.
  // Both must show what the HTTP answer reported.
  EXPECT_EQ(Sql("SELECT revision, json_extract(value_json, '$.dispatchStatus') FROM team_tasks WHERE id = '" +
                id + "';"),
            "3|started");
}

TEST_F(BoardProgram, TheLiveStreamPassesOnLaterChangesOnly) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // The task has an assignee, so it is already handed out, at revision 2, when the call returns.
  // The changes below start at revision 3.
  const base::Json task = Create(R"({"title":"T","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
  const std::string id = Str(task["id"]);

  // curl -N: a stream opened after the creation, and one that never reads.
  auto stream = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->SendRequest("GET", "/api/team-tasks/events"));
  auto head = stream->ReadHeader();
  ASSERT_TRUE(head) << head.error().Text();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Type"), "text/event-stream");
  EXPECT_EQ(head->Header("Cache-Control"), "no-cache");
  EXPECT_EQ(head->Header("Connection"), "keep-alive");
  // A line that begins with a colon is a comment in the event stream format. Reading it here makes
  // sure that the stream has answered before the first change is sent.
  auto first = stream->ReadChunk();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, ": connected\n\n");
  // Nothing is ever read from this connection. Its growing backlog must hold up neither the
  // changes nor the other stream.
  auto stalled = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(stalled && stalled->SendRequest("GET", "/api/team-tasks/events"));

  // Carried from answer to request: a change sent with an older revision would be refused as a
  // conflict.
  int64_t revision = Int(task["revision"]);
  for (int i = 0; i < 100; ++i) {  // more changes than a stream's queue holds
    const base::Json patched = Task("PATCH", "/api/conversations/conv-t/team-tasks/" + id,
                                    R"({"expectedRevision":)" + std::to_string(revision) + R"(,"detail":"d)" +
                                        std::to_string(i) + R"("})");
    revision = Int(patched["revision"]);
  }
  // Reading starts after all hundred changes have been answered, so even the first one has to have
  // been kept for this stream.
  const std::string text = testing::ReadUntil(*stream, "\"detail\":\"d0\"");
  ASSERT_NE(
      text.find("event: team_task.changed\ndata: {\"type\":\"team_task.changed\",\"task\":{\"id\":\"" + id),
      std::string::npos)
      << text;
  // The creation's own events went out before this stream subscribed.
  EXPECT_EQ(text.find("\"revision\":2,"), std::string::npos) << text;
  // Skips the six characters of "data: " and takes the rest of that line, which is the JSON of the
  // first event.
  const size_t data = text.find("data: ") + 6;
  const auto event = base::ParseJson(text.substr(data, text.find('\n', data) - data));
  ASSERT_TRUE(event) << text;
  EXPECT_EQ((*event)["conversationId"], "conv-t");
  EXPECT_EQ((*event)["teamId"], "T0002");
  EXPECT_EQ((*event)["task"]["detail"], "d0");
  EXPECT_TRUE(Str((*event)["createdAt"]).ends_with("Z")) << text;
  // The last change arrives as well. ReadUntil hands back what it has read even if the text never
  // came, so the result is searched once more.
  EXPECT_NE(testing::ReadUntil(*stream, "\"detail\":\"d99\"").find("\"detail\":\"d99\""), std::string::npos);
}

// The leader's model creates a task through its board tool: the task is on the team's board and the
// live stream, its tool result is in state.db, and the developer is handed the work.
TEST_F(BoardProgram, ALeadersModelCreatesATaskWithItsBoardTool) {
  // Queued before the program starts, so the leader's first model request gets the tool call.
  // Requests after that, such as the one that carries the tool's result, get the fallback text.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_create", "team_task_manage_create",
                                R"({"title":"接口文档","acceptance_criteria":"有示例","assignee_employee_id":"e-dev"})")
                      .Finish("tool_calls")
                      .Done());
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // The stream is opened before the leader gets the message, so the event for the new task cannot
  // slip by.
  auto stream = testsupport::RawHttpConn::Dial(Addr());
  ASSERT_TRUE(stream && stream->SendRequest("GET", "/api/team-tasks/events"));
  ASSERT_TRUE(stream->ReadHeader());

  testsupport::HttpResponse sent =
      Send("POST", "/api/conversations/conv-t/messages", R"({"agent_id":"p-lead","content":"拆一下任务"})");
  ASSERT_TRUE(sent.status == 200 || sent.status == 201 || sent.status == 202) << sent.status << " " << sent.body;

  const std::string events = testing::ReadUntil(*stream, "\"title\":\"接口文档\"");
  ASSERT_NE(events.find("event: team_task.changed\n"), std::string::npos) << events;
  ASSERT_NE(events.find("\"title\":\"接口文档\""), std::string::npos) << events << child.Output();

  // The tool result is found by the call ID that the queued answer gave.
  const std::string result_sql =
      "SELECT json_extract(value_json, '$.toolResult.content') FROM messages WHERE role = 'tool' AND "
      "json_extract(value_json, '$.toolResult.toolCallId') = 'call_create';";
  std::string result;
  // At most 1500 pauses of 20 ms, so about 30 seconds plus the time of the queries. The loop ends
  // at the first result that is not empty.
  for (int i = 0; i < 1500 && result.empty(); ++i) {
    result = Sql(result_sql);
    if (result.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(result.starts_with("任务已创建并派发：接口文档（ID: task")) << result << child.Output();
  EXPECT_TRUE(result.ends_with(", revision: 2）")) << result;
  // Takes what stands between "ID: " and the first comma, so "ID: task-x, revision: 2" gives
  // "task-x". The title in front of it must not contain an ASCII comma.
  const std::string id = result.substr(result.find("ID: ") + 4, result.find(',') - result.find("ID: ") - 4);

  testsupport::HttpResponse listed = Send("GET", "/api/conversations/conv-t/team-tasks");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const base::Json tasks = base::ParseJson(listed.body).value_or(base::Json())["tasks"];
  ASSERT_EQ(tasks.size(), 1u) << listed.body;
  EXPECT_EQ(tasks[0]["id"], id);
  // The creator is the employee whose run called the tool, not the chairman who sent the message.
  EXPECT_EQ(tasks[0]["createdByEmployeeId"], "e-lead");
  EXPECT_EQ(tasks[0]["assigneeEmployeeId"], "e-dev");
  EXPECT_EQ(tasks[0]["dispatchStatus"], "started");
  // The message to the developer is waited for, since nothing above shows that it is already
  // stored when the tool result is.
  EXPECT_EQ(WaitSql("SELECT count(*) FROM messages m JOIN conversation_turns t ON t.id = 'turn-' || m.id "
                    "WHERE m.agent_id = 'p-dev' AND json_extract(t.value_json, '$.source.kind') = 'board';",
                    "1"),
            "1");
}

TEST_F(BoardProgram, ErrorsAndWhoMayAccept) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Created with an assignee, so it stands at revision 2. The cases below count on that number.
  const base::Json team_task =
      Create(R"({"title":"T","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
  const std::string id = Str(team_task["id"]);
  const base::Json other =
      Task("POST", "/api/conversations/conv-u/team-tasks", R"({"title":"U","acceptanceCriteria":"A"})");
  const base::Json chairman_task =
      Task("POST", "/api/company/team-tasks", R"({"teamId":"T0002","title":"C","acceptanceCriteria":"A"})");
  EXPECT_EQ(chairman_task["origin"], "chairman");

  struct Case {
    std::string method, target, body;
    int status;
    std::string error;
  };
  const std::string task_route = "/api/conversations/conv-t/team-tasks/" + id;
  // The first case names revision 1 of a task that stands at 2. The last one names the right
  // revision, so that it is the action that gets refused. None of these requests may change the
  // task, because the steps after the loop go on from the revision it had at creation.
  const Case cases[] = {
      {"PATCH", task_route, R"({"expectedRevision":1,"title":"X"})", 409,
       "任务已被其他成员更新，请刷新后重试"},
      {"GET", "/api/conversations/conv-t/team-tasks/" + Str(other["id"]), "", 403, "不能访问其他团队的任务"},
      {"GET", "/api/conversations/conv-t/team-tasks/task-none", "", 404, "not found"},
      {"GET", "/api/conversations/conv-none/team-tasks", "", 404, "not found"},
      {"GET", "/api/conversations/conv-office/team-tasks", "", 400, "当前会话不是团队工作会话"},
      {"POST", "/api/conversations/conv-office/team-tasks", R"({"title":"T","acceptanceCriteria":"A"})", 400,
       "当前会话不是团队工作会话"},
      {"POST", "/api/conversations/conv-t/team-tasks", "", 400, "请检查任务内容"},
      {"POST", task_route + "/claim", "", 400, "请检查任务操作内容"},
      {"PATCH", task_route, R"({"expectedRevision":"3"})", 400, "请检查任务内容"},
      {"PATCH", task_route, R"({"expectedRevision":2,"dueAt":"2025-01-01"})", 400, "请检查任务内容"},
      {"POST", task_route + "/frobnicate", R"({"expectedRevision":2})", 400, "不支持的任务动作"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    testsupport::HttpResponse resp = Send(c.method, c.target, c.body);
    EXPECT_EQ(resp.status, c.status) << resp.body;
    EXPECT_EQ(base::ParseJson(resp.body).value_or(base::Json())["error"], c.error) << resp.body;
  }

  // The member's work, submitted on the team's board for its assignee, reviewed there.
  base::Json t = ClaimAndSubmit(team_task, "e-dev");
  EXPECT_EQ(t["status"], "review");
  EXPECT_EQ(t["updatedByEmployeeId"], nullptr) << "the review mark is the system's";
  // The same body is sent twice, first by the chairman and then on the team's board. The second
  // succeeds only if the refused attempt left the revision alone.
  const std::string accept = R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + "}";
  testsupport::HttpResponse refused = Send("POST", "/api/company/team-tasks/" + id + "/accept", accept);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(base::ParseJson(refused.body).value()["error"], "团队内部任务只能由团队负责人验收");
  EXPECT_EQ(Act(id, "accept", accept)["status"], "completed");

  // The chairman's task went to the leader, who works and submits it on the team's board.
  const std::string chairman_id = Str(chairman_task["id"]);
  EXPECT_EQ(chairman_task["assigneeEmployeeId"], "e-lead");
  // The leader is the assignee here and works on the task like any member, but who may accept it
  // depends on its origin.
  base::Json c = ClaimAndSubmit(chairman_task, "e-lead");
  ASSERT_EQ(c["status"], "review") << c.dump();
  // The mark records that a leader was told of the review. This task is the chairman's to accept,
  // so no leader is told and the mark stays away.
  EXPECT_FALSE(c.contains("reviewerNotifiedAt"));
  refused = Send("POST", "/api/conversations/conv-t/team-tasks/" + chairman_id + "/accept",
                 R"({"expectedRevision":)" + std::to_string(Int(c["revision"])) + "}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(base::ParseJson(refused.body).value()["error"], "董事长下发的任务只能由董事长验收");
  // Only the team's own task was announced for review.
  EXPECT_EQ(Count("agent_id = 'p-lead' AND value_json LIKE '%任务流进入验收节点：%'"), "1");
  // Together with the total above, this shows that the single announcement is the one for the
  // team's own task.
  EXPECT_EQ(Count("agent_id = 'p-lead' AND value_json LIKE '%任务流进入验收节点：[" + id + "]%'"), "1");
}

TEST_F(BoardProgram, AFailingStoreIsAnsweredAsARefusal) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  const std::string id =
      Str(Create(R"({"title":"T","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})")["id"]);
  // The table is dropped by a separate sqlite3 process while the program runs, so its next read of
  // the plans fails. The task had to be created before this.
  Sql("DROP TABLE team_task_agent_plans;");
  // The last target is spelled out as a std::string because all items of the list need one type,
  // and the other two already are strings.
  for (const std::string& target :
       {"/api/company/team-tasks/" + id, "/api/conversations/conv-t/team-tasks/" + id,
        std::string("/api/company/team-tasks")}) {
    SCOPED_TRACE(target);
    testsupport::HttpResponse resp = Send("GET", target);
    EXPECT_EQ(resp.status, 400) << resp.body;
    // Finding the table's name in the body shows that the database's message reached the caller.
    EXPECT_NE(resp.body.find("team_task_agent_plans"), std::string::npos)
        << "the store's own text: " << resp.body;
  }
}

TEST_F(BoardProgram, AReviewAndABlockReachTheLeaderOnceAndWakeTheAssistant) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  const base::Json task = Create(R"({"title":"T","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
  const std::string id = Str(task["id"]);
  EXPECT_EQ(task["dispatchStatus"], "started");

  base::Json t = Act(id, "claim", R"({"expectedRevision":)" + std::to_string(Int(task["revision"])) + "}");
  // The plan is not needed for the block. It is there for the submission near the end of the test,
  // which is refused without one.
  SeedDonePlan(id, "e-dev");
  t = Act(id, "block",
          R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + R"(,"blocker":"缺接口"})");
  ASSERT_EQ(t["status"], "blocked");
  // The key holds the time of the block. Later writes of the same block lead to the same message
  // ID, while a new block at another time would lead to a new one.
  const std::string blocked_key = "team-task-blocked:" + id + ":" + Str(t["blockedAt"]);
  EXPECT_EQ(Count("id = '" + BoardNoticeID("conv-t", "p-lead", blocked_key) + "'"), "1");
  // Position 0 means that the leader's board messages begin with this notice. The task itself went
  // to the developer, so the leader had received none before.
  EXPECT_EQ(BoardTexts("p-lead").find("<system message> 团队任务受阻：[" + id + "] T\n阻塞原因：缺接口\n"),
            0u)
      << BoardTexts("p-lead");
  EXPECT_EQ(Count("agent_id = 'p-ea' AND value_json LIKE '%公司看板出现受阻任务：%'"), "1");

  // Another write of the blocked task: the assistant hears again, the leader does not.
  t = Task("PATCH", "/api/conversations/conv-t/team-tasks/" + id,
           R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + R"(,"detail":"更多"})");
  EXPECT_EQ(Count("agent_id = 'p-ea' AND value_json LIKE '%公司看板出现受阻任务：%'"), "2");
  // The change left the time of the block as it was, so the leader's notice would get the ID that
  // is already stored and is not added again.
  EXPECT_EQ(Count("agent_id = 'p-lead' AND value_json LIKE '%团队任务受阻：%'"), "1");

  t = Act(id, "resume", R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + "}");
  // A resumed task may come back without an owner. It is then claimed again, so the submission
  // finds it in progress either way.
  if (t["status"] == "unclaimed")
    t = Act(id, "claim", R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + "}");
  t = Act(id, "submit",
          R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) +
              R"(,"resultSummary":"好了","verificationEvidence":["截图"]})");
  ASSERT_EQ(t["status"], "review") << t.dump();
  EXPECT_TRUE(t.contains("reviewerNotifiedAt")) << t.dump();
  EXPECT_EQ(
      Sql("SELECT json_extract(value_json, '$.reviewerNotifiedAt') IS NOT NULL FROM team_tasks WHERE id = '" +
          id + "';"),
      "1");
  // The key names the revision at which the task entered review. Noting that the leader was told
  // is one more write, so the answer is one ahead: if it shows 9, the key ends in 8.
  const std::string review_key = "team-task-review:" + id + ":" + std::to_string(Int(t["revision"]) - 1);
  const std::string review_id = BoardNoticeID("conv-t", "p-lead", review_key);
  // If no message had this ID, the query would give empty text and the search npos, so this checks
  // the ID and the opening words at once.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages WHERE id = '" +
                review_id + "';")
                .find("<system message> 任务流进入验收节点：[" + id + "] T\n"),
            0u);
  EXPECT_EQ(Count("agent_id = 'p-lead' AND value_json LIKE '%任务流进入验收节点：%'"), "1");
}

TEST_F(BoardProgram, WorkThatWaitsIsHandedOutWhenItsTurnComes) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  // Nobody in T0004 can take the task.
  const base::Json orphan =
      Task("POST", "/api/conversations/conv-v/team-tasks", R"({"title":"U","acceptanceCriteria":"A"})");
  // The task is still created and answered as a success. Only its dispatch failed, and the message
  // says why.
  EXPECT_EQ(orphan["dispatchStatus"], "failed");
  EXPECT_EQ(orphan["dispatchMessage"], "主责团队没有可用的负责人或指定 Agent");

  // The developer holds one started task; the second waits without a message.
  const base::Json first = Create(R"({"title":"一","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
  const base::Json second = Create(R"({"title":"二","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
  EXPECT_EQ(first["dispatchStatus"], "started");
  EXPECT_EQ(second["dispatchStatus"], "pending");
  // Still as it was created: no start was recorded, so there was no second write.
  EXPECT_EQ(second["revision"], 1);
  // The one message is for the first task. The leader has none, because both tasks name the
  // developer.
  EXPECT_EQ(Count("agent_id = 'p-dev'"), "1");
  EXPECT_EQ(Count("agent_id = 'p-lead'"), "0");

  // A flow: the parent in progress with the leader, one subtask, then its acceptance.
  const base::Json parent = Create(R"({"title":"根","acceptanceCriteria":"A"})");
  const std::string parent_id = Str(parent["id"]);
  // The leader takes the parent on, so it is under way before its subtask exists.
  base::Json p =
      Act(parent_id, "claim", R"({"expectedRevision":)" + std::to_string(Int(parent["revision"])) + "}");
  ASSERT_EQ(p["status"], "in_progress") << p.dump();

  // The acceptance ends the developer's started task. That alone must set the waiting one going:
  // no request for the second task is sent. The task's answer from its creation is still current
  // here, since nothing has touched it in between.
  EXPECT_EQ(Accept(ClaimAndSubmit(first, "e-dev"))["status"], "completed");
  EXPECT_EQ(WaitSql("SELECT json_extract(value_json, '$.dispatchStatus') FROM team_tasks WHERE id = '" +
                        Str(second["id"]) + "';",
                    "started"),
            "started");
  EXPECT_EQ(
      Count("agent_id = 'p-dev' AND value_json LIKE '%看板任务已指派给你：[" + Str(second["id"]) + "]%'"),
      "1");

  // Given to e-qa, who has no other work, because the developer is now busy with the second task.
  const base::Json sub =
      Create(R"({"title":"子","acceptanceCriteria":"A","assigneeEmployeeId":"e-qa","parentTaskId":")" +
             parent_id + R"("})");
  EXPECT_EQ(Accept(ClaimAndSubmit(sub, "e-qa"))["status"], "completed");
  // This key holds nothing but the parent's ID, neither a time nor a revision, so a flow can have
  // a single notice of this kind.
  const std::string flow_id = BoardNoticeID("conv-t", "p-lead", "team-task-flow-ready:" + parent_id);
  // Read without waiting: the notice has to be stored by the time the acceptance of the last
  // subtask is answered.
  EXPECT_EQ(
      Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages WHERE id = '" + flow_id + "';")
          .find("<system message> 任务流的全部子任务已通过验收：[" + parent_id + "] 根\n"),
      0u);
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.flowReadyNotifiedAt') IS NOT NULL FROM team_tasks WHERE "
                "id = '" +
                parent_id + "';"),
            "1");
}

TEST_F(BoardProgram, ARestartHandsOutWaitingWorkAndRepeatsNoNotice) {
  {
    // This first program lives in its own block and has exited before the test opens the store to
    // add a task.
    auto [child, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << child.Output();
    const base::Json task = Create(R"({"title":"T","acceptanceCriteria":"A","assigneeEmployeeId":"e-dev"})");
    base::Json t = Act(Str(task["id"]), "claim",
                       R"({"expectedRevision":)" + std::to_string(Int(task["revision"])) + "}");
    // The block gives the leader a keyed notice, the one that the restart must not repeat.
    t = Act(Str(task["id"]), "block",
            R"({"expectedRevision":)" + std::to_string(Int(t["revision"])) + R"(,"blocker":"缺接口"})");
    ASSERT_EQ(t["status"], "blocked");
    child.Signal(SIGTERM);
    ASSERT_EQ(child.Wait(10s), 0) << child.Output();
  }
  // The prefix belongs to keyed notices. The message that handed the task to the developer is
  // stored too but is not counted, so the one found is the leader's notice about the block.
  const std::string notices = Count("id LIKE 'msg-board-%'");
  EXPECT_EQ(notices, "1");
  // Stored while the program was down: an unclaimed task that waits for the leader.
  Seed([](store::SQLiteStore& s) -> bool {
    // Written straight into the store, so no board code runs and nobody is told. The task names no
    // assignee, which leaves the choice to the dispatch after the start.
    return s
        .CreateTeamTask({}, domain::TeamTask{.ID = "task-waiting",
                                             .TeamID = "T0002",
                                             .ConversationID = "conv-t",
                                             .Title = "等待",
                                             .AcceptanceCriteria = "A",
                                             .Status = "unclaimed",
                                             .Priority = "normal",
                                             .Origin = "team",
                                             .DispatchStatus = "pending",
                                             .Revision = 1,
                                             .CreatedAt = At(1),
                                             .UpdatedAt = At(1)})
        .has_value();
  });

  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Dispatched by the pass that follows the start of serving.
  const auto handed_out = [&] {
    // Both values come from one query, so they belong to the same state of the task. Until an
    // assignee is set the result cannot match, since joining text with NULL gives NULL in SQL.
    return Sql("SELECT json_extract(value_json, '$.assigneeEmployeeId') || '|' || "
               "json_extract(value_json, '$.dispatchStatus') FROM team_tasks WHERE id = 'task-waiting';");
  };
  EXPECT_TRUE(testsupport::Eventually([&] { return handed_out() == "e-lead|started"; }, testsupport::kStateWait,
                                      std::chrono::milliseconds(100)))
      << handed_out();
  EXPECT_EQ(Count("agent_id = 'p-lead' AND value_json LIKE '%看板任务已指派给你：[task-waiting]%'"), "1");
  // Compared after the waiting task was handed out, so the pass has been at work by then. The
  // other task is still blocked, and its notice must not have been given a second time.
  EXPECT_EQ(Count("id LIKE 'msg-board-%'"), notices);
}

}  // namespace
}  // namespace velmar
