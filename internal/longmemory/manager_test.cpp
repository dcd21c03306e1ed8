// The manager against a real state store, a real memory.db (read back with sqlite3) and the
// scriptable model server as the extraction model, on a manual clock: seeded messages are hours
// old and the extraction limit passes when the test moves the clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "internal/longmemory/manager_test_util.h"

namespace velmar::longmemory {
namespace {

using namespace std::chrono_literals;
using testing::answerJSON;
using testsupport::OpenAIScript;

class ManagerTest : public testing::ManagerFixture {
 protected:
  void ShutDownDuringAnAttempt(bool manual);
};

TEST_F(ManagerTest, TheFirstScanAfterStartExtractsAnIdleStream) {
  Conversation("conv-a", Ago(7h));
  Human("conv-a", "leader", "msg-1", "以后发布前 <先> 跑 & 测", Ago(8h));
  Add("conv-a", "leader", "msg-2", "assistant", "好的，我来安排。", Ago(7h + 30min));
  Add("conv-a", "leader", "msg-3", "tool", "tests passed", Ago(7h + 20min));
  Add("conv-a", "leader", "msg-4", "user", "一条没有 turn 的输入", Ago(7h + 10min));
  Add("conv-a", "leader", "msg-5", "system", "系统提示", Ago(7h + 5min));
  Add("conv-a", "", "msg-6", "user", "无归属", Ago(7h + 4min));
  Add("conv-a", "leader", "msg-7", "assistant", "", Ago(7h));
  model_->Enqueue(OpenAIScript::TextAnswer(
      answerJSON("- 发布前跑完整测试", "董事长要求发布前测试", "Release Plan!!", {"msg-1"})));
  Make();
  manager_->Start(ctx_);
  manager_->Start(ctx_);

  EXPECT_EQ(WaitSql("SELECT phase, status, error FROM jobs WHERE phase = 'phase1'", "phase1|completed|"),
            "phase1|completed|");
  EXPECT_EQ(Sql("SELECT substr(rollout_id, 1, 8), source_revision, rollout_slug, from_message_id, "
                "through_message_id,"
                " has_direct_human, direct_human_message_ids, workspace_path FROM stage1_outputs"),
            R"(rollout-|1|release-plan|msg-1|msg-7|1|["msg-1"]|/work/conv-a)");
  EXPECT_EQ(Sql("SELECT conversation_id, agent_id, through_message_id FROM extraction_cursors"),
            "conv-a|leader|msg-7");
  // Phase two follows in the same background scan and holds a lease of its own meanwhile.
  EXPECT_EQ(WaitSql("SELECT count(*) FROM leases WHERE kind = 'phase1'", "0"), "0");

  ASSERT_EQ(model_->RequestCount(), 1u);
  const base::Json body = model_->Requests()[0].JsonBody();
  EXPECT_EQ(body["model"], "o3");
  EXPECT_EQ(body["reasoning_effort"], "low");
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_TRUE(
      body["messages"][0]["content"].get<std::string>().starts_with("你是 Velmar 长期记忆 Phase 1 提炼器。"));
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(
      body["messages"][1]["content"].get<std::string>(),
      "workspace_path: /work/conv-a\nconversation_id: conv-a\nagent_id: "
      "leader\n\nprevious_stage1_output:\nnull\n\n"
      "new_messages_json:\n"
      R"([{"id":"msg-1","role":"user","source_kind":"human","content":"以后发布前 \u003c先\u003e 跑 \u0026 测"},)"
      R"({"id":"msg-2","role":"assistant","source_kind":"agent_output","content":"好的，我来安排。"},)"
      R"({"id":"msg-3","role":"tool","source_kind":"tool_output","content":"tests passed"},)"
      R"({"id":"msg-4","role":"user","source_kind":"unknown_user_input","content":"一条没有 turn 的输入"}])");

  const auto spans = ExtractionSpans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, "memory.extract");
  EXPECT_EQ(spans[0].meta.Kind, "memory");
  EXPECT_EQ(spans[0].meta.Purpose, "memory_extraction");
  EXPECT_EQ(spans[0].meta.Capture, "summary");
  EXPECT_TRUE(spans[0].meta.Root);
  EXPECT_EQ(spans[0].meta.ConversationID, "conv-a");
  EXPECT_EQ(spans[0].meta.AgentID, "leader");
  EXPECT_EQ(spans[0].meta.JobID, Sql("SELECT id FROM jobs WHERE phase = 'phase1'"));
  EXPECT_EQ(spans[0].status, "succeeded");

