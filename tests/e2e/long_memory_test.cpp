// Long-term memory on the running program: with the company's switch on, the scan right after
// start-up condenses a conversation that has been quiet for hours and consolidates it into the
// first generation, with the scriptable server as the extraction model and as the model of the
// consolidating agent; memory.db is read with sqlite3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

domain::Message TextMessage(std::string id, std::string_view role, std::string text, base::Time at) {
  domain::Message m = store::testing::MakeMessage(std::move(id), "conv-1", "leader", role, "", at);
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

class LongMemoryProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    // The extraction model padded with blanks: the request names it trimmed.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app)
        << "company:\n  longMemory:\n    enabled: true\n    extractModelName: \"  local/chat  \"\n"
        << "    consolidationModelName: local/chat\n";
  }

  std::filesystem::path Memories() const { return home_.path() / ".velmar" / "workspaces" / "memories"; }

  std::string MemorySql(const std::string& sql) {
    if (!std::filesystem::exists(Memories() / "memory.db")) return "";
    std::string out = testsupport::RunSqliteCli((Memories() / "memory.db").string(), sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Polls memory.db until sql answers want (or kStateWait passes); the last answer.
  std::string WaitMemorySql(const std::string& sql, std::string_view want) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    std::string got = MemorySql(sql);
    while (got != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      got = MemorySql(sql);
    }
    return got;
  }
};

TEST_F(LongMemoryProgram, TheScanAfterStartUpExtractsAQuietConversationAndPublishesTheFirstGeneration) {
  const base::Time now = base::Time::Now().UTC();
  const base::Time asked = now.Add(-8h);
  const base::Time answered = now.Add(-7h);
  Seed([&](store::SQLiteStore& s) {
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    c.WorkspacePath = "/srv/project";
    c.UpdatedAt = answered;
    // The chairman's message (a turn of source "human") and the answer.
    const domain::ConversationTurn turn =
        store::testing::MakeTurn("turn-msg-1", "conv-1", "leader", asked, "completed");
    return s.CreateConversation({}, c) &&
           s.CreateConversationTurnWithMessage(
               {}, turn, TextMessage("msg-1", domain::kRoleUser, "以后先写测试", asked)) &&
           s.AddMessage({}, TextMessage("msg-2", domain::kRoleAssistant, "收到 & 照办", answered));
  });
  // What a killed write left in the memory folder a while ago goes at start-up.
  std::filesystem::create_directories(Memories());
  const std::filesystem::path leftover = Memories() / ".memory-killed.tmp";
  std::ofstream(leftover) << "half a file";
  const timespec old_time[2] = {{.tv_sec = now.Unix() - 600, .tv_nsec = 0},
                                {.tv_sec = now.Unix() - 600, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), old_time, 0), 0);

  base::Json answer = base::Json::object();
  answer["no_memory"] = false;
  answer["raw_memory"] = "- 董事长要求先写测试";
  answer["rollout_summary"] = "测试优先";
  answer["rollout_slug"] = "Tests First";
  answer["direct_human_message_ids"] = std::vector<std::string>{"msg-1"};
  model_->Enqueue(OpenAIScript::TextAnswer("```json\n" + base::EncodeJson(answer) + "\n```"));
  // The consolidating agent writes the handbook and the summary, tries the settings file, and ends.
  const std::string handbook = "# Task Group: Testing first\n\nscope: boss_preference\n\n- 先写测试\n";
  OpenAIScript agent;
  agent.ToolCall(0, "call-1", "write",
                 base::EncodeJson(base::Json{{"file_path", "MEMORY.md"}, {"content", handbook}}));
  agent.ToolCall(1, "call-2", "write",
                 base::EncodeJson(
                     base::Json{{"file_path", "memory_summary.md"}, {"content", "v1\n\n- Testing first\n"}}));
  agent.ToolCall(2, "call-3", "read", base::EncodeJson(base::Json{{"file_path", "../../../../config.yaml"}}));
  agent.Finish("tool_calls").Done();
  model_->Enqueue(agent);
  model_->Enqueue(OpenAIScript::TextAnswer("已完成"));

  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  EXPECT_EQ(WaitMemorySql("SELECT phase, status, error FROM jobs ORDER BY rowid",
                          "phase1|completed|\nphase2|completed|"),
            "phase1|completed|\nphase2|completed|")
      << child.Output();
  EXPECT_EQ(
      MemorySql("SELECT substr(rollout_id, 1, 8), source_revision, rollout_slug, raw_memory, workspace_path,"
                " direct_human_message_ids FROM stage1_outputs"),
      R"(rollout-|1|tests-first|- 董事长要求先写测试|/srv/project|["msg-1"])");
  EXPECT_EQ(MemorySql("SELECT conversation_id, agent_id, through_message_id FROM extraction_cursors"),
            "conv-1|leader|msg-2");
  EXPECT_EQ(MemorySql("SELECT count(*) FROM leases"), "0");
  EXPECT_FALSE(std::filesystem::exists(leftover));

  const std::string generation = MemorySql("SELECT value FROM metadata WHERE key = 'active_generation'");
  ASSERT_TRUE(generation.starts_with("memory-generation-")) << generation;
  EXPECT_EQ(testsupport::ReadFile((Memories() / "generations" / generation / "MEMORY.md").string()),
            handbook);
  EXPECT_EQ(testsupport::ReadFile((Memories() / "MEMORY.md").string()), handbook);
  EXPECT_EQ(MemorySql("SELECT status, attempt_count FROM phase2_state"), "completed|0");
  EXPECT_EQ(MemorySql("SELECT model, status FROM phase2_agent_sessions"), "local/chat|completed");
  EXPECT_EQ(
      MemorySql("SELECT tool_call_id, is_error FROM phase2_agent_events WHERE event_type = 'tool.completed'"),
      "call-1|0\ncall-2|0\ncall-3|1");

  ASSERT_EQ(model_->RequestCount(), 3u);
  EXPECT_EQ(model_->Requests()[1].JsonBody()["model"], "chat");
  EXPECT_EQ(model_->Requests()[2].body.find("longMemory"), std::string::npos);
  const base::Json body = model_->Requests()[0].JsonBody();
  EXPECT_EQ(body["model"], "chat");
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_TRUE(
      body["messages"][0]["content"].get<std::string>().starts_with("你是 Velmar 长期记忆 Phase 1 提炼器。"));
  EXPECT_EQ(
      body["messages"][1]["content"].get<std::string>(),
      "workspace_path: /srv/project\nconversation_id: conv-1\nagent_id: "
      "leader\n\nprevious_stage1_output:\nnull\n\n"
      "new_messages_json:\n"
      R"([{"id":"msg-1","role":"user","source_kind":"human","content":"以后先写测试"},)"
      R"({"id":"msg-2","role":"assistant","source_kind":"agent_output","content":"收到 \u0026 照办"}])");
  EXPECT_NE(child.Output().find("long_memory_idle_hours=6"), std::string::npos) << child.Output();

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
  EXPECT_EQ(child.Output().find("长期记忆扫描失败"), std::string::npos) << child.Output();
}

}  // namespace
}  // namespace velmar
