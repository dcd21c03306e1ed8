// Diagnostics recorded by the running velmar program: a chat run at the "detail" capture level
// leaves its run, model call and tool call in observability.db, scrubbed of every secret the
// message, the model's answer and the tool arguments held; a database that cannot be opened
// costs the run nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/http_client.h"
#include "tests/support/secret_samples.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// One secret of each kind the scrubber knows; none may reach the diagnostics.
constexpr std::string_view kCanaries =
    R"(Bearer CANARY1x {"api_key": "CANARY2"} password=CANARY3 https://h.test/cb?token=CANARY4 )"
    R"( /home/u/CANARY5.txt "access_token":"CANARY6")";

class DiagnosticsRecordingProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    const std::string workspace = home_.File("workspace");
    std::filesystem::create_directories(workspace);
    std::ofstream(workspace + "/notes.txt") << "第一行\n";
    Seed([&](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = workspace;
      c.Participants = {{.ID = "p1", .EmployeeID = "e1", .Type = "004", .Name = "小林"}};
      domain::Employee e{
          .ID = "e1", .ParticipantID = "p1", .ConversationID = "conv-1", .TeamID = "T0001", .Name = "小林"};
      e.Role = std::string(domain::kEmployeeRoleTeamLeader);
      e.Status = std::string(domain::kEmployeeStatusActive);
      e.RuntimeConfig =
          domain::EmployeeRuntimeConfig{.SystemPrompt = "你是开发。", .Toolbox = {.Tools = {"*"}}};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  // Sends the message with secrets at the "detail" level and waits until its run completed.
  void ChatAndWait(testsupport::ChildProcess& program, std::string_view secrets = kCanaries) {
    const base::Json body{{"content", "请读取 notes.txt " + std::string(secrets)},
                          {"diagnostics", {{"capture", "detail"}}}};
    auto sent =
        testsupport::Fetch("127.0.0.1:" + std::to_string(port_), "POST", "/api/conversations/conv-1/messages",
                           {{"Content-Type", "application/json"}}, body.dump());
    ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : sent.error().Text());
    EXPECT_EQ(WaitSql("SELECT COUNT(*) FROM runs WHERE status = 'completed';", "1"), "1") << program.Output();
  }

  // The model reads the file with the secrets in the call's arguments and repeats them in its answer.
  void ScriptToolCallThenAnswer(std::string_view secrets = kCanaries) {
    const base::Json arguments{
        {"file_path", "notes.txt"}, {"note", std::string(secrets)}, {"api_key", "CANARY2"}};
    model_->Enqueue(
        OpenAIScript().ToolCall(0, "call_read", "read", arguments.dump()).Finish("tool_calls").Done());
    model_->Enqueue(OpenAIScript::TextAnswer("已读完 " + std::string(secrets)));
  }

  // Everything observability.db and its journal hold, as one text.
  std::string DatabaseBytes() const {
    std::string all;
    for (const std::string suffix : {"", "-wal", "-shm"}) {
      if (std::filesystem::exists(ObservabilityDB() + suffix))
        all += testsupport::ReadFile(ObservabilityDB() + suffix);
    }
    return all;
  }
};

TEST_F(DiagnosticsRecordingProgram, ADetailRunIsRecordedWithoutItsSecrets) {
  ScriptToolCallThenAnswer();
  auto [program, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << program.Output();
  ChatAndWait(program);
  // The run's span ends a little after its row says completed; a stop in between records it cancelled.
  EXPECT_EQ(WaitObsSql("SELECT status FROM obs_traces WHERE json_extract(value_json, '$.name') = 'run.execute';",
                       "succeeded"),
            "succeeded");
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();

  const std::string names = ObsSql(
      "SELECT DISTINCT json_extract(value_json, '$.name') FROM obs_spans WHERE json_extract(value_json, "
      "'$.name') IN ('run.execute', 'gen_ai.request', 'tool.call') ORDER BY 1;");
  EXPECT_EQ(names, "gen_ai.request\nrun.execute\ntool.call") << program.Output();
  EXPECT_EQ(ObsSql("SELECT status, json_extract(value_json, '$.coverage') FROM obs_traces WHERE "
                   "json_extract(value_json, '$.name') = 'run.execute';"),
            "succeeded|complete");
  EXPECT_EQ(ObsSql("SELECT COUNT(*) FROM obs_spans WHERE status = 'running';"), "0")
      << "every span ended and was stored";
  EXPECT_EQ(
      ObsSql("SELECT COUNT(*) FROM obs_spans WHERE json_extract(value_json, '$.conversationId') = 'conv-1' "
             "AND json_extract(value_json, '$.name') = 'tool.call';"),
      "1");

  const std::string details = ObsSql("SELECT kind FROM obs_details ORDER BY kind;");
  for (std::string_view kind : {"model.request", "model.response", "tool.arguments", "tool.result"}) {
    EXPECT_NE(details.find(kind), std::string::npos) << details;
  }
  const std::string values = ObsSql("SELECT value_json FROM obs_details;");
  for (std::string_view placeholder : {"[已脱敏]", "[本地路径]", "[参数已隐藏]"}) {
    EXPECT_NE(values.find(placeholder), std::string::npos) << placeholder << "\n" << values;
  }

  const std::string stored = DatabaseBytes();
  const size_t leaked = stored.find("CANARY");
  EXPECT_EQ(leaked, std::string::npos) << stored.substr(leaked < 300 ? 0 : leaked - 300, 400);
}

// Keys of every format the scrubber knows, in the message, the tool call and the answer, leave no
// trace in the captured details of the request, the response and the tool call.
TEST_F(DiagnosticsRecordingProgram, NoKnownSecretFormatReachesTheDetails) {
  const std::string secrets = testsupport::AllSecretSamples();
  ScriptToolCallThenAnswer(secrets);
  auto [program, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << program.Output();
  ChatAndWait(program, secrets);
  EXPECT_EQ(
      WaitObsSql("SELECT status FROM obs_traces WHERE json_extract(value_json, '$.name') = 'run.execute';",
                 "succeeded"),
      "succeeded");
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();

  const std::string details = ObsSql("SELECT kind FROM obs_details ORDER BY kind;");
  for (std::string_view kind : {"model.request", "model.response", "tool.arguments"}) {
    EXPECT_NE(details.find(kind), std::string::npos) << details;
  }
  EXPECT_NE(ObsSql("SELECT value_json FROM obs_details;").find("[已脱敏]"), std::string::npos);
  const std::string stored = DatabaseBytes();
  for (const testsupport::SecretSample& sample : testsupport::kSecretSamples) {
    const size_t leaked = stored.find(sample.secret);
    EXPECT_EQ(leaked, std::string::npos)
        << sample.format << ": " << stored.substr(leaked < 300 ? 0 : leaked - 300, 400);
  }
}

TEST_F(DiagnosticsRecordingProgram, ADatabaseThatCannotBeOpenedCostsTheRunNothing) {
  std::filesystem::create_directories(ObservabilityDB());
  ScriptToolCallThenAnswer();
  auto [program, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << program.Output();
  ChatAndWait(program);
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(10s), 0) << program.Output();
  EXPECT_NE(program.Output().find("本地运行诊断暂时不可用，业务继续运行"), std::string::npos)
      << program.Output();
  EXPECT_NE(program.Output().find("部分诊断数据未能保存，业务继续运行"), std::string::npos)
      << program.Output();
}

}  // namespace
}  // namespace velmar