  // One scan task: it waits for its next tick, which the unmoved clock never reaches.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  EXPECT_EQ(clock_.Waiters(), 1u);
}

TEST_F(ManagerTest, ALaterScanShowsThePreviousVersionAndRaisesTheRevision) {
  IdleStream("conv-a", 7h);
  model_->Enqueue(OpenAIScript::TextAnswer(answerJSON("第一版", "摘要一", "plan", {"msg-conv-a"})));
  model_->Enqueue(OpenAIScript::TextAnswer(answerJSON("第二版", "摘要二", "发布")));
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  const std::string rollout_id = Sql("SELECT rollout_id FROM stage1_outputs");
  Add("conv-a", "leader", "msg-late", "assistant", "补充说明", Ago(6h));
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);

  EXPECT_EQ(
      Sql("SELECT rollout_id, source_revision, raw_memory, rollout_slug, from_message_id, through_message_id,"
          " direct_human_message_ids FROM stage1_outputs"),
      rollout_id + R"(|2|第二版|plan|msg-conv-a|msg-late|[])");
  const std::string prompt = model_->Requests()[1].JsonBody()["messages"][1]["content"].get<std::string>();
  EXPECT_NE(
      prompt.find(R"(previous_stage1_output:
{"direct_human_message_ids":["msg-conv-a"],"raw_memory":"第一版","rollout_id":")" +
                  rollout_id + R"(","rollout_slug":"plan","rollout_summary":"摘要一","source_revision":1})"),
      std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find(R"([{"id":"msg-late","role":"assistant")"), std::string::npos) << prompt;
}

TEST_F(ManagerTest, IdleStreamsAreExtractedAtSixHoursAndForcedOnesEarlier) {
  IdleStream("conv-a", 5h + 59min);
  model_->SetFallback(OpenAIScript::TextAnswer(answerJSON("记忆", "摘要")));
  Make();
  EXPECT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  EXPECT_EQ(model_->RequestCount(), 0u);
  manager_->Start(ctx_);
  auto started = manager_->StartMemoryExtraction(ctx_);
  ASSERT_TRUE(started) << started.error().Text();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(manager_->ExtractionError(), "");
  EXPECT_EQ(Sql("SELECT conversation_id, source_revision FROM stage1_outputs"), "conv-a|1");

  IdleStream("conv-b", 6h);
  EXPECT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  EXPECT_EQ(Sql("SELECT conversation_id FROM stage1_outputs ORDER BY conversation_id"), "conv-a\nconv-b");
}

TEST_F(ManagerTest, AConversationAtWorkGetsNoJobEvenForced) {
  IdleStream("conv-a", 9h);
  ASSERT_TRUE(store_->CreateRun(ctx_, domain::Run{.ID = "run-1",
                                                  .ConversationID = "conv-a",
                                                  .AgentID = "leader",
                                                  .Status = "waiting_permission",
                                                  .CreatedAt = Ago(9h)}));
  Make();
  EXPECT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  manager_->Start(ctx_);
  ASSERT_TRUE(manager_->StartMemoryExtraction(ctx_));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Sql("SELECT count(*) FROM jobs WHERE phase = 'phase1'"), "0");
  EXPECT_EQ(model_->RequestCount(), 0u);
}

TEST_F(ManagerTest, AScanAttemptsTwoStreamsOldestConversationFirst) {
  IdleStream("conv-b", 7h, Ago(3h));
  IdleStream("conv-c", 7h, Ago(1h));
  IdleStream("conv-a", 7h, Ago(2h));
  model_->SetFallback(OpenAIScript::TextAnswer(answerJSON("记忆", "摘要")));
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 2);
  EXPECT_EQ(Sql("SELECT conversation_id FROM stage1_outputs ORDER BY conversation_id"), "conv-a\nconv-b");
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  EXPECT_EQ(Sql("SELECT count(*) FROM jobs WHERE phase = 'phase1' AND status = 'completed'"), "3");
}

