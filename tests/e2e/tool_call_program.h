// The running program with one employee (小林, participant p1 of conv-1, every tool in its
// toolbox) whose scripted model calls tools in one batch per chairman's message; the results are
// read from the model's next request.
#pragma once

#include <signal.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"

namespace velmar::testing {

class ToolCallProgram : public ModelProgram {
 protected:
  void SetUp() override { SetUpWithModel(""); }

  // SetUp with further YAML lines of the model's provider entry (ModelProgram::StartModel).
  void SetUpWithModel(std::string_view provider_lines) {
    StartModel(provider_lines);
    Seed([](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林", .IsLeader = true}};
      domain::Employee e{.ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是秘书。", .Toolbox = {.Tools = {"*"}}};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  void TearDown() override {
    StopServing();
    ModelProgram::TearDown();
  }

  void Serve(std::map<std::string, std::string> env) {
    serving_.emplace(StartServing(std::move(env)));
    ASSERT_TRUE(serving_->health.has_value()) << serving_->child.Output();
  }

  void StopServing() {
    if (!serving_) return;
    serving_->child.Signal(SIGTERM);
    EXPECT_EQ(serving_->child.Wait(std::chrono::seconds(20)), 0) << serving_->child.Output();
    serving_.reset();
  }

  // Queues the model's answers to one run: the calls in one batch, then a text.
  void ScriptCalls(const std::vector<std::pair<std::string, std::string>>& calls) {
    testsupport::OpenAIScript script;
    for (size_t i = 0; i < calls.size(); ++i)
      script.ToolCall(static_cast<int>(i), CallID(i), calls[i].first, calls[i].second);
    model_->Enqueue(script.Finish("tool_calls").Done());
    model_->Enqueue(testsupport::OpenAIScript::TextAnswer("好的"));
  }

  // Posts a chairman's message to p1; the answer's status.
  int PostMessage(const std::string& mode) {
    auto sent = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                                   {{"Content-Type", "application/json"}},
                                   base::Json{{"content", "请处理"}, {"tool_permission_mode", mode}}.dump());
    return sent ? sent->status : 0;
  }

  // One run of the calls (one batch) started by the chairman in the given mode; the results, by
  // "name#position". The run's model requests are the last two.
  std::map<std::string, std::string> RunCalls(const std::vector<std::pair<std::string, std::string>>& calls,
                                              const std::string& mode = "full_access") {
    ScriptCalls(calls);
    EXPECT_EQ(PostMessage(mode), 200);
    const std::string done = std::to_string(++runs_);
    EXPECT_EQ(WaitSql("SELECT count(*) FROM runs WHERE status = 'completed';", done), done)
        << serving_->child.Output();
    return ResultsOf(calls, model_->Requests().size() - 1);
  }

  // The results of the calls as the model request at index carried them.
  std::map<std::string, std::string> ResultsOf(const std::vector<std::pair<std::string, std::string>>& calls,
                                               size_t index) {
    std::map<std::string, std::string> results;
    const auto requests = model_->Requests();
    if (index >= requests.size()) return results;
    for (size_t i = 0; i < calls.size(); ++i)
      results[calls[i].first + "#" + std::to_string(i)] = ToolResultOf(requests[index], CallID(i));
    return results;
  }

  // Call IDs repeat from run to run: a request's latest result of an ID is its own run's.
  static std::string CallID(size_t i) { return "call_" + std::to_string(i); }

  std::optional<Serving> serving_;
  int runs_ = 0;  // completed runs so far
};

}  // namespace velmar::testing
