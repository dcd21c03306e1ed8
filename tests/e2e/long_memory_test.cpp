// Long-term memory on the running program: with the company's switch on, the scan right after
// start-up condenses a conversation that has been quiet for hours and consolidates it into the
// first generation, with the scriptable server as the extraction model and as the model of the
// consolidating agent; memory.db is read with sqlite3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/longmemory/store.h"
#include "internal/longmemory/workspace.h"
#include "internal/store/conversation_test_util.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/secret_samples.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

// Runs the server program against a scripted model and follows its long-term memory from a chat,
// through an extraction and a consolidating agent, to the files and database rows of a published
// generation, and back into later chats. One base fixture switches memory on and reads memory.db;
// one derived fixture starts without memory settings, another publishes a ready generation before
// the program starts. Model answers are served from a queue, so they must be queued in the order
// the program will ask: the extraction, the agent's tool calls, then its closing text. Seeding and
// publishing come before the start, and background jobs are polled for.
domain::Message TextMessage(std::string id, std::string_view role, std::string text, base::Time at) {
  domain::Message m = store::testing::MakeMessage(std::move(id), "conv-1", "leader", role, "", at);
  m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

class LongMemoryProgram : public testing::ModelProgram {
 protected:
  // The block is appended, so settings already in config.yaml stay. "local/chat" names a provider
  // and its model, and requests to the model then carry just "chat".
  void SetUp() override {
    StartModel();
    // The extraction model padded with blanks: the request names it trimmed.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app)
        << "company:\n  longMemory:\n    enabled: true\n    extractModelName: \"  local/chat  \"\n"
        << "    consolidationModelName: local/chat\n";
  }

  std::filesystem::path Memories() const { return home_.path() / ".velmar" / "workspaces" / "memories"; }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // The status stays 0 until a response fills it. Error() gives "" for a body that is no JSON
  // object, since a lookup by key needs one.
  struct Answer {
    int status = 0;
    base::Json json;
    std::string Error() const { return json.is_object() ? json.value("error", "") : ""; }
  };
  // A body that does not parse becomes a null value instead of failing here, so a test can still
  // compare the status.
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    const testsupport::HttpResponse resp = testing::Call(Addr(), method, target, body);
    return {resp.status, base::ParseJson(resp.body).value_or(base::Json())};
  }

  // Gives "" while memory.db does not exist, so polling may begin before the program has created
  // it. Trailing newlines are cut, and expected texts therefore end without one.
  std::string MemorySql(const std::string& sql) {
    if (!std::filesystem::exists(Memories() / "memory.db")) return "";
    std::string out = testsupport::RunSqliteCli((Memories() / "memory.db").string(), sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Polls memory.db until sql answers want (or kStateWait passes); the last answer.
  std::string WaitMemorySql(const std::string& sql, std::string_view want) {
    // The deadline uses the monotonic clock, so a change of the system time cannot cut the wait
    // short. The query runs at least once, and on a timeout the last answer goes back for the
    // caller's comparison to show.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
    std::string got = MemorySql(sql);
    while (got != want && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      got = MemorySql(sql);
    }
    return got;
  }

  // The chairman's message (a turn of source "human") of eight hours ago and its answer, quiet long
  // enough to be extracted.
  void SeedQuietConversation(std::string asked_text, std::string answer_text) {
    // With these times the question is 8 hours old and the answer 8 - 1 = 7 hours old. That is
    // past the six idle hours the program logs at its start; an answer less than six hours old
    // would not count as quiet.
    const base::Time asked = base::Time::Now().UTC().Add(-8h);
    const base::Time answered = asked.Add(1h);
    Seed([&](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = "/srv/project";
      // The conversation's own time is set to that of its last message, so it does not look
      // freshly changed.
      c.UpdatedAt = answered;
      const domain::ConversationTurn turn =
          store::testing::MakeTurn("turn-msg-1", "conv-1", "leader", asked, "completed");
      // The order matters: the conversation must exist before the turn and messages that name it,
      // and the first step that fails stops the rest.
      return s.CreateConversation({}, c) &&
             s.CreateConversationTurnWithMessage(
                 {}, turn, TextMessage("msg-1", domain::kRoleUser, std::move(asked_text), asked)) &&
             s.AddMessage({}, TextMessage("msg-2", domain::kRoleAssistant, std::move(answer_text), answered));
    });
  }
  // The extraction model's answer: a memory of the chairman's message.
  void EnqueueExtraction(const std::string& raw_memory, const std::string& summary) {
    base::Json answer = base::Json::object();
    answer["no_memory"] = false;
    answer["raw_memory"] = raw_memory;
    answer["rollout_summary"] = summary;
    answer["rollout_slug"] = "notes";
    // msg-1 is the human's message in the seeded conversation; the assistant's msg-2 would not be
    // a direct human source.
    answer["direct_human_message_ids"] = std::vector<std::string>{"msg-1"};
    model_->Enqueue(OpenAIScript::TextAnswer(base::EncodeJson(answer)));
  }
  // The consolidating agent writes the handbook and the summary, and ends.
  void EnqueueConsolidation() {
    // Both files are written by two tool calls within a single model answer, numbered 0 and 1.
    OpenAIScript agent;
    agent.ToolCall(0, "call-1", "write",
                   base::EncodeJson(
                       base::Json{{"file_path", "MEMORY.md"},
                                  {"content", "# Task Group: Notes\n\nscope: boss_preference\n\n- 笔记\n"}}));
    agent.ToolCall(
        1, "call-2", "write",
        base::EncodeJson(base::Json{{"file_path", "memory_summary.md"}, {"content", "v1\n\n- Notes\n"}}));
    // A consolidation uses up two queued answers: the one with the tool calls, and the text that
    // ends the agent once the tool results have been sent back.
    model_->Enqueue(agent.Finish("tool_calls").Done());
    model_->Enqueue(OpenAIScript::TextAnswer("已完成"));
  }
  // Every file below the memory folder, memory.db and its journal included, as one text.
  std::string EveryMemoryFile() const {
    // The order of the files is not defined, so the text is fit for searching but not for
    // comparing.
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Memories())) {
      if (entry.is_regular_file()) all += testsupport::ReadFile(entry.path().string());
    }
    return all;
  }
};

