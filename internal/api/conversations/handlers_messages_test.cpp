// The chat entries and run actions over a real loopback socket and a real state.db, with a server
// that has no run engine: the runs the gateway starts stay "queued", which is all these answers
// report. The main road with a model behind it is the end-to-end test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::api::conversations {
namespace {

using store::testing::At;
using store::testing::MakeConversation;
using store::testing::MakeRun;
using assembly::testing::Answer;

class MessageEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  void SetUp() override {
    EndpointTest::SetUp();
    ASSERT_TRUE(store_->CreateConversation({}, MakeConversation("c1")));
  }
  Answer Message(const std::string& body) { return Call("POST", "/api/conversations/c1/messages", body); }
  // Every message, turn and run of c1, counted.
  std::string Stored() {
    return std::to_string(store_->ListMessages({}, "c1").value().size()) + " messages, " +
           std::to_string(store_->ListRunsByConversation({}, "c1").value().size()) + " runs";
  }
};

TEST_F(MessageEndpointsTest, AnIdleAgentGetsTurnAndRunABusyOneTheTurnOnly) {
  Answer first = Message(R"({"content":"hi"})");
  ASSERT_EQ(first.status, 200) << first.body;
  const base::Json& turn = first.json["turn"];
  EXPECT_TRUE(turn["id"].get<std::string>().starts_with("turn-msg-")) << turn;
  EXPECT_EQ(turn["id"].get<std::string>(), "turn-" + first.json["message"]["id"].get<std::string>());
  EXPECT_EQ(turn["agentId"], "leader");
  EXPECT_EQ(turn["conversationId"], "c1");
  EXPECT_EQ(turn["status"], "queued");
  EXPECT_EQ(first.json["run"]["status"], "queued");
  EXPECT_EQ(first.json["run"]["agentId"], "leader");
  EXPECT_EQ(first.json["message"]["content"], "hi");
  const std::string run_id = first.json["run"]["id"].get<std::string>();
  EXPECT_EQ(store_->GetRun({}, run_id).value().TurnID, turn["id"].get<std::string>());

  Answer busy = Message(R"({"agent_id":"leader","content":"again"})");
  ASSERT_EQ(busy.status, 200) << busy.body;
  EXPECT_FALSE(busy.json.contains("run"));
  EXPECT_EQ(busy.json["turn"]["status"], "queued");

  Answer run = Call("POST", "/api/conversations/c1/runs",
                    base::EncodeJson(base::Json{{"message_id", first.json["message"]["id"]}}));
  ASSERT_EQ(run.status, 200) << run.body;
  EXPECT_EQ(run.json["run"], (base::Json{{"agentId", "leader"},
                                         {"conversationId", "c1"},
                                         {"id", run_id},
                                         {"status", "queued"},
                                         {"turnId", turn["id"]}}));
}

TEST_F(MessageEndpointsTest, TheWholeTeamAndTheWordGroupInCapitals) {
  Answer group = Message(R"({"agent_id":"group","content":"大家好"})");
  ASSERT_EQ(group.status, 200) << group.body;
  EXPECT_EQ(group.json["turn"]["agentId"], "group");
  EXPECT_EQ(group.json["run"]["agentId"], "group");
  EXPECT_EQ(store_->ListMessages({}, "c1").value().size(), 2u);

  Answer capitals = Message(R"({"agent_id":"GROUP","content":"x"})");
  EXPECT_EQ(capitals.status, 400);
  EXPECT_EQ(capitals.Error(), "Agent is not in this conversation: GROUP");
}

