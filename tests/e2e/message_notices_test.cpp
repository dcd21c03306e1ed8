// The chairman's unread notices on the running velmar program, with the scriptable model server
// behind the team and the sqlite3 program reading state.db: a finished run leaves an unread notice
// that the summary counts and marking the agent's chat read clears; a run that the previous process
// left unfinished, cancelled at start-up, leaves none; and a database that refuses every notice
// costs neither a run nor a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/team_program.h"
#include "tests/e2e/webui_calls.h"

namespace velmar {
namespace {

using store::testing::At;
using testsupport::OpenAIScript;

// Drives a served program over HTTP and checks each outcome from several sides: the JSON its
// endpoints return, the rows read with Sql and WaitSql, and the child's log. Rows that must exist
// beforehand go in through Seed before StartServing, and a model answer is queued before the
// message whose run consumes it. Get and Post turn a call into parsed JSON, while Logged and
// WaitSql poll for effects that arrive after the HTTP answer. The tests share conversation conv-1
// and its agent p1.
class NoticesProgram : public testing::TeamProgram {
 protected:
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // A status other than 200 is recorded without ending the test, and a body that does not parse
  // becomes a null value, which then fails the caller's comparison with a number.
  base::Json Get(const std::string& target) {
    testsupport::HttpResponse resp = testing::Call(Addr(), "GET", target);
    EXPECT_EQ(resp.status, 200) << target << " " << resp.body;
    return base::ParseJson(resp.body).value_or(base::Json());
  }
  // Only 200 passes, so an endpoint that reports success as 201 would fail here.
  base::Json Post(const std::string& target, const std::string& body) {
    testsupport::HttpResponse resp = testing::Call(Addr(), "POST", target, body);
    EXPECT_EQ(resp.status, 200) << target << " " << resp.body;
    return base::ParseJson(resp.body).value_or(base::Json());
  }