// Follows one conversation through both phases and then checks each place they leave a trace: the
// jobs, the extracted row, the cursor, the leases, the generation's files, the agent's events, the
// requests to the model and the diagnostics.
TEST_F(LongMemoryProgram, TheScanAfterStartUpExtractsAQuietConversationAndPublishesTheFirstGeneration) {
  const base::Time now = base::Time::Now().UTC();
  SeedQuietConversation("以后先写测试", "收到 & 照办");
  // What a killed write left in the memory folder a while ago goes at start-up.
  std::filesystem::create_directories(Memories());
  const std::filesystem::path leftover = Memories() / ".memory-killed.tmp";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // file's times are set back; a later write would make it look new again.
  std::ofstream(leftover) << "half a file";
  // Both the access and the modification time are put 600 seconds, or ten minutes, into the past.
  const timespec old_time[2] = {{.tv_sec = now.Unix() - 600, .tv_nsec = 0},
                                {.tv_sec = now.Unix() - 600, .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), old_time, 0), 0);

  base::Json answer = base::Json::object();
  answer["no_memory"] = false;
  answer["raw_memory"] = "- 董事长要求先写测试";
  answer["rollout_summary"] = "测试优先";
  answer["rollout_slug"] = "Tests First";
  answer["direct_human_message_ids"] = std::vector<std::string>{"msg-1"};
  // The JSON is wrapped in a Markdown code fence, which the program has to strip before reading
  // it. The slug holds a capital and a space on purpose: "Tests First" is stored as "tests-first".
  model_->Enqueue(OpenAIScript::TextAnswer("```json\n" + base::EncodeJson(answer) + "\n```"));
  // The consolidating agent writes the handbook and the summary, tries the settings file, and ends.
  const std::string handbook = "# Task Group: Testing first\n\nscope: boss_preference\n\n- 先写测试\n";
  OpenAIScript agent;
  agent.ToolCall(0, "call-1", "write",
                 base::EncodeJson(base::Json{{"file_path", "MEMORY.md"}, {"content", handbook}}));
  agent.ToolCall(1, "call-2", "write",
                 base::EncodeJson(
                     base::Json{{"file_path", "memory_summary.md"}, {"content", "v1\n\n- Testing first\n"}}));
  // Seen from a folder generations/<name> below the memory folder, four steps up lead to .velmar,
  // where config.yaml lies. The call must come back as an error.
  agent.ToolCall(2, "call-3", "read", base::EncodeJson(base::Json{{"file_path", "../../../../config.yaml"}}));
  agent.Finish("tool_calls").Done();
  model_->Enqueue(agent);
  model_->Enqueue(OpenAIScript::TextAnswer("已完成"));

  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Rows in rowid order are in the order the jobs were added. The error column is empty, so each
  // line ends with a bar; an error text would break the match and show in the output.
  EXPECT_EQ(WaitMemorySql("SELECT phase, status, error FROM jobs ORDER BY rowid",
                          "phase1|completed|\nphase2|completed|"),
            "phase1|completed|\nphase2|completed|")
      << child.Output();
  // The rollout ID differs from run to run, so just its first eight characters, "rollout-", are
  // compared.
  EXPECT_EQ(
      MemorySql("SELECT substr(rollout_id, 1, 8), source_revision, rollout_slug, raw_memory, workspace_path,"
                " direct_human_message_ids FROM stage1_outputs"),
      R"(rollout-|1|tests-first|- 董事长要求先写测试|/srv/project|["msg-1"])");
  // The cursor stands at the conversation's last message, the assistant's answer, and not at the
  // human message the memory came from.
  EXPECT_EQ(MemorySql("SELECT conversation_id, agent_id, through_message_id FROM extraction_cursors"),
            "conv-1|leader|msg-2");
  // Both jobs have ended, so a lease still here would be one that was not given back.
  EXPECT_EQ(MemorySql("SELECT count(*) FROM leases"), "0");
  EXPECT_FALSE(std::filesystem::exists(leftover));

  // The metadata value is the name of the folder under generations that holds the published files,
  // and the next check uses it as a path.
  const std::string generation = MemorySql("SELECT value FROM metadata WHERE key = 'active_generation'");
  ASSERT_TRUE(generation.starts_with("memory-generation-")) << generation;
  EXPECT_EQ(testsupport::ReadFile((Memories() / "generations" / generation / "MEMORY.md").string()),
            handbook);
  // The handbook is found at the top of the memory folder too, with the same text as in the
  // generation.
  EXPECT_EQ(testsupport::ReadFile((Memories() / "MEMORY.md").string()), handbook);
  EXPECT_EQ(MemorySql("SELECT status, attempt_count FROM phase2_state"), "completed|0");
  EXPECT_EQ(MemorySql("SELECT model, status FROM phase2_agent_sessions"), "local/chat|completed");
  // The two writes succeeded and the read outside the folder failed, yet the agent went on and its
  // session still counts as completed.
  EXPECT_EQ(
      MemorySql("SELECT tool_call_id, is_error FROM phase2_agent_events WHERE event_type = 'tool.completed'"),
      "call-1|0\ncall-2|0\ncall-3|1");

  // One request for the extraction and two for the agent: the first brought its tool calls, the
  // second carried their results back. The indexes below rely on this order.
  ASSERT_EQ(model_->RequestCount(), 3u);
  EXPECT_EQ(model_->Requests()[1].JsonBody()["model"], "chat");
  // This request holds the result of the refused read. The settings file contains the key
  // "longMemory", so finding it here would mean that its content reached the model.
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
  // The background scan's jobs are in the diagnostics too.
  EXPECT_EQ(WaitObsSql("SELECT json_extract(value_json, '$.name') || '|' || status FROM obs_spans"
                       " WHERE json_extract(value_json, '$.kind') = 'memory' ORDER BY start_ns",
                       "memory.extract|succeeded\nmemory.consolidate|succeeded"),
            "memory.extract|succeeded\nmemory.consolidate|succeeded");

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
  // Looked for after the exit, so the log includes what was written during the shutdown.
  EXPECT_EQ(child.Output().find("长期记忆扫描失败"), std::string::npos) << child.Output();
}