TEST_F(ManagerTest, BadAnswersFailTheJobAndMoveNothing) {
  struct Case {
    std::string answer;
    std::string error;  // a prefix for the decoder's own words
  } cases[] = {
      {"}{", "模型没有返回 JSON 对象"},
      {R"({"no_memory":"false","raw_memory":"x","rollout_summary":"y"})", "解析模型 JSON 失败: "},
      {answerJSON("记忆", "摘要", "s", {"msg-reply"}), R"(Phase 1 引用了非真人或未知消息 "msg-reply")"},
      {answerJSON("记忆", "  "), "Phase 1 输出缺少 rollout_summary"},
  };
  Conversation("conv-a", Ago(7h));
  Human("conv-a", "leader", "msg-ask", "请整理", Ago(8h));
  Add("conv-a", "leader", "msg-reply", "assistant", "已整理", Ago(7h));
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    model_->Enqueue(OpenAIScript::TextAnswer(c.answer));
    ASSERT_TRUE(manager_->ScanOnce(ctx_));  // a background scan only logs
    const std::string job = Sql(
        "SELECT status, error FROM jobs WHERE phase = 'phase1' ORDER BY started_at DESC, rowid DESC LIMIT 1");
    EXPECT_TRUE(job.starts_with("failed|" + c.error)) << job;
    EXPECT_EQ(Sql("SELECT count(*) FROM extraction_cursors"), "0");
    EXPECT_EQ(Sql("SELECT count(*) FROM stage1_outputs"), "0");
    EXPECT_EQ(Sql("SELECT count(*) FROM leases"), "0");
    EXPECT_NE(sink_->Text().find("长期记忆 Phase 1 提炼失败"), std::string::npos);
  }
  // A fenced answer and a "no memory" answer move the cursor; only the first saves.
  model_->Enqueue(
      OpenAIScript::TextAnswer("```json\n" + answerJSON("记忆", "摘要", "s", {"msg-ask"}) + "\n```"));
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  Add("conv-a", "leader", "msg-more", "assistant", "闲聊", Ago(6h));
  model_->Enqueue(OpenAIScript::TextAnswer(R"({"no_memory":true})"));
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  EXPECT_EQ(Sql("SELECT source_revision, raw_memory FROM stage1_outputs"), "1|记忆");
  EXPECT_EQ(Sql("SELECT through_message_id FROM extraction_cursors"), "msg-more");
  EXPECT_EQ(
      Sql("SELECT status FROM jobs WHERE phase = 'phase1' ORDER BY started_at DESC, rowid DESC LIMIT 2"),
      "no_output\ncompleted");
}

TEST_F(ManagerTest, AStalledModelFailsAtTheLimitAndItsConnectionIsClosed) {
  IdleStream("conv-a", 7h);
  OpenAIScript stall;
  stall.Text("{\"raw_memory\":").Stall();
  model_->Enqueue(stall);
  Make();
  auto scan = std::async(std::launch::async, [this] { return manager_->ScanOnce(ctx_); });
  // The stream is open (the client logs it once the answer's headers came), then the limit passes.
  const bool opened = WaitLogged("模型流已创建");
  clock_.Advance(3min);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(scan.get());
  EXPECT_TRUE(model_->WaitForClientsGone(1));
  EXPECT_EQ(Sql("SELECT status, error FROM jobs WHERE phase = 'phase1'"), "failed|context deadline exceeded");
  EXPECT_EQ(Sql("SELECT count(*) FROM leases"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM extraction_cursors"), "0");
  const auto spans = ExtractionSpans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status, "cancelled");
  EXPECT_EQ(spans[0].error_type, "cancelled");
}

TEST_F(ManagerTest, ManualExtractionStartsOnceAndNeedsTheSwitchAndAStartedManager) {
  IdleStream("conv-a", 1h);  // not idle yet: only a forced scan takes it
  Make({.ScanInterval = 24h});
  auto refused = manager_->StartMemoryExtraction(ctx_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "长期记忆服务尚未启动");

  OpenAIScript stall;
  stall.Text("{").Stall();
  model_->Enqueue(stall);
  manager_->Start(ctx_);
  auto first = manager_->StartMemoryExtraction(ctx_);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, (extensions::MemoryExtractionStart{.Started = true, .Running = true}));
  ASSERT_TRUE(model_->WaitForRequests(1));
  auto second = manager_->StartMemoryExtraction(ctx_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (extensions::MemoryExtractionStart{.Started = false, .Running = true}));
  const bool opened = WaitLogged("模型流已创建");
  clock_.Advance(3min);  // the model call's limit
  ASSERT_TRUE(opened);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(model_->RequestCount(), 1u);
  EXPECT_EQ(manager_->ExtractionError(), "1 个会话提炼失败，首个原因: context deadline exceeded");
  EXPECT_NE(sink_->Text().find("主动整理长期记忆失败"), std::string::npos);

  SetSettings([](domain::Settings& s) { s.Company.LongMemory.Enabled = false; });
  auto off = manager_->StartMemoryExtraction(ctx_);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().Text(), "请先开启长期记忆服务");

  SetSettings([](domain::Settings& s) { s.Company.LongMemory.Enabled = true; });
  ASSERT_TRUE(manager_->Close());
  auto closed = manager_->StartMemoryExtraction(ctx_);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), "长期记忆服务尚未启动");
  manager_.reset();
}

