// The chairman's chat through the running velmar program, with the scriptable model server behind
// the team: a message starts the agent's run and its answer streams to the conversation's event
// stream; a team deleted while its agent streams leaves nothing behind in state.db, then or later,
// and the run that streamed is cancelled, whether the chairman deleted the team or the executive
// assistant did with its tool.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "tests/e2e/team_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/http_client.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

class WebUIChatProgram : public testing::TeamProgram {
 protected:
  void SetUp() override {
    TeamProgram::SetUp();
    auto [child, health] = StartServing(Offline());
    program_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << program_->Output();
  }

  void TearDown() override {
    if (model_) model_->ReleaseStalls();
    program_.reset();
    TeamProgram::TearDown();
  }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  testsupport::HttpResponse Call(std::string_view method, const std::string& target, const std::string& body = "") {
    return testing::Call(Addr(), method, target, body);
  }

  // The rows state.db still holds for conv-1: messages, turns, runs, events, stream items.
  std::string RowsOfConversation() {
    const std::string where = " WHERE conversation_id = 'conv-1')";
    return Sql("SELECT (SELECT COUNT(*) FROM messages" + where + " || ',' || (SELECT COUNT(*) FROM conversation_turns" +
               where + " || ',' || (SELECT COUNT(*) FROM runs" + where + " || ',' || (SELECT COUNT(*) FROM events" +
               where + " || ',' || (SELECT COUNT(*) FROM conversation_items" + where + ";");
  }

  std::optional<testsupport::ChildProcess> program_;
};

TEST_F(WebUIChatProgram, AMessageToAnIdleAgentStreamsItsAnswer) {
  testsupport::RawHttpConn stream = testing::OpenConversationStream(Addr(), "conv-1");
  model_->Enqueue(OpenAIScript::TextAnswer("你好，董事长"));

  testsupport::HttpResponse sent = Call("POST", "/api/conversations/conv-1/messages", R"({"content":"hi"})");
  ASSERT_EQ(sent.status, 200) << sent.body << program_->Output();
  const base::Json answer = base::ParseJson(sent.body).value();
  EXPECT_TRUE(answer["turn"]["id"].get<std::string>().starts_with("turn-msg-")) << sent.body;
  EXPECT_EQ(answer["turn"]["status"], "queued");
  EXPECT_EQ(answer["turn"]["agentId"], "p1");
  EXPECT_EQ(answer["run"]["status"], "queued");

  const std::string events = testing::ReadUntil(stream, "event: run.completed");
  EXPECT_NE(events.find("event: assistant.delta"), std::string::npos) << events;
  EXPECT_NE(events.find("你好，董事长"), std::string::npos) << events;
  EXPECT_NE(events.find("event: run.completed"), std::string::npos) << events << program_->Output();
  EXPECT_LT(events.find("event: assistant.delta"), events.find("event: run.completed"));
}

TEST_F(WebUIChatProgram, ATeamDeletedWhileItsAgentStreamsLeavesNothingBehind) {
  model_->Enqueue(OpenAIScript().Text("我先看看").Stall());
  testsupport::HttpResponse sent = Call("POST", "/api/conversations/conv-1/messages", R"({"content":"开始工作"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  ASSERT_TRUE(model_->WaitForRequests(1, 30s)) << program_->Output();

  testsupport::HttpResponse archive = Call("POST", "/api/conversations/conv-1/archive");
  EXPECT_EQ(archive.status, 409);
  EXPECT_EQ(archive.body, "{\"error\":\"团队仍有员工正在工作或等待授权，请处理后再归档\"}\n");

  testsupport::HttpResponse deleted = Call("DELETE", "/api/conversations/conv-1");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, "{\"status\":\"deleted\"}\n");
  EXPECT_TRUE(model_->WaitForClientsGone(1, 10s)) << "the agent's model call goes on";

  testsupport::HttpResponse read = Call("GET", "/api/conversations/conv-1");
  EXPECT_EQ(read.status, 404);
  EXPECT_EQ(read.body, "{\"error\":\"not found\"}\n");
  EXPECT_EQ(RowsOfConversation(), "0,0,0,0,0");
  // The cancelled run's last writes come after the delete; none of them may land, up to the
  // program's end, which waits for its runs.
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(10s), 0) << program_->Output();
  EXPECT_EQ(RowsOfConversation(), "0,0,0,0,0") << program_->Output();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM events;"), "0");
}

TEST_F(WebUIChatProgram, ATeamDeletedByTheAssistantsToolWhileItsAgentStreamsEndsThatRun) {
  // The executive assistant from the built-in profile (the model's answer is no profile).
  const std::string office_folder = home_.File("office");
  std::filesystem::create_directories(office_folder);
  model_->Enqueue(OpenAIScript::TextAnswer("不是档案"));
  testsupport::HttpResponse made = Call("POST", "/api/settings/company/assistant/generate",
                                        base::EncodeJson(base::Json{{"workspace_path", office_folder}}));
  ASSERT_EQ(made.status, 201) << made.body << program_->Output();
  const std::string office = base::ParseJson(made.body).value()["conversation"]["id"].get<std::string>();

  model_->Enqueue(OpenAIScript().Text("我先看看").Stall());
  testsupport::HttpResponse sent = Call("POST", "/api/conversations/conv-1/messages", R"({"content":"开始工作"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  const std::string team_run = base::ParseJson(sent.body).value()["run"]["id"].get<std::string>();
  ASSERT_TRUE(model_->WaitForRequests(2)) << program_->Output();

  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_delete", "delete_team", R"({"team_id":"t0001"})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("团队已删除"));
  testsupport::HttpResponse asked =
      Call("POST", "/api/conversations/" + office + "/messages", R"({"content":"删除团队 T0001"})");
  ASSERT_EQ(asked.status, 200) << asked.body;

  // The team's run is cancelled: its model call ends at once, and its events went with the team.
  EXPECT_TRUE(model_->WaitForClientsGone(1)) << "the deleted team's model call goes on";
  const RE2 cancelled("模型轮次已取消[^\n]* run_id=" + team_run + "[^\n]* error=\"context canceled\"");
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  bool logged = false;
  while (!(logged = RE2::PartialMatch(program_->Output(), cancelled)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(logged) << program_->Output();
  EXPECT_EQ(WaitSql("SELECT status FROM conversation_turns WHERE conversation_id = '" + office + "' "
                    "ORDER BY created_at DESC LIMIT 1;",
                    "completed"),
            "completed")
      << program_->Output();
  EXPECT_EQ(Call("GET", "/api/conversations/conv-1").status, 404);
  program_->Signal(SIGTERM);
  EXPECT_EQ(program_->Wait(10s), 0) << program_->Output();
  EXPECT_EQ(RowsOfConversation(), "0,0,0,0,0") << program_->Output();
}

}  // namespace
}  // namespace velmar