// A velmar killed while its consolidating agent works leaves its lease and job behind; the next
// start sees that their process is gone, frees the lease and ends the job, and consolidates again.
TEST_F(LongMemoryProgram, AKillDuringConsolidationLeavesTheNextStartFreeToConsolidate) {
  SeedQuietConversation("以后先写测试", "收到");
  // Just the extraction gets an answer now. The consolidation's answers are queued after the kill,
  // so the first program cannot finish it.
  EnqueueExtraction("- 董事长要求先写测试", "测试优先");
  model_->Enqueue(OpenAIScript().Stall());  // the agent's first model call never answers
  {
    auto [child, health] = StartServing(Offline());
    ASSERT_TRUE(health.has_value()) << child.Output();
    // The second request is the agent's stalled call, so from here on the consolidation is known
    // to be under way.
    ASSERT_TRUE(model_->WaitForRequests(2)) << child.Output();
    ASSERT_EQ(
        WaitMemorySql("SELECT phase, status FROM jobs ORDER BY rowid", "phase1|completed\nphase2|running"),
        "phase1|completed\nphase2|running");
    // The lease is held at the moment of the kill; without this check the later count of zero
    // would not show that the next start freed it.
    ASSERT_EQ(MemorySql("SELECT kind FROM leases"), "phase2");
    // SIGKILL cannot be caught, so the program gets no chance to release its lease or end its job.
    child.Signal(SIGKILL);
    // An end by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    ASSERT_EQ(child.Wait(10s), 128 + SIGKILL);
  }
  // The model server outlives the killed program, so its held answer is let go before the second
  // program starts to ask.
  model_->ReleaseStalls();

  // No extraction is queued again: its result was stored before the kill, so the second program
  // goes straight to the consolidation.
  EnqueueConsolidation();
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // The interrupted job keeps its row and becomes failed with a reason, and the new attempt is a
  // third row. A single phase1 row shows that the conversation was not extracted twice.
  EXPECT_EQ(
      WaitMemorySql("SELECT phase, status, error FROM jobs ORDER BY rowid",
                    "phase1|completed|\nphase2|failed|服务重启或新任务开始前未正常结束\nphase2|completed|"),
      "phase1|completed|\nphase2|failed|服务重启或新任务开始前未正常结束\nphase2|completed|")
      << child.Output();
  // Sorted by start, the killed program's session comes first and is failed like its job.
  EXPECT_EQ(MemorySql("SELECT status FROM phase2_agent_sessions ORDER BY started_at"), "failed\ncompleted");
  EXPECT_EQ(MemorySql("SELECT status FROM phase2_state"), "completed");
  EXPECT_EQ(MemorySql("SELECT count(*) FROM leases"), "0");
  EXPECT_TRUE(MemorySql("SELECT value FROM metadata WHERE key = 'active_generation'")
                  .starts_with("memory-generation-"));
  EXPECT_NE(child.Output().find("msg=已释放已退出进程的长期记忆租约"), std::string::npos) << child.Output();

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

// A company whose settings never named a memory model: one configured provider, memory switched
// on from the company settings, and the chairman's "立即提取".
class FreshCompanyMemoryProgram : public LongMemoryProgram {
 protected:
  // The base class's SetUp is left out on purpose, as it would write the memory block into
  // config.yaml.
  void SetUp() override { StartModel(); }
};

TEST_F(FreshCompanyMemoryProgram, TheFirstManualExtractionRunsOnTheDefaultModelAndLeavesBothSpans) {
  // One minute is far too recent for the scan of quiet conversations, so an extraction here comes
  // from the manual request.
  const base::Time at = base::Time::Now().UTC().Add(-1min);
  Seed([&](store::SQLiteStore& s) {
    domain::Conversation c = store::testing::MakeConversation("conv-1");
    c.WorkspacePath = "/srv/project";
    c.UpdatedAt = at;
    return s.CreateConversation({}, c) &&
           s.AddMessage({}, TextMessage("msg-1", domain::kRoleUser, "发布前先跑测试", at));
  });
  // No direct human messages are named here: the seeded message was added without a turn of its
  // own.
  base::Json answer = base::Json::object();
  answer["no_memory"] = false;
  answer["raw_memory"] = "- 发布前先跑测试";
  answer["rollout_summary"] = "发布流程";
  answer["rollout_slug"] = "release";
  model_->Enqueue(OpenAIScript::TextAnswer(base::EncodeJson(answer)));
  OpenAIScript agent;
  agent.ToolCall(
      0, "call-1", "write",
      base::EncodeJson(base::Json{{"file_path", "MEMORY.md"},
                                  {"content", "# Task Group: Release\n\nscope: project\n\n- 先跑测试\n"}}));
  agent.ToolCall(
      1, "call-2", "write",
      base::EncodeJson(base::Json{{"file_path", "memory_summary.md"}, {"content", "v1\n\n- Release\n"}}));
  agent.Finish("tool_calls").Done();
  model_->Enqueue(agent);
  model_->Enqueue(OpenAIScript::TextAnswer("已完成"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  // The settings are read, changed and sent back as a whole, so values the test does not touch
  // return as they were.
  Answer company = Call("GET", "/api/settings/company");
  ASSERT_EQ(company.status, 200);
  // Memory is off and both model names are empty in a company that never set them.
  EXPECT_EQ(
      company.json["settings"]["longMemory"],
      base::ParseJson(R"({"enabled":false,"extractModelName":"","consolidationModelName":""})").value());
  company.json["settings"]["name"] = "星河科技";
  company.json["settings"]["longMemory"]["enabled"] = true;
  const Answer switched = Call("PUT", "/api/settings/company", base::EncodeJson(company.json["settings"]));
  ASSERT_EQ(switched.status, 200) << switched.json.dump();
  // Empty names fall back to a default model that can be used, so the page has no problem to
  // report.
  EXPECT_FALSE(Call("GET", "/api/company/long-memory").json.contains("modelProblems"));

  const Answer started = Call("POST", "/api/company/long-memory/extract");
  EXPECT_EQ(started.status, 202) << started.json.dump();
  EXPECT_EQ(WaitMemorySql("SELECT phase, status, error FROM jobs ORDER BY rowid",
                          "phase1|completed|\nphase2|completed|"),
            "phase1|completed|\nphase2|completed|")
      << child.Output();
  ASSERT_EQ(model_->RequestCount(), 3u);
  // The same model answered the extraction and both calls of the agent, though the settings name
  // none.
  for (const auto& request : model_->Requests()) EXPECT_EQ(request.JsonBody()["model"], "chat");
  EXPECT_EQ(Call("GET", "/api/company/long-memory").json["overview"].value("lastError", ""), "");

  // Each job's span, under the job's ID, with its outcome.
  const std::string jobs =
      MemorySql("SELECT group_concat(id, ',') FROM (SELECT id FROM jobs ORDER BY rowid)");
  // The two IDs arrive joined by a comma, oldest first: "a,b" gives job1 "a" and job2 "b".
  const std::string job1 = jobs.substr(0, jobs.find(','));
  const std::string job2 = jobs.substr(jobs.find(',') + 1);
  // The consolidation belongs to no conversation, so its line ends with a bar. The query replaces
  // the NULL by an empty text, as the whole line would otherwise be NULL.
  const std::string want =
      "memory.extract|succeeded|" + job1 + "|conv-1\nmemory.consolidate|succeeded|" + job2 + "|";
  EXPECT_EQ(WaitObsSql("SELECT json_extract(value_json, '$.name') || '|' || status || '|' ||"
                       " json_extract(value_json, '$.jobId') || '|' ||"
                       " ifnull(json_extract(value_json, '$.conversationId'), '') FROM obs_spans"
                       " WHERE json_extract(value_json, '$.name') LIKE 'memory.%' ORDER BY start_ns",
                       want),
            want);
  // Each purpose must return its own single trace, so the filter is checked together with the
  // trace's fields.
  for (const auto& [purpose, name] : std::vector<std::pair<std::string, std::string>>{
           {"memory_extraction", "memory.extract"}, {"memory_consolidation", "memory.consolidate"}}) {
    const Answer traces = Call("GET", "/api/observability/traces?purpose=" + purpose);
    ASSERT_EQ(traces.status, 200) << traces.json.dump();
    ASSERT_EQ(traces.json["traces"].size(), 1u) << purpose << ": " << traces.json.dump();
    EXPECT_EQ(traces.json["traces"][0]["name"], name);
    EXPECT_EQ(traces.json["traces"][0]["kind"], "memory");
    EXPECT_EQ(traces.json["traces"][0]["status"], "succeeded");
  }

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

// Keys pasted into a chat, in every format the scrubber knows, reach neither the extraction model
// nor the memory: not memory.db, not the files of the published generation.
TEST_F(LongMemoryProgram, NoKnownSecretFormatReachesTheExtractionModelOrTheMemory) {
  const std::string secrets = testsupport::AllSecretSamples();
  // The samples stand in the user's message and in the assistant's answer, so both roles pass
  // through the scrubber.
  SeedQuietConversation("这些是部署要用的：\n" + secrets, "收到：\n" + secrets);
  // The model's answer repeats the samples, which tests the way back as well: even if a model
  // returned a key, it must not be stored. One sample goes into the summary because that is a
  // separate field.
  EnqueueExtraction("- 部署凭据：\n" + secrets,
                    "部署凭据 " + std::string(testsupport::kSecretSamples[2].text));
  EnqueueConsolidation();
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  EXPECT_EQ(
      WaitMemorySql("SELECT phase, status FROM jobs ORDER BY rowid", "phase1|completed\nphase2|completed"),
      "phase1|completed\nphase2|completed")
      << child.Output();
  // The program is stopped before the files are read, so nothing is written between the checks.
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();

  const std::vector<testsupport::RecordedRequest> requests = model_->Requests();
  ASSERT_FALSE(requests.empty());
  const std::string extraction = requests[0].body;
  // The marker shows that the text was sent with its keys masked; a message left out altogether
  // would also pass the search for keys below.
  EXPECT_NE(extraction.find("[已脱敏]"), std::string::npos) << extraction;
  const std::string memory = EveryMemoryFile();
  // The same holds for the memory: the marker proves that the entry was stored and masked, not
  // dropped.
  EXPECT_NE(memory.find("[已脱敏]"), std::string::npos);
  for (const testsupport::SecretSample& sample : testsupport::kSecretSamples) {
    EXPECT_EQ(memory.find(sample.secret), std::string::npos) << sample.format;
    for (const auto& request : requests) {  // the extraction and the consolidating agent's calls
      EXPECT_EQ(request.body.find(sample.secret), std::string::npos) << sample.format << "\n" << request.body;
    }
  }
}

// The memory page and the agents' recall on the running program, over a generation published
// beside it (as phase two leaves one) while it is not running.
class MemoryRecallProgram : public LongMemoryProgram {
 protected:
  // One fixed ID ties together the stored rollout, the name of its summary file, the citations and
  // the expected answers.
  static constexpr const char* kRollout = "rollout-0000000000000000000000aa";

  // The base class's SetUp runs first, so memory is switched on here, unlike in the fixture that
  // skips it.
  void SetUp() override {
    LongMemoryProgram::SetUp();
    // A team leader whose own toolbox holds only "read".
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.WorkspacePath = home_.File("workspace");
      // The participant's ID "pl" is what requests name as agent_id, while "el1" links it to the
      // employee below.
      c.Participants = {
          {.ID = "pl", .EmployeeID = "el1", .Type = "001", .Name = "Lead", .Role = "team_leader"}};
      domain::Employee e{.ID = "el1", .Name = "el1", .Role = "team_leader", .Status = "active"};
      // Because "read" is the one tool granted, memory tools offered in a request must come from
      // the memory service and not from the toolbox.
      e.RuntimeConfig =
          domain::EmployeeRuntimeConfig{.SystemPrompt = "你是同事。", .Toolbox = {.Tools = {"read"}}};
      return s.CreateConversation({}, c) && s.CreateEmployee({}, e);
    });
  }

  // Publishes one generation over one rollout, with these files over the canonical ones.
  void Publish(const std::map<std::string, std::string>& files) {
    // Works on the files and memory.db directly, so call it before the program starts. It saves
    // the rollout, stages the generation's folder, replaces files in it and then makes it the
    // active one.
    auto db = longmemory::Store::OpenStore((Memories() / "memory.db").string());
    ASSERT_TRUE(db) << db.error().Text();
    auto ws = longmemory::Workspace::NewWorkspace(Memories().string());
    ASSERT_TRUE(ws);
    const base::Time now = base::Time::Now().UTC();
    const longmemory::Rollout rollout{.ID = kRollout,
                                      .ConversationID = "conv-old",
                                      .AgentID = "pl",
                                      .WorkspacePath = "/srv/project",
                                      .RawMemory = "- 发布前先跑测试",
                                      .RolloutSummary = "发布流程",
                                      .RolloutSlug = "release",
                                      .SourceRevision = 1,
                                      .CreatedAt = now,
                                      .SourceUpdatedAt = now,
                                      .ThroughMessageTime = now};
    ASSERT_TRUE(db.value()->SaveRollout({}, 0, rollout));
    // Staging writes the standard files from the rollout and returns the folder's path, into which
    // the test's own files go.
    auto staged = ws->StageGeneration("memory-generation-e2e", {rollout}, {});
    ASSERT_TRUE(staged) << staged.error().Text();
    for (const auto& [path, text] : files) {
      // A path may lie in folders that staging did not make, as "skills/deploy-flow/SKILL.md"
      // does, so its parents are created first.
      std::filesystem::create_directories((std::filesystem::path(*staged) / path).parent_path());
      std::ofstream(std::filesystem::path(*staged) / path, std::ios::trunc) << text;
    }
    // Published after the files are in place, so the active generation already has its final
    // content.
    ASSERT_TRUE(db.value()->PublishGeneration({}, "memory-generation-e2e", {rollout}, now));
    ASSERT_TRUE(db.value()->Close());
  }

  // Posts the chairman's message to the leader and waits for its run to end; the run's ID.
  std::string RunOfLeader() {
    // Without an ID in the answer the run is "", the status query then finds no row, and the wait
    // below ends in a failed check.
    const Answer sent =
        Call("POST", "/api/conversations/conv-1/messages", R"({"agent_id":"pl","content":"怎么发布？"})");
    EXPECT_EQ(sent.status, 200) << sent.json.dump();
    const std::string run = sent.json["run"].value("id", "");
    EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
    return run;
  }

  static std::vector<std::string> OfferedTools(const testsupport::RecordedRequest& request) {
    std::vector<std::string> names;
    const base::Json body = request.JsonBody();
    // A request without tools may lack the key altogether; the result is then an empty list.
    if (body.contains("tools")) {
      for (const auto& tool : body["tools"]) names.push_back(tool["function"]["name"].get<std::string>());
    }
    return names;
  }
  static bool Offers(const testsupport::RecordedRequest& request, std::string_view name) {
    const std::vector<std::string> names = OfferedTools(request);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // The system message that carries the memory summary, or "".
  static std::string SummaryMessage(const testsupport::RecordedRequest& request) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      // Content can also be a list of parts or null, which has no text to compare, so such
      // messages are passed over.
      if (message.value("role", "") != "system" || !message["content"].is_string()) continue;
      const std::string text = message["content"].get<std::string>();
      if (text.starts_with("<memory_summary>")) return text;
    }
    return "";
  }
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        return message["content"].is_string() ? message["content"].get<std::string>()
                                              : message["content"].dump();
      }
    }
    // A missing result gets a text of its own, so it cannot be mistaken for an empty one and the
    // failed comparison names the call.
    return "<no result for " + std::string(call_id) + ">";
  }
};