// Close during the attempt of the first background scan (7 h: idle), or of a manual extraction
// (1 h: only forced): it waits for either before it closes memory.db, which holds the job
// "failed" and no lease, and nothing is logged.
void ManagerTest::ShutDownDuringAnAttempt(bool manual) {
  IdleStream("conv-a", manual ? 1h : 7h);
  OpenAIScript stall;
  stall.Stall();
  model_->Enqueue(stall);
  Make();
  manager_->Start(ctx_);
  if (manual) {
    ASSERT_TRUE(manager_->StartMemoryExtraction(ctx_));
  }
  ASSERT_TRUE(model_->WaitForRequests(1));
  ASSERT_TRUE(manager_->Close());
  EXPECT_FALSE(manager_->ExtractionRunning());
  EXPECT_EQ(manager_->ExtractionError(), "");
  manager_.reset();
  EXPECT_TRUE(model_->WaitForClientsGone(1));
  // Cancelled while the provider was still being asked, the client names the request.
  const std::string job = Sql("SELECT status, error FROM jobs WHERE phase = 'phase1'");
  EXPECT_TRUE(job.starts_with("failed|") && job.ends_with("context canceled")) << job;
  EXPECT_EQ(Sql("SELECT count(*) FROM leases"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM extraction_cursors"), "0");
  EXPECT_EQ(sink_->Text().find("level=WARN"), std::string::npos) << sink_->Text();
  EXPECT_EQ(sink_->Text().find("level=ERROR"), std::string::npos) << sink_->Text();
}

TEST_F(ManagerTest, ShutdownDuringABackgroundAttemptLogsNothingAndReleasesTheLease) {
  ShutDownDuringAnAttempt(false);
}

TEST_F(ManagerTest, ShutdownDuringAManualExtractionLogsNothingAndReleasesTheLease) {
  ShutDownDuringAnAttempt(true);
}

TEST_F(ManagerTest, LongStreamsAreExtractedInBatches) {
  Conversation("conv-a", Ago(7h));
  Add("conv-a", "leader", "msg-00", "assistant", std::string(1'000'000, 'h'), Ago(9h));
  for (int i = 1; i < 40; ++i) {
    const std::string id = std::string("msg-") + (i < 10 ? "0" : "") + std::to_string(i);
    Add("conv-a", "leader", id, "assistant", std::string(6000, 'a' + i % 26), Ago(9h).Add(i * 1s));
  }
  model_->SetFallback(OpenAIScript::TextAnswer(answerJSON("记忆", "摘要")));
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  EXPECT_EQ(Sql("SELECT through_message_id FROM extraction_cursors"), "msg-36");
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  EXPECT_EQ(Sql("SELECT through_message_id, source_revision FROM stage1_outputs"), "msg-39|2");

  auto evidence = [this](size_t request) {
    const std::string prompt =
        model_->Requests()[request].JsonBody()["messages"][1]["content"].get<std::string>();
    return base::ParseJson(prompt.substr(prompt.find("new_messages_json:\n") + 19)).value_or(base::Json());
  };
  const base::Json first = evidence(0);
  ASSERT_EQ(first.size(), 37u);
  EXPECT_EQ(first[0]["content"].get<std::string>(), std::string(6000, 'h') + "…");
  EXPECT_EQ(first[36]["id"], "msg-36");
  const base::Json second = evidence(1);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0]["id"], "msg-37");
}