TEST_F(MessageEndpointsTest, RefusedMessagesStoreNothing) {
  assembly::testing::WriteFile(ws_ / "a.txt", "a");
  assembly::testing::WriteFile(ws_ / "A.txt", "A");
  std::filesystem::create_directories(ws_ / "d");
  auto file = [&](const std::string& name) {
    return base::Json{{"type", "local_file"}, {"path", (ws_ / name).string()}};
  };
  base::Json seven = base::Json::array();
  for (int i = 0; i < 7; ++i) seven.push_back(file("a.txt"));
  const std::tuple<std::string, int, std::string> cases[] = {
      {R"({"content":"   "})", 400, "请输入消息内容或添加附件"},
      {base::EncodeJson(base::Json{{"content", "x"}, {"attachments", seven}}), 400, "每条消息最多添加 6 个图片或文件附件"},
      {R"({"content":"x","attachments":[{"type":"file"}]})", 400, "不支持的附件类型：file"},
      {base::EncodeJson(base::Json{{"content", "x"}, {"attachments", {file("a.txt"), file("a.txt")}}}), 400,
       "同一个本地文件不能重复添加：a.txt"},
      {base::EncodeJson(base::Json{{"content", "x"}, {"attachments", {file("gone.txt")}}}), 400,
       "本地文件已被移动或删除：gone.txt"},
      {R"({"content":"x","attachments":[{"type":"local_file","path":"a.txt"}]})", 400, "本地文件必须使用绝对路径"},
      {base::EncodeJson(base::Json{{"content", "x"}, {"attachments", {file("d")}}}), 400,
       "仅支持粘贴普通文件，不支持文件夹：d"},
      {R"({"content":"x","attachments":[{"type":"image","dataUrl":""}]})", 400, "图片附件内容为空"},
      {R"({"content":"x","plugin_mentions":[{"kind":"plugin","pluginId":"p1","pluginName":"P"}]})", 400,
       "插件服务尚未启用，请移除插件引用后重试"},
      {R"({"content":"x","agent_id":"nobody"})", 400, "Agent is not in this conversation: nobody"},
      {R"({"content":"x","diagnostics":{"capture":"full"}})", 400, "诊断采集级别无效"},
      {"", 400, "EOF"},
  };
  for (const auto& [body, status, want] : cases) {
    Answer a = Message(body);
    EXPECT_EQ(a.status, status) << body;
    EXPECT_EQ(a.Error(), want) << body;
  }
  EXPECT_EQ(Stored(), "0 messages, 0 runs");
  Answer missing = Call("POST", "/api/conversations/nope/messages", R"({"content":"x"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Error(), "not found");

  Answer files = Message(base::EncodeJson(
      base::Json{{"content", ""}, {"attachments", {file("a.txt"), file("A.txt")}}, {"plugin_mentions", base::Json::array()}}));
  ASSERT_EQ(files.status, 200) << files.body;
  EXPECT_EQ(files.json["message"]["attachments"].size(), 2u);
}

TEST_F(MessageEndpointsTest, PendingInputs) {
  Answer idle = Call("POST", "/api/conversations/c1/pending-inputs", R"({"agent_id":"dev","content":"先做这个"})");
  ASSERT_EQ(idle.status, 200) << idle.body;
  EXPECT_EQ(idle.json["turnId"], "");
  EXPECT_EQ(idle.json["runId"], "");
  EXPECT_EQ(idle.json["message"]["content"], "先做这个");

  Answer group = Call("POST", "/api/conversations/c1/pending-inputs", R"({"agent_id":"group","content":"x"})");
  EXPECT_EQ(group.status, 500);
  EXPECT_EQ(group.Error(), "group does not support steer input");
}

TEST_F(MessageEndpointsTest, RunStartNeedsAMessageWithATurn) {
  const std::tuple<std::string, std::string> cases[] = {
      {R"({"agent_id":"leader"})", "message_id is required"},
      {R"({"agent_id":"group","message_id":"m"})", "Agent is not in this conversation: group"},
      {R"({"message_id":"msg-none"})", "消息未关联会话轮次"},
  };
  for (const auto& [body, want] : cases) {
    Answer a = Call("POST", "/api/conversations/c1/runs", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.Error(), want) << body;
  }
  Answer effort = Call("POST", "/api/conversations/c1/runs", R"({"message_id":"","reasoning_effort":"high"})");
  EXPECT_EQ(effort.status, 400);
  EXPECT_EQ(store_->GetConversation({}, "c1").value().ReasoningEffort, "high");
}

TEST_F(MessageEndpointsTest, RunActions) {
  ASSERT_TRUE(store_->CreateRun({}, MakeRun("r1", "c1", "leader", "", domain::kRunCancelled, At(1))));
  Answer cancel = Call("POST", "/api/runs/r1/cancel");
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  EXPECT_EQ(cancel.body, R"({"run":{"id":"r1","status":"cancelled"}})" "\n");
  Answer missing = Call("POST", "/api/runs/nope/cancel");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Error(), "not found");
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/runs/r1/cancel"}, {"POST", "/api/runs/r1/events"}, {"POST", "/api/runs/r1"},
           {"POST", "/api/runs/r1/cancel/x"}, {"GET", "/api/runs/"}}) {
    Answer a = Call(method, target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, "404 page not found\n") << target;
  }
}

TEST_F(MessageEndpointsTest, ReadingAConversationGivesAPageOfItsTurns) {
  ASSERT_EQ(Message(R"({"content":"hi"})").status, 200);
  Answer page = Get("/api/conversations/c1?turnLimit=500");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.json["conversation"]["id"], "c1");
  EXPECT_EQ(page.json["turns"].size(), 1u);
  EXPECT_EQ(page.json["pageInfo"]["turnLimit"], 100);
  EXPECT_EQ(Get("/api/conversations/c1?turnLimit=abc").json["pageInfo"]["turnLimit"], 50);
  Answer missing = Get("/api/conversations/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"not found\"}\n");
}

}  // namespace
}  // namespace velmar::api::conversations