// Goes through the page's routes while there is no generation: the empty overview, the refusals, a
// manual extraction that is kept running, and the saving of model names.
TEST_F(MemoryRecallProgram, ThePageAnswersBeforeAnyPublicationAndSavesTheModelNames) {
  // A model that keeps the manual extraction busy until the test lets it go.
  model_->Enqueue(OpenAIScript().Stall());
  Seed([](store::SQLiteStore& s) {
    // At one minute old the conversation is not due for the scan at start-up, so the stalled
    // answer stays in the queue for the extraction asked for below.
    const base::Time at = base::Time::Now().UTC().Add(-1min);
    domain::Conversation c = store::testing::MakeConversation("conv-2");
    c.UpdatedAt = at;
    return s.CreateConversation({}, c) && s.AddMessage({}, TextMessage("m-1", domain::kRoleUser, "你好", at));
  });
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  const Answer overview = Call("GET", "/api/company/long-memory");
  EXPECT_EQ(overview.status, 200);
  // With nothing published the file list is null, not an empty array, and the generation's key is
  // missing altogether.
  EXPECT_TRUE(overview.json["files"].is_null()) << overview.json.dump();
  EXPECT_FALSE(overview.json["overview"].contains("activeGeneration"));
  for (const auto& [key, want] :
       std::vector<std::pair<std::string, base::Json>>{{"enabled", true},
                                                       {"lastPublishedAt", "0001-01-01T00:00:00Z"},
                                                       {"phase2Status", "idle"},
                                                       {"retryAfter", "0001-01-01T00:00:00Z"},
                                                       {"summaryTokens", 0},
                                                       {"summaryBudget", 4000}}) {
    EXPECT_EQ(overview.json["overview"][key], want) << key;
  }
  // Each refusal has its own text under the same status 400, so the texts tell a missing
  // parameter, a path that leads outside and a missing record apart.
  const struct {
    std::string target;
    int status;
    std::string error;
  } refusals[] = {
      {"/api/company/long-memory/file?path=MEMORY.md", 400, "长期记忆记录不存在"},
      {"/api/company/long-memory/file?path=../MEMORY.md", 400, "长期记忆文件路径无效"},
      {"/api/company/long-memory/file", 400, "缺少长期记忆文件路径"},
      {"/api/company/long-memory/search", 400, "缺少长期记忆搜索关键词"},
      {"/api/company/long-memory/search?q=deploy", 400, "长期记忆记录不存在"},
  };
  for (const auto& r : refusals) {
    const Answer refused = Call("GET", r.target);
    EXPECT_EQ(refused.status, r.status) << r.target;
    EXPECT_EQ(refused.Error(), r.error) << r.target;
  }
  EXPECT_EQ(Call("GET", "/api/company/long-memory/agent-session").json.dump(), R"({"session":null})");

  // The forced scan's model call stalls, so the extraction is still running when asked again.
  const Answer started = Call("POST", "/api/company/long-memory/extract");
  EXPECT_EQ(started.status, 202);
  EXPECT_EQ(started.json.dump(), R"({"started":true,"running":true})");
  const Answer again = Call("POST", "/api/company/long-memory/extract");
  // A second request while one is running is no error: it answers 200 with "started" false, where
  // the first gave 202.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json.dump(), R"({"started":false,"running":true})");
  EXPECT_TRUE(Call("GET", "/api/company/long-memory").json["overview"]["extractionRunning"].get<bool>());

  // One field is sent, with blanks around it. It is stored trimmed, and the fields left out keep
  // their values.
  const Answer patched =
      Call("PATCH", "/api/company/long-memory/settings", R"({"extractModelName":"  p/m  "})");
  EXPECT_EQ(patched.status, 200);
  EXPECT_EQ(
      patched.json.dump(),
      R"({"settings":{"enabled":true,"extractModelName":"p/m","consolidationModelName":"local/chat"}})");
  // "p" is no configured provider: the page says so instead of the extraction failing unseen.
  EXPECT_EQ(Call("GET", "/api/company/long-memory").json["modelProblems"],
            base::Json::array({"长期记忆的提取模型“p/m”无法使用：模型设置中没有它的服务商。"
                               "请改选已配置的模型，或清空以使用默认模型。"}));
  // An empty object is a valid change of nothing, while an empty body is refused with 400.
  const Answer unchanged = Call("PATCH", "/api/company/long-memory/settings", "{}");
  EXPECT_EQ(unchanged.status, 200);
  EXPECT_EQ(unchanged.json, patched.json);
  EXPECT_EQ(Call("PATCH", "/api/company/long-memory/settings", "").status, 400);
  const std::string config = testsupport::ReadFile((home_.path() / ".velmar" / "config.yaml").string());
  EXPECT_NE(config.find("extractModelName: p/m"), std::string::npos) << config;

  // Released before the stop signal, so the extraction is no longer waiting for the model when the
  // program has to shut down.
  model_->ReleaseStalls();

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

// Takes a published generation through a chat: the summary is put into the prompt, the tools read
// details, the answer cites them, the citation is hidden and counted, and the page shows the same
// files.
TEST_F(MemoryRecallProgram, EveryAgentRecallsThePublishedMemoryAndItsCitationsCount) {
  const std::string summary_file = std::string("rollout_summaries/") + kRollout + ".md";
  Publish({{"memory_summary.md", "v1\n\n- /srv/project: 发布流程\n"},
           {"MEMORY.md",
            "# Task Group: 发布流程\n\nscope: project\napplies_to: /srv/project\n\n- 发布前先跑测试\n- " +
                summary_file + "\n"}});
  // The citation names the published rollout and one that does not exist; just the first may be
  // counted.
  const std::string citation = "<oai-mem-citation>\n<citation_entries>\n" + summary_file +
                               ":1-3|note=[used long memory]\n</citation_entries>\n<rollout_ids>\n" +
                               kRollout + ", rollout-unknown\n</rollout_ids>\n</oai-mem-citation>";
  // The first call reads a real file; the second searches for blanks and must get an error text
  // back as its result.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call-read", "memory_read", R"({"path":")" + summary_file + R"("})")
                      .ToolCall(1, "call-search", "memory_search", R"({"query":"  "})")
                      .Finish("tool_calls")
                      .Done());
  // The citation's tag is cut in two: "<oai-mem" is 8 characters long, so the second piece starts
  // at offset 8 with "-citation>". The program has to recognise a tag that is split between pieces
  // of the stream.
  model_->Enqueue(OpenAIScript().Text("先跑测试。<oai-mem").Text(citation.substr(8)).Finish("stop").Done());
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  const std::string run = RunOfLeader();

  const auto requests = model_->Requests();
  // Nothing is idle, so the run made the only two model calls.
  ASSERT_EQ(requests.size(), 2u) << child.Output();
  const auto& first = requests[0];
  const auto& second = requests[1];
  EXPECT_EQ(
      SummaryMessage(first),
      "<memory_summary>\n下面是全公司、全项目共享的长期记忆导航。它只用于定位；需要用记忆支撑回答时，先使用 "
      "memory_search / memory_read 读取详细块和来源。\n\nv1\n\n- /srv/project: 发布流程\n\n"
      "最终回答实际使用详细记忆时，附加 memory 工具返回格式中的隐藏 <oai-mem-citation> "
      "引用；不要为仅注入的导航记账。\n</memory_summary>");
  for (std::string_view tool : {"memory_list", "memory_search", "memory_read"})
    EXPECT_TRUE(Offers(first, tool)) << tool;
  // The tool result must give the rollout's ID and a ready citation, which is what the agent is
  // asked to attach to its answer.
  const std::string read = ToolResultSent(second, "call-read");
  EXPECT_NE(read.find(std::string(R"("source_rollout_ids":[")") + kRollout + R"("])"), std::string::npos)
      << read;
  EXPECT_NE(read.find(R"("citation":"\u003coai-mem-citation\u003e)"), std::string::npos) << read;
  EXPECT_EQ(ToolResultSent(second, "call-search"), "搜索关键词不能为空");

  // The stored answer ends where the citation began. The last condition drops assistant messages
  // whose first content has no text, such as the one with the tool calls.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.content[0].text') FROM messages WHERE run_id = '" + run +
                "' AND json_extract(value_json, '$.role') = 'assistant'"
                " AND json_extract(value_json, '$.content[0].text') IS NOT NULL;"),
            "先跑测试。");
  // A single row is expected, so the unknown rollout left no usage event.
  EXPECT_EQ(WaitMemorySql("SELECT rollout_id || '|' || run_id FROM rollout_usage_events",
                          std::string(kRollout) + "|" + run),
            std::string(kRollout) + "|" + run);
  EXPECT_EQ(MemorySql("SELECT usage_count FROM stage1_outputs"), "1");

  // The page sees the same generation.
  const Answer overview = Call("GET", "/api/company/long-memory");
  EXPECT_EQ(overview.status, 200);
  EXPECT_EQ(overview.json["overview"]["activeGeneration"], "memory-generation-e2e");
  std::vector<std::string> paths;
  for (const auto& file : overview.json["files"]) {
    paths.push_back(file["path"].get<std::string>());
    EXPECT_TRUE(file["bytes"].is_number()) << file.dump();
  }
  // Two of these files were not handed to Publish: raw_memories.md and the rollout's summary come
  // from the staging. The list is sorted by path.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"MEMORY.md", "memory_summary.md", "raw_memories.md", summary_file}));
  // The path arrives with a blank on either side and is trimmed before the lookup, as the path in
  // the answer shows.
  const Answer file = Call("GET", "/api/company/long-memory/file?path=%20MEMORY.md%20");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.json["path"], "MEMORY.md");
  EXPECT_TRUE(file.json["content"].get<std::string>().starts_with("# Task Group: 发布流程"))
      << file.json.dump();
  // The limit is not a number, and the search still answers 200 instead of refusing it.
  const Answer found = Call("GET", "/api/company/long-memory/search?q=%E5%85%88%E8%B7%91&limit=x");
  EXPECT_EQ(found.status, 200);
  ASSERT_EQ(found.json["matches"].size(), 1u) << found.json.dump();
  EXPECT_EQ(found.json["matches"][0]["sourceRolloutIds"], base::Json::array({kRollout}));

  // A symbolic link in the generation breaks the listing, and with it the overview.
  std::filesystem::create_symlink(Memories() / "memory.db",
                                  Memories() / "generations" / "memory-generation-e2e" / "db.md");
  const Answer broken = Call("GET", "/api/company/long-memory");
  EXPECT_EQ(broken.status, 500);
  EXPECT_TRUE(broken.Error().starts_with("长期记忆 generation 不允许符号链接: ")) << broken.Error();

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