TEST_F(ManagerTest, KeysInTheConversationAreKeptNowhere) {
  const std::string openai_key = "sk-proj-CANARY0123456789abcdef";
  const std::string github_token = "ghp_CANARY0123456789abcdefghijklmnopqrst";
  Conversation("conv-a", Ago(7h));
  Human("conv-a", "leader", "msg-1", "用这个 key: " + openai_key + " 部署", Ago(8h));
  Add("conv-a", "leader", "msg-2", "tool", "GITHUB_TOKEN " + github_token, Ago(7h));
  model_->Enqueue(OpenAIScript::TextAnswer(answerJSON("部署用 " + openai_key + "，推送用 " + github_token,
                                                      "密钥 " + openai_key, "deploy", {"msg-1"})));
  model_->Enqueue(OpenAIScript::TextAnswer(R"({"no_memory":true})"));
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  Add("conv-a", "leader", "msg-3", "assistant", "完成", Ago(6h));
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  ASSERT_EQ(model_->RequestCount(), 2u);
  ASSERT_TRUE(manager_->Close());
  manager_.reset();

  const std::string dump = testsupport::RunSqliteCli(MemoryDB(), ".dump");
  EXPECT_NE(dump.find("部署用 [已脱敏]，推送用 [已脱敏]"), std::string::npos) << dump;
  auto db = Store::OpenStore(MemoryDB());
  ASSERT_TRUE(db);
  auto rollouts = (*db)->ListAllRollouts(ctx_);
  ASSERT_TRUE(rollouts);
  auto workspace = Workspace::NewWorkspace((dir_.path() / "memories").string());
  ASSERT_TRUE(workspace);
  auto staged = workspace->PreparePhase2Staging(ctx_, **db, "memory-job-1", *rollouts);
  ASSERT_TRUE(staged) << staged.error().Text();
  std::ifstream file(std::filesystem::path(staged->Path) / "raw_memories.md");
  const std::string raw_memories((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(raw_memories.find("[已脱敏]"), std::string::npos) << raw_memories;
  ASSERT_TRUE((*db)->Close());

  for (const std::string& secret : {openai_key, github_token, std::string("CANARY0123456789")}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    EXPECT_EQ(raw_memories.find(secret), std::string::npos) << secret;
    for (const auto& request : model_->Requests())
      EXPECT_EQ(request.body.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ManagerTest, ConstructionRemovesOldWriteLeftoversAndNeedsASource) {
  const std::filesystem::path memories = dir_.path() / "memories" / "staging";
  std::filesystem::create_directories(memories);
  std::ofstream(memories / ".memory-old.tmp") << "sk-leftover";
  std::ofstream(memories / ".memory-new.tmp") << "in flight";
  std::ofstream(memories / "notes.tmp") << "kept";
  const timespec old_time[2] = {{.tv_sec = clock_.Now().Unix() - 120, .tv_nsec = 0},
                                {.tv_sec = clock_.Now().Unix() - 120, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (memories / ".memory-old.tmp").c_str(), old_time, 0), 0);
  Make();
  EXPECT_FALSE(std::filesystem::exists(memories / ".memory-old.tmp"));
  EXPECT_TRUE(std::filesystem::exists(memories / ".memory-new.tmp"));
  EXPECT_TRUE(std::filesystem::exists(memories / "notes.tmp"));

  Source missing = Source::Of(store_);
  missing.Turns = nullptr;
  auto refused = Manager::NewManager(dir_.path().string(), missing, client_, logging::Logger(), {}, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "长期记忆缺少原始会话数据源");
}

TEST(ManagerConfigTest, BlankValuesTakeTheDefaults) {
  const Config defaults{.IdleAfter = 6h,
                        .ScanInterval = 5min,
                        .LeaseDuration = 20min,
                        .Phase2LeaseDuration = 1h,
                        .Phase2Heartbeat = 90s,
                        .Phase2RetryDelay = 1h,
                        .MaxPhase1AttemptsPerScan = 2,
                        .MaxRawMemories = 256,
                        .UnusedRetention = 720h,
                        .ExtractionTimeout = 3min,
                        .Phase1BatchTokens = 60000,
                        .ReasoningEffort = "low"};
  EXPECT_EQ(normalizeConfig({}), defaults);
  EXPECT_EQ(normalizeConfig({.ScanInterval = -5min}).ScanInterval, 5min);
  EXPECT_EQ(normalizeConfig({.MaxPhase1AttemptsPerScan = -1}).MaxPhase1AttemptsPerScan, 2);
  EXPECT_EQ(normalizeConfig({.ReasoningEffort = "  high "}).ReasoningEffort, "  high ");
  EXPECT_EQ(normalizeConfig({.ReasoningEffort = "   "}).ReasoningEffort, "low");
  EXPECT_EQ(normalizeConfig({.IdleAfter = 1min, .ModelName = " m "}).IdleAfter, 1min);
  EXPECT_EQ(normalizeConfig({.ModelName = " m "}).ModelName, " m ");
}

}  // namespace
}  // namespace velmar::longmemory