  // Waits (up to kStateWait) for a line of the program's log that holds every one of words.
  static bool Logged(testsupport::ChildProcess& child, std::initializer_list<std::string_view> words) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    // The output is read in full on each pass, so a line logged before the call counts too, as
    // does one that was half written on the previous pass. The check runs at least once before the
    // deadline is looked at.
    do {
      std::istringstream lines(child.Output());
      for (std::string line; std::getline(lines, line);) {
        // The words may stand in any order, but all on one line; found on separate lines they do
        // not count.
        if (std::ranges::all_of(words, [&](std::string_view w) { return line.find(w) != std::string::npos; }))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // A colleague for 小林: participant "p2" (employee "e2", 小王), and both may use every tool.
  void HireColleague() {
    Seed([this](store::SQLiteStore& s) {
      domain::Employee lin{.ID = "e1",
                           .ParticipantID = "p1",
                           .ConversationID = "conv-1",
                           .TeamID = "T0001",
                           .Name = "小林",
                           .Role = "employee",
                           .Status = "active",
                           .CreatedAt = At(1)};
      // The copy keeps the conversation, team, role and status of e1; only the identity and
      // creation time are replaced.
      domain::Employee wang = lin;
      wang.ID = "e2";
      wang.ParticipantID = "p2";
      wang.Name = "小王";
      wang.CreatedAt = At(2);
      // Iterating over pointers changes lin and wang themselves rather than copies of them.
      for (domain::Employee* e : {&lin, &wang}) {
        e->WorkspacePath = home_.File("workspace");
        e->RuntimeConfig =
            domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}};
      }
      // Appends to the participants passed in, so those already in the conversation stay.
      auto add_wang = [](domain::Conversation c) -> base::Result<domain::Conversation> {
        c.Participants.push_back({.ID = "p2", .EmployeeID = "e2", .Type = "004", .Name = "小王"});
        return c;
      };
      // The steps run left to right and stop at the first failure: p2 joins the conversation
      // before the employee e2 that names it is created.
      return s.UpdateConversationParticipants({}, "conv-1", add_wang) && s.UpdateEmployee({}, lin) &&
             s.CreateEmployee({}, wang);
    });
  }
};

TEST_F(NoticesProgram, ACompletedRunLeavesAnUnreadNoticeThatOpeningTheChatClears) {
  model_->Enqueue(OpenAIScript::TextAnswer("登录页改好了"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // A baseline of zero, so the count of 1 further down can only come from this run.
  EXPECT_EQ(Get("/api/message-notices/summary")["summary"]["totalUnread"], 0);

  const base::Json sent = Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"改登录页"})");
  const std::string run_id = sent["run"]["id"].get<std::string>();
  ASSERT_EQ(WaitSql("SELECT status FROM message_notices WHERE json_extract(value_json, '$.runId') = '" + run_id + "';",
                    "unread"),
            "unread")
      << child.Output();
  // Read once, without waiting: a visible notice implies that its run is already stored as
  // completed.
  EXPECT_EQ(Sql("SELECT status FROM runs WHERE id = '" + run_id + "';"), "completed");

  const base::Json summary = Get("/api/message-notices/summary")["summary"];
  EXPECT_EQ(summary["totalUnread"], 1);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces. The value is the object {"conv-1":1}.
  EXPECT_EQ(summary["byConversation"], (base::Json{{"conv-1", 1}}));
  EXPECT_EQ(summary["companyCommunicationUnread"], 1);
  EXPECT_EQ(summary["conversationAgentTargetUnread"], (base::Json{{"conv-1", {{"p1", 1}}}}));
  // Comparing the whole array also rules out a second target; the order of keys within the object
  // does not matter.
  EXPECT_EQ(summary["byTarget"], (base::Json::parse(R"([{"scope":"conversation","conversationId":"conv-1",)"
                                                    R"("targetType":"agent","targetId":"p1","count":1}])")));

  const base::Json notices = Get("/v1/message-notices?status=unread")["notices"];
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  EXPECT_EQ(notices[0]["kind"], "run_completed");
  EXPECT_EQ(notices[0]["title"], "小林：员工已完成任务");
  EXPECT_EQ(notices[0]["summary"], "登录页改好了");
  EXPECT_EQ(notices[0]["employeeId"], "e1");
  // An unread notice carries this zero time rather than null; the last query of the test relies on
  // it to see that reading set a real time.
  EXPECT_EQ(notices[0]["readAt"], "0001-01-01T00:00:00Z");

  // The chairman opens p1's chat.
  const std::string open_chat = R"({"conversation_id":"conv-1","target_type":"agent","target_id":"p1","agent_id":"p1"})";
  EXPECT_EQ(Post("/api/message-notices/read", open_chat), (base::Json{{"updated", 1}}));
  // Repeating the call finds nothing unread, so it updates 0 rows.
  EXPECT_EQ(Post("/api/message-notices/read", open_chat), (base::Json{{"updated", 0}}));
  EXPECT_EQ(Get("/api/message-notices/summary")["summary"]["totalUnread"], 0);
  // sqlite3 joins the columns with a bar and prints a true comparison as 1. With no WHERE clause,
  // a second notice would add a line and fail the match.
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.readAt') != '0001-01-01T00:00:00Z' FROM message_notices;"),
            "read|1");
}

TEST_F(NoticesProgram, ARunCancelledAtStartUpLeavesNoNotice) {
  Seed([](store::SQLiteStore& s) {
    // Turn and run are both stored as started but not ended, the state a process leaves when it
    // dies midway.
    domain::ConversationTurn turn = store::testing::MakeTurn("turn-left", "conv-1", "p1", At(10), domain::kRunRunning);
    turn.StartedAt = At(11);
    return s.CreateConversationTurnWithMessage(
               {}, turn, store::testing::MakeMessage("msg-left", "conv-1", "p1", domain::kRoleUser, "", At(10))) &&
           s.CreateRun({}, {.ID = "run-left", .ConversationID = "conv-1", .AgentID = "p1", .TurnID = "turn-left",
                            .Status = "running", .CreatedAt = At(10), .StartedAt = At(11)});
  });
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Waiting for the cancellation comes first, because a count of zero notices taken before it
  // would prove nothing.
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = 'run-left';", "cancelled"), "cancelled") << child.Output();
  EXPECT_EQ(Sql("SELECT status FROM conversation_turns WHERE id = 'turn-left';"), "cancelled");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM message_notices;"), "0");
  EXPECT_EQ(Get("/api/message-notices/summary")["summary"]["totalUnread"], 0);
}

TEST_F(NoticesProgram, ADatabaseThatRefusesNoticesCostsNeitherARunNorAMessage) {
  HireColleague();
  model_->Enqueue(OpenAIScript::TextAnswer("登录页改好了"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // From now on every notice fails to be stored, as on a full disk.
  Sql("CREATE TRIGGER refuse_notices BEFORE INSERT ON message_notices "
      "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");

  // A chat run: it completes and its answer is stored.
  const std::string chat_run =
      Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"改登录页"})")["run"]["id"]
          .get<std::string>();
  // Waits on the run itself, since no notice row can appear to wait for.
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + chat_run + "';", "completed"), "completed")
      << child.Output();
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages WHERE run_id = '" +
                chat_run + "' AND role = 'assistant';"),
            "登录页改好了");
  // The run's ID ties the log line to this run, and the trigger's text shows that the database's
  // reason is logged with it.
  EXPECT_TRUE(Logged(child, {"消息提醒未能保存", chat_run, "disk I/O error"})) << child.Output();

  // A message to a colleague: it is stored and the colleague's turn starts.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_send", "send_message", R"({"target_id":"e2","content":"请看日志"})")
                      .Finish("tool_calls")
                      .Done());
  // The sender's follow-up request and the colleague's turn both ask the model, in no fixed order,
  // so one answer serves either.
  model_->SetFallback(OpenAIScript::TextAnswer("好"));
  const std::string send_run =
      Post("/api/conversations/conv-1/messages", R"({"agent_id":"p1","content":"通知小王"})")["run"]["id"]
          .get<std::string>();
  EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + send_run + "';", "completed"), "completed")
      << child.Output();
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM mailbox_messages;"), "请看日志");
  // The tool addressed employee e2, while the receipt is kept under the participant ID, p2.
  EXPECT_EQ(Sql("SELECT agent_id FROM mailbox_receipts;"), "p2");
  EXPECT_TRUE(Logged(child, {"消息提醒未能保存", "direct_message", send_run})) << child.Output();
  EXPECT_EQ(WaitSql("SELECT status FROM conversation_turns WHERE agent_id = 'p2';", "completed"), "completed")
      << child.Output();

  // Confirms that the trigger held for both kinds of notice, so the runs and messages above did
  // succeed without one.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM message_notices;"), "0");
  EXPECT_EQ(Get("/api/message-notices/summary")["summary"]["totalUnread"], 0);
}

}  // namespace
}  // namespace velmar