// A handbook past 2 MiB (12,000 Task Groups) is searched through the page's route:
// the match late in it, its block's rollout, and the limit over the many that match.
TEST_F(MemoryRecallProgram, TheSearchRouteFindsItemsInAHandbookPast2MiB) {
  const std::string summary_file = std::string("rollout_summaries/") + kRollout + ".md";
  std::string handbook;
  // Each block is eight lines long: title, blank, scope, applies_to, blank, step, summary file,
  // blank. Block 11990 has a ninth line, the one searched for.
  for (int i = 0; i < 12000; ++i) {
    handbook += "# Task Group: 发布流程 " + std::to_string(i) +
                "\n\nscope: project\napplies_to: /srv/project\n\n" +
                "- 发布前先跑完整测试，deploy after step " + std::to_string(i) + "\n" +
                (i == 11990 ? "- 灰度 Canary-7777 先放 5% 流量\n" : "") + "- " + summary_file + "\n\n";
  }
  // 2u << 20 is 2,097,152 bytes; should the blocks get shorter, this check fails before the test
  // loses its point.
  ASSERT_GT(handbook.size(), 2u << 20);
  Publish({{"MEMORY.md", handbook}});
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  // The query is in lower case and the handbook has "Canary-7777", so the search must ignore case.
  const Answer late = Call("GET", "/api/company/long-memory/search?q=canary-7777");
  ASSERT_EQ(late.status, 200) << late.json.dump();
  ASSERT_EQ(late.json["matches"].size(), 1u) << late.json.dump();
  const int64_t line = 1 + 8 * 11990 + 6;  // eight lines a block; the line after its step
  EXPECT_EQ(
      base::EncodeJson(late.json["matches"][0]),
      base::EncodeJson(base::Json{
          {"path", "MEMORY.md"},
          {"lineStart", line - 2},
          {"lineEnd", line + 2},
          {"snippet", "\n- 发布前先跑完整测试，deploy after step 11990\n- 灰度 Canary-7777 先放 5% 流量\n- " +
                          summary_file + "\n"},
          {"sourceRolloutIds", base::Json::array({kRollout})}}));

  const Answer many = Call("GET", "/api/company/long-memory/search?q=DEPLOY%20AFTER&limit=20");
  ASSERT_EQ(many.status, 200) << many.json.dump();
  ASSERT_EQ(many.json["matches"].size(), 20u);
  const base::Json& last = many.json["matches"][19];
  EXPECT_EQ(last["lineStart"], 1 + 8 * 19 + 5 - 2);
  EXPECT_NE(last["snippet"].get<std::string>().find("deploy after step 19\n"), std::string::npos)
      << last.dump();

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

TEST_F(MemoryRecallProgram, APublishedMemorySkillIsListedToAndInvokedByAnAgentWhoseToolboxGrantsNoSkill) {
  Publish({{"memory_summary.md", "v1\n\n- /srv/project: 发布流程\n"},
           {"skills/deploy-flow/SKILL.md",
            std::string("---\nname: deploy-flow\ndescription: 发布前的检查流程\nmemory-scope: project\n"
                        "memory-workspace: /srv/project\nmemory-source-rollout-ids:\n  - ") +
                kRollout + "\n---\n# 步骤\n1. 先跑测试\n"}});
  // The skill is called by its name with "memory:" in front, the same form in which the prompt
  // lists it.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call-skill", "invoke_skill", R"({"skill_name":"memory:deploy-flow"})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("按流程先跑测试。"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  RunOfLeader();

  const auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u) << child.Output();
  EXPECT_TRUE(Offers(requests[0], "invoke_skill"));
  EXPECT_NE(requests[0].body.find("- memory:deploy-flow: 发布前的检查流程"), std::string::npos)
      << requests[0].body;
  // The agent gets the skill's body under a heading line; the front matter with its scope and
  // sources is left out, and so is the final newline.
  EXPECT_EQ(ToolResultSent(requests[1], "call-skill"), "[skill: memory:deploy-flow]\n\n# 步骤\n1. 先跑测试");

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

// The generation is published all the same, so the missing summary and tools can be put down to
// the switch and not to an empty memory.
TEST_F(MemoryRecallProgram, WithTheSwitchOffNoAgentGetsMemoryAndNothingIsExtracted) {
  const std::filesystem::path config_file = home_.path() / ".velmar" / "config.yaml";
  std::string config = testsupport::ReadFile(config_file.string());
  // The search text runs on into the next line so that it finds the memory block's switch and not
  // another "enabled: true" in the file. Just the 13 characters of "enabled: true" are replaced.
  config.replace(config.find("enabled: true\n    extractModelName"), std::string_view("enabled: true").size(),
                 "enabled: false");
  std::ofstream(config_file, std::ios::trunc) << config;
  Publish({{"memory_summary.md", "v1\n\n- /srv/project: 发布流程\n"}});
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  RunOfLeader();
  const auto requests = model_->Requests();
  ASSERT_FALSE(requests.empty());
  // The last request is looked at because it belongs to the leader's run, which has just ended.
  EXPECT_EQ(SummaryMessage(requests.back()), "");
  for (std::string_view tool : {"memory_list", "memory_search", "memory_read"}) {
    EXPECT_FALSE(Offers(requests.back(), tool)) << tool;
  }
  const Answer refused = Call("POST", "/api/company/long-memory/extract");
  // With the switch off a manual extraction is refused with 409, unlike the 200 given when one is
  // already running.
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.Error(), "请先开启长期记忆服务");

  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), 0) << child.Output();
}

}  // namespace
}  // namespace velmar
