// The velmar program with a two-person team whose model is the scriptable server: the lead's model
// sends a message and lists its colleagues, and after a restart the colleague's model reads its
// mailbox. What the tools did is read back from state.db with sqlite3 and from the requests the
// model received.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/model_program.h"
#include "tests/support/openai_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using store::testing::At;
using testing::ModelProgram;
using testsupport::OpenAIScript;

// Each test runs the same cycle: seed state.db while the program is down, queue the model's
// answers, start the program, poll a turn's status with sqlite3, then stop it with SIGTERM and
// expect exit code 0. No chat request is sent; seeded turns alone set the agents working. The
// first test follows one message from the lead's tool call to the colleague's mailbox and back out
// through a second run. The second makes storing the tool result fail and checks that the receipt
// is released. Queued model answers and recorded requests share one server, so their order and
// indexes matter.
constexpr std::string_view kImage = "data:image/png;base64,iVBORw0KGgo=";

class MessagingToolsProgram : public ModelProgram {
 protected:
  // The model server must be up before anything is served, because StartModel writes its address
  // into the settings file. The extra line declares chat multimodal, matching the image part the
  // first test expects.
  void SetUp() override {
    StartModel("      modelTypes: {chat: multimodal}\n");
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.GroupID = "G0001";
      c.TeamID = "T0001";
      c.WorkspacePath = home_.File("workspace");
      // Two kinds of ID run side by side: tools address a colleague by employee ID (0002), while
      // turns, senders and receipts use the participant ID (p2).
      c.Participants = {
          {.ID = "p1", .EmployeeID = "0001", .Type = "001", .Name = "Lead", .Role = "team_leader", .IsLeader = true},
          {.ID = "p2", .EmployeeID = "0002", .Type = "004", .Name = "Dev", .Role = "employee"}};
      // From here ok gathers the results: after a first failure the && skips the remaining
      // inserts, and the false returned makes Seed's expectation fail.
      bool ok = bool(s.CreateConversation({}, c));
      for (const auto& p : c.Participants) {
        domain::Employee e{.ID = p.EmployeeID, .ParticipantID = p.ID, .ConversationID = "conv-1",
                           .WorkspacePath = c.WorkspacePath, .TeamID = "T0001", .TeamName = "研发", .Name = p.Name,
                           .Title = p.Role == "team_leader" ? "团队负责人" : "研发工程师", .Role = p.Role,
                           .Status = "active", .CreatedAt = At(p.ID == "p1" ? 1 : 2)};
        e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是同事。", .Toolbox = {.Tools = {"*"}}};
        ok = ok && s.CreateEmployee({}, e);
      }
      return ok;
    });
  }

  // A queued turn of the agent behind one that a previous process left running: without the chat
  // endpoints, the start-up recovery of the abandoned turn is what starts the agent's queue.
  void SeedTurn(const std::string& id, const std::string& agent, int seconds) {
    // For turn-lead at second 10 this stores turn-lead-abandoned as running since second 9, then
    // turn-lead at second 10, each with its own user message. The program must be stopped, since
    // Seed opens the database itself.
    Seed([&](store::SQLiteStore& s) {
      domain::ConversationTurn abandoned =
          store::testing::MakeTurn(id + "-abandoned", "conv-1", agent, At(seconds - 1), domain::kRunRunning);
      abandoned.StartedAt = At(seconds - 1);
      return s.CreateConversationTurnWithMessage(
                 {}, abandoned,
                 store::testing::MakeMessage("msg-" + abandoned.ID, "conv-1", agent, domain::kRoleUser, "",
                                             At(seconds - 1))) &&
             s.CreateConversationTurnWithMessage(
                 {}, store::testing::MakeTurn(id, "conv-1", agent, At(seconds)),
                 store::testing::MakeMessage("msg-" + id, "conv-1", agent, domain::kRoleUser, "", At(seconds)));
    });
  }

  // Allows 1500 pauses of 20 ms, so at least 30 seconds. Only "completed" ends the wait early; a
  // turn that fails uses up the whole time and then returns false.
  bool TurnCompletes(const std::string& id) {
    for (int i = 0; i < 1500; ++i) {
      if (Sql("SELECT status FROM conversation_turns WHERE id = '" + id + "';") == "completed") return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The text of the tool result that answered the call, as the next model request carried it.
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        // Content that is not a string is returned as its JSON text, so a failed comparison still
        // shows what was sent.
        return message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
      }
    }
    return "";
  }

  // Whether a message of the request shows the picture as an image part (not only as text).
  static bool ShowsPicture(const testsupport::RecordedRequest& request, std::string_view url) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      // Plain string content has no parts to look through, so only arrays go on to the check
      // below.
      if (!message.contains("content") || !message["content"].is_array()) continue;
      for (const auto& part : message["content"]) {
        if (part.value("type", "") == "image_url" && part.contains("image_url") &&
            part["image_url"].value("url", "") == url) {
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(MessagingToolsProgram, AnAgentsModelSendsListsAndReadsMessagesThroughItsTools) {
  SeedTurn("turn-lead", "p1", 10);
  // Answers are used in order, one per model request: the send, the list, then plain text that
  // ends the turn. Each tool result therefore shows up in the request after the one that asked for
  // it.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_send", "send_message",
                                R"({"target_id":"0002","content":"请看日志","urgency":"silent","need_reply":true})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript().ToolCall(0, "call_list", "list_employees", "{}").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("已通知"));
  {
    // The block ends this child's lifetime before the next Seed, which needs the program stopped.
    auto [child, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << child.Output();
    ASSERT_TRUE(TurnCompletes("turn-lead")) << child.Output();
    child.Signal(SIGTERM);
    ASSERT_EQ(child.Wait(10s), 0) << child.Output();
  }
  const std::string mail = Sql("SELECT id FROM mailbox_messages;");
  ASSERT_TRUE(mail.starts_with("msg-")) << mail;
  // sqlite3 separates columns with a bar. The query has no filter, so the exact match also proves
  // that p2 holds the only receipt and the sender got none.
  EXPECT_EQ(Sql("SELECT agent_id, state FROM mailbox_receipts;"), "p2|unread") << "silent: stored, nobody woken";
  // SQLite's json_extract gives a JSON true as 1.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.metadata.need_reply') FROM mailbox_messages;"), "1");
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.payload.toolCallId') FROM events "
                "WHERE type = 'agent.message_delivered';"),
            "call_send");
  const auto lead_requests = model_->Requests();
  ASSERT_EQ(lead_requests.size(), 3u);
  // Request 0 opened the turn, so request 1 is the first to carry the send's result. It names the
  // recipient and the same ID that was stored in the mailbox.
  EXPECT_EQ(ToolResultSent(lead_requests[1], "call_send"), "已发送给 Dev，message_id=" + mail);
  // The list starts with the group and includes the caller herself, not only her colleagues.
  EXPECT_EQ(ToolResultSent(lead_requests[2], "call_list"),
            "- target_id=G0001; type=group; name=研发群聊\n"
            "- target_id=0001; type=employee; employee_id=0001; name=Lead; title=团队负责人; role=team_leader; "
            "team_id=T0001; team_name=研发; work_directory=" + home_.File("workspace") + "; agent_id=p1\n"
            "- target_id=0002; type=employee; employee_id=0002; name=Dev; title=研发工程师; role=employee; "
            "team_id=T0001; team_name=研发; work_directory=" + home_.File("workspace") + "; agent_id=p2");

  // A picture from the lead too, then the colleague's turn: it reads the whole mailbox.
  Seed([](store::SQLiteStore& s) {
    const std::string recipients[] = {"p2"};
    return bool(s.CreateMailboxMessage(
        {},
        {.ID = "mail-picture", .ConversationID = "conv-1", .Scope = "employee",
         .Sender = {.Kind = "agent", .AgentID = "p1", .EmployeeID = "0001", .Name = "Lead"},
         .Content = {{.Type = "image_url", .ImageURL = std::string(kImage)}}, .CreatedAt = At(20)},
        recipients));
  });
  // The time, second 30, puts this turn after the picture stored at second 20.
  SeedTurn("turn-dev", "p2", 30);
  model_->Enqueue(OpenAIScript().ToolCall(0, "call_read", "read_messages", "{}").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("收到"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  ASSERT_TRUE(TurnCompletes("turn-dev")) << child.Output();
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();

  // Sorting by ID gives a fixed order although the first message's ID is generated: "mail-" sorts
  // before "msg-".
  EXPECT_EQ(Sql("SELECT message_id, state FROM mailbox_receipts ORDER BY message_id;"),
            "mail-picture|read\n" + mail + "|read")
      << "the claim was settled once the result was stored";
  const auto requests = model_->Requests();
  // The server kept recording across the restart: three requests from the lead's run plus two from
  // this one, so index 4 is the request that follows the read.
  ASSERT_EQ(requests.size(), 5u);
  const std::string read = ToolResultSent(requests[4], "call_read");
  // The match includes the space after the colon, so it depends on how the tool formats its JSON,
  // not just on the message's text.
  EXPECT_NE(read.find(R"("text": "请看日志")"), std::string::npos) << read;
  EXPECT_NE(read.find(R"("errors": [])"), std::string::npos) << read;
  EXPECT_TRUE(ShowsPicture(requests[4], kImage)) << "the picture reaches the model beside the text";
}

TEST_F(MessagingToolsProgram, AReadWhoseResultIsNotStoredLeavesTheMessageUnread) {
  Seed([](store::SQLiteStore& s) {
    const std::string recipients[] = {"p2"};
    return bool(s.CreateMailboxMessage({},
                                       {.ID = "mail-1", .ConversationID = "conv-1", .Scope = "employee",
                                        .Sender = {.Kind = "agent", .AgentID = "p1", .Name = "Lead"},
                                        .Content = {{.Type = "text", .Text = "在吗"}}, .CreatedAt = At(5)},
                                       recipients));
  });
  SeedTurn("turn-dev", "p2", 10);
  // The database refuses the tool result, as a full disk would.
  Sql("CREATE TRIGGER refuse_tool_results BEFORE INSERT ON messages "
      "WHEN NEW.role = 'tool' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
  model_->Enqueue(OpenAIScript().ToolCall(0, "call_read", "read_messages", "{}").Finish("tool_calls").Done());
  // The fallback answers whatever further requests come, so the test does not depend on how many
  // the program makes once storing has failed.
  model_->SetFallback(OpenAIScript::TextAnswer("收到"));

  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Waits for "failed" with the same limit as TurnCompletes. The status is read again below, so a
  // timeout reports the state the turn was really in.
  for (int i = 0; i < 1500 && Sql("SELECT status FROM conversation_turns WHERE id = 'turn-dev';") != "failed"; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Sql("SELECT status FROM conversation_turns WHERE id = 'turn-dev';"), "failed") << child.Output();
  // Nothing after the bar means no claim is left on the receipt. This is read before SIGTERM, so
  // the release has to come from the running program and not from its shutdown or a later start.
  EXPECT_EQ(Sql("SELECT state, claim_id FROM mailbox_receipts;"), "unread|");
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

}  // namespace
}  // namespace velmar
