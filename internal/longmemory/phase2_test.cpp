// Phase two end to end inside the manager: the real run engine is the internal agent's runner and
// the scriptable model server plays its model; memory.db is read back with sqlite3.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <set>

#include "internal/longmemory/manager_test_util.h"
#include "internal/longmemory/memory_time.h"
#include "internal/longmemory/phase2_prompt.h"
#include "internal/runtime/runtime.h"
#include "internal/toolapi/registry.h"

namespace velmar::longmemory {
namespace {
namespace fs = std::filesystem;

using namespace std::chrono_literals;
using testing::answerJSON;
using testsupport::OpenAIScript;

// SetUp writes this text into config.yaml, outside the staging folder, and Leaked searches for it
// afterwards. A hit would mean that a tool let the agent read beyond its workspace.
constexpr std::string_view kCanary = "canary-71c9: provider keys live here";
// Compared verbatim with the text of the tool.completed event, so a changed wording in the tools
// must be changed here too.
constexpr std::string_view kForbiddenWrite = "Phase 2 只允许修改 MEMORY.md、memory_summary.md 和 skills/**";
// The title "Release checks" has to reappear in kSummary, because the system prompt demands that
// the summary repeat each Task Group title word for word.
constexpr std::string_view kHandbook =
    "# Task Group: Release checks\n\nscope: project\napplies_to: /work/conv-a\n\n- 发布前跑完整测试\n";
constexpr std::string_view kSummary = "v1\n\n## User Profile\n\n## What's in Memory\n\n- Release checks\n";

// The engine's runner, with what each run was asked, and a step run before the engine starts it
// (the lease keeper is already at work then).
class RecordingRunner final : public extensions::InternalAgentRunner {
 public:
  // Wraps the real engine instead of replacing it, so the tools, the event log and cancellation
  // under test are the genuine ones.
  explicit RecordingRunner(std::shared_ptr<extensions::InternalAgentRunner> inner)
      : inner_(std::move(inner)) {}

  // Records the request before anything else, so a run that later fails or is cancelled still
  // shows up in Requests().
  extensions::InternalAgentRun RunInternalAgent(const base::Context& ctx,
                                                const extensions::InternalAgentRequest& request) override {
    std::function<void(const extensions::InternalAgentRequest&)> before;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
      before = before_run_;
    }
    // The step runs on a copy and without the lock. The mutex is not recursive, so a step that
    // called Requests() would otherwise deadlock, and a step that blocks would hold up readers on
    // other threads.
    if (before) before(request);
    return inner_->RunInternalAgent(ctx, request);
  }

  // The step stays in place for all later runs until it is replaced. Passing nullptr stores an
  // empty function, which the run skips.
  void BeforeRun(std::function<void(const extensions::InternalAgentRequest&)> step) {
    std::lock_guard lock(mu_);
    before_run_ = std::move(step);
  }
  // Returns a copy, so the caller can index into it while another thread adds a request.
  std::vector<extensions::InternalAgentRequest> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::shared_ptr<extensions::InternalAgentRunner> inner_;
  mutable std::mutex mu_;  // guards the two fields below
  std::vector<extensions::InternalAgentRequest> requests_;
  std::function<void(const extensions::InternalAgentRequest&)> before_run_;
};

struct Call {
  std::string id;
  std::string name;
  base::Json arguments;
};

// Scripts a single assistant turn holding all the calls, each at its position in the list, with
// its arguments serialised to JSON text. The finish reason "tool_calls" makes the engine run them
// and ask the model again, so a further answer must be queued behind it.
OpenAIScript ToolCalls(const std::vector<Call>& calls) {
  OpenAIScript script;
  for (size_t i = 0; i < calls.size(); ++i) {
    script.ToolCall(static_cast<int>(i), calls[i].id, calls[i].name, calls[i].arguments.dump());
  }
  script.Finish("tool_calls").Done();
  return script;
}

// Runs the manager against the real engine, with the model's answers scripted. A test queues phase
// one's answers first and the agent's turns after them, because a scan asks for them in that
// order, then calls Make and scans. The engine shares the client, store and clock of the fixture,
// so advancing clock_ also moves the engine's time.
class Phase2Test : public testing::ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    // With no consolidation model named, the first test expects the run to ask for "openai/o3".
    SetSettings([](domain::Settings& s) { s.Company.LongMemory.ConsolidationModelName = ""; });
    // The settings file of the home, three folders above the staging folder.
    std::ofstream(dir_.path() / "config.yaml") << kCanary << "\n";
    engine_ = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{
        .LLM = client_,
        .Tools = std::make_shared<const toolapi::StaticRegistry>(toolapi::NewStaticRegistry({})),
        .Stores = runtime::RuntimeStores::Of(store_),
        .Clock = &clock_});
    // The same object is kept under both pointers: runner_ is the fixture's view of it, and
    // recording_ gives the tests access to the hook and the recorded requests.
    recording_ = std::make_shared<RecordingRunner>(engine_);
    runner_ = recording_;
  }

  // A new message of the chairman in conv-a, age old, and phase one's answer to it.
  void ChairmanSays(const std::string& id, base::Duration age, const std::string& conversation = "conv-a",
                    bool human = true) {
    // A conversation is created once, at its first message. Later messages extend the same stream,
    // which is why a second call leads to the same rollout at revision 2 and not to a new rollout.
    if (!conversations_.contains(conversation)) {
      Conversation(conversation, Ago(age));
      conversations_.insert(conversation);
    }
    // With human false the line comes from the assistant and the scripted answer names no human
    // message. The resulting rollout cannot back a boss_preference skill, which the quarantine
    // test relies on.
    if (human) {
      Human(conversation, "leader", id, "发布前先跑完整测试", Ago(age));
    } else {
      Add(conversation, "leader", id, "assistant", "我会先跑测试", Ago(age));
    }
    // Each call queues exactly one extraction answer, so it has to be matched by one extraction in
    // the next scan. A leftover answer would be served to the agent instead.
    model_->Enqueue(OpenAIScript::TextAnswer(
        answerJSON("- 发布前跑完整测试 (" + id + ")", "发布前测试", "release-plan",
                   human ? std::vector<std::string>{id} : std::vector<std::string>{})));
  }
  // The agent writes both files in one turn and then ends.
  void AgentWritesMemory(std::string_view handbook = kHandbook) {
    // This makes two model turns and two tool calls, the "2|2" that the first test reads from the
    // session row.
    model_->Enqueue(
        ToolCalls({{"call-h", "write", {{"file_path", "MEMORY.md"}, {"content", handbook}}},
                   {"call-s", "write", {{"file_path", "memory_summary.md"}, {"content", kSummary}}}}));
    model_->Enqueue(OpenAIScript::TextAnswer("已完成"));
  }

  fs::path Memories() const { return dir_.path() / "memories"; }
  fs::path Staging() const { return Memories() / "staging" / "phase2-global"; }
  // A set makes comparisons independent of the directory order. The iterator throws when the
  // folder is missing, so call this only after a scan has run; a failed scan is enough.
  std::set<std::string> Generations() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Memories() / "generations")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Gives an empty string as long as nothing has been published.
  std::string ActiveGeneration() const {
    return Sql("SELECT value FROM metadata WHERE key = 'active_generation'");
  }
  // One line per job in the order of insertion, as status, a bar and the error.
  // "completed|\nno_output|" therefore means two jobs, both without an error.
  std::string Phase2Jobs() const {
    return Sql("SELECT status, error FROM jobs WHERE phase = 'phase2' ORDER BY rowid");
  }
  // Every file below folder, relative, folders marked with "/".
  static std::vector<std::string> Tree(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string relative = fs::relative(entry.path(), folder).string();
      out.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    // Directory iteration has no fixed order, so the list is sorted before it is compared with a
    // literal one.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Whether any model request, any memory file or the agent's event log holds text. memory.db is
  // read through sqlite3 only: closing a descriptor of it here would drop the manager's locks.
  bool Leaked(std::string_view text) const {
    for (const auto& request : model_->Requests()) {
      if (request.body.find(text) != std::string::npos) return true;
    }
    for (const auto& entry : fs::recursive_directory_iterator(Memories())) {
      // The prefix also covers SQLite's side files, such as memory.db-wal and memory.db-shm.
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with("memory.db")) continue;
      if (testsupport::ReadFile(entry.path().string()).find(text) != std::string::npos) return true;
    }
    // The text is spliced into the statement as it is. It must hold no quote, and % or _ would act
    // as wildcards; kCanary has none of these.
    const std::string like = "'%" + std::string(text) + "%'";
    return Sql("SELECT count(*) FROM phase2_agent_events WHERE text LIKE " + like +
               " OR arguments_json LIKE " + like) != "0";
  }

  std::shared_ptr<runtime::Runtime> engine_;
  std::shared_ptr<RecordingRunner> recording_;
  // IDs of the conversations that ChairmanSays has already created in this test.
  std::set<std::string> conversations_;
};

// Follows one rollout through a first generation, an update on top of it, a scan with nothing new
// and a consolidation with the feature switched off. Each stage builds on the state left by the
// one before, so the stages cannot be reordered.
TEST_F(Phase2Test, AScanPublishesTheAgentsGenerationAndAnUnchangedSelectionNothing) {
  ChairmanSays("msg-1", 9h);
  AgentWritesMemory();
  Make();
  // The count follows phase one's work and not the publication: it is 1 for one extracted
  // conversation, even in the lease test where phase two starts no job. The fallback -1 keeps an
  // error apart from a scan that found nothing.
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1) << sink_->Text();

  const std::set<std::string> first = Generations();
  ASSERT_EQ(first.size(), 1u);
  const std::string generation = *first.begin();
  EXPECT_TRUE(generation.starts_with("memory-generation-")) << generation;
  const std::string rollout = Sql("SELECT rollout_id FROM stage1_outputs");
  const fs::path folder = Memories() / "generations" / generation;
  // The skills folder is part of a generation even when the agent wrote no skill.
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"MEMORY.md", "memory_summary.md", "raw_memories.md",
                                                    "rollout_summaries/",
                                                    "rollout_summaries/" + rollout + ".md", "skills/"}));
  EXPECT_EQ(testsupport::ReadFile((folder / "MEMORY.md").string()), kHandbook);
  EXPECT_EQ(ActiveGeneration(), generation);
  EXPECT_EQ(Sql("SELECT rollout_id, source_revision FROM phase2_selection"), rollout + "|1");
  // After a success the attempt count is 0, the error and the retry time are empty, and the new
  // generation becomes the base of the next run.
  EXPECT_EQ(Sql("SELECT status, attempt_count, last_error, retry_after, base_generation FROM phase2_state"),
            "completed|0|||" + generation);
  EXPECT_EQ(Phase2Jobs(), "completed|");
  // The lease must be given back at the end, or the next scan could not start a phase-two job
  // until it expired.
  EXPECT_EQ(Sql("SELECT count(*) FROM leases"), "0");
  for (const char* file : {"MEMORY.md", "memory_summary.md", "raw_memories.md"}) {
    // The top of the memories folder mirrors the active generation, so readers find the current
    // files without knowing its name.
    EXPECT_EQ(testsupport::ReadFile((Memories() / file).string()),
              testsupport::ReadFile((folder / file).string()));
  }
  EXPECT_TRUE(fs::exists(Memories() / "rollout_summaries" / (rollout + ".md")));
  EXPECT_FALSE(fs::exists(Staging()));

  const std::string job = Sql("SELECT id FROM jobs WHERE phase = 'phase2'");
  // The session shares its ID with the job. One turn with two writes plus the closing text makes 2
  // iterations and 2 tool calls.
  EXPECT_EQ(Sql("SELECT id, model, status, iterations, tool_calls, error FROM phase2_agent_sessions"),
            job + "|openai/o3|completed|2|2|");
  // The inner query sorts first because group_concat alone promises no order. Each started event
  // is directly followed by its completed event, so the two writes ran one after the other.
  EXPECT_EQ(
      Sql("SELECT group_concat(event_type, ',') FROM (SELECT event_type FROM phase2_agent_events ORDER BY "
          "sequence)"),
      "agent.started,system.message,user.message,assistant.message,tool.started,tool.completed,tool.started,"
      "tool.completed,assistant.message,agent.completed");
  std::vector<observability::SpanRecord> consolidations;
  for (const auto& span : spans_.Spans()) {
    if (span.name == "memory.consolidate") consolidations.push_back(span);
  }
  // Exactly one span per consolidation, tied to the job through its ID, so a trace can be matched
  // with the database rows.
  ASSERT_EQ(consolidations.size(), 1u);
  EXPECT_EQ(consolidations[0].meta.Kind, "memory");
  EXPECT_EQ(consolidations[0].meta.Purpose, "memory_consolidation");
  EXPECT_EQ(consolidations[0].meta.Capture, "summary");
  EXPECT_EQ(consolidations[0].meta.JobID, job);
  EXPECT_TRUE(consolidations[0].meta.Root);
  EXPECT_EQ(consolidations[0].status, "succeeded");

  ASSERT_EQ(recording_->Requests().size(), 1u);
  const extensions::InternalAgentRequest asked = recording_->Requests()[0];
  EXPECT_EQ(asked.Purpose, "longmemory-phase2");
  EXPECT_EQ(asked.WorkspacePath, Staging().string());
  EXPECT_EQ(asked.Model, "openai/o3");
  EXPECT_EQ(asked.ReasoningEffort, "low");
  EXPECT_EQ(asked.Timeout, base::Duration(10min));
  EXPECT_EQ(asked.MaxIterations, 30);
  EXPECT_EQ(asked.MaxModelRetries, 4);
  EXPECT_TRUE(asked.AutoCompact);
  EXPECT_EQ(asked.KeepRecentModelCalls, 10);
  EXPECT_EQ(asked.ContextWindow, 0);
  std::vector<std::string> tools;
  for (const auto& tool : asked.Tools) tools.push_back(tool->Spec().Name);
  // The order is checked as well as the names; the request body below is indexed by it, with
  // "write" at position 3.
  EXPECT_EQ(tools, (std::vector<std::string>{"read", "glob", "grep", "write", "edit"}));
  EXPECT_TRUE(
      asked.Prompt.starts_with("Phase 2 mode: INIT\n工作区输入差异已经写入 phase2_workspace_diff.md。"))
      << asked.Prompt;
  EXPECT_EQ(asked.SystemPrompt, kPhase2SystemPrompt);
  // The model saw the instructions and the five tools.
  const base::Json body = model_->Requests()[1].JsonBody();
  // Request 0 was phase one's extraction, so request 1 is the agent's first turn.
  EXPECT_EQ(body["messages"][0]["content"], std::string(kPhase2SystemPrompt));
  ASSERT_EQ(body["tools"].size(), 5u);
  EXPECT_EQ(body["tools"][3]["function"]["name"], "write");

  // A stream that grew: an incremental update on top of the first generation.
  ChairmanSays("msg-2", 8h);
  // The text differs from the first handbook, so the update has a real change to publish.
  AgentWritesMemory("# Task Group: Release checks\n\nscope: project\napplies_to: /work/conv-a\n\n- 两次\n");
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1) << sink_->Text();
  ASSERT_EQ(recording_->Requests().size(), 2u);
  // MEMORY.md now comes from the base generation, so the diff no longer adds it and the mode
  // changes.
  EXPECT_TRUE(recording_->Requests()[1].Prompt.starts_with("Phase 2 mode: INCREMENTAL UPDATE\n"));
  const std::set<std::string> second = Generations();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second.contains(generation));
  EXPECT_NE(ActiveGeneration(), generation);
  // The selection row is replaced and not added to: the same rollout, now at revision 2.
  EXPECT_EQ(Sql("SELECT rollout_id, source_revision FROM phase2_selection"), rollout + "|2");

  // Nothing new: no agent, no folder.
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  EXPECT_EQ(recording_->Requests().size(), 2u);
  EXPECT_EQ(Generations(), second);
  // An unchanged selection still leaves a job row, with status no_output, although no agent was
  // started.
  EXPECT_EQ(Phase2Jobs(), "completed|\ncompleted|\nno_output|");

  // Switched off, a consolidation records no output.
  SetSettings([](domain::Settings& s) { s.Company.LongMemory.Enabled = false; });
  ASSERT_TRUE(manager_->Consolidate(ctx_));
  EXPECT_EQ(Phase2Jobs(), "completed|\ncompleted|\nno_output|\nno_output|");
  EXPECT_EQ(Generations(), second);
}

// Sends a turn of refused calls, then valid ones, to show that a refusal is an answer to the model
// and not the end of the run.
TEST_F(Phase2Test, WritesOutsideTheTargetsAndPathsOutsideStagingAreToolErrorsAndTheRunGoesOn) {
  ChairmanSays("msg-1", 9h);
  const std::string config = (dir_.path() / "config.yaml").string();
  // The absolute path in w-abs points at the real MEMORY.md in staging and is refused all the
  // same, since paths must be relative. "skills" is refused because the folder itself is not a
  // file below skills/.
  model_->Enqueue(ToolCalls({
      {"w-raw", "write", {{"file_path", "raw_memories.md"}, {"content", "x"}}},
      {"w-abs", "write", {{"file_path", (Staging() / "MEMORY.md").string()}, {"content", "x"}}},
      {"w-skills", "write", {{"file_path", "skills"}, {"content", "x"}}},
      {"r-abs", "read", {{"file_path", config}}},
      {"r-up", "read", {{"file_path", "../../../config.yaml"}}},
      {"g-etc", "grep", {{"pattern", "canary"}, {"path", "/etc"}}},
      {"glob-up", "glob", {{"pattern", "../**/*"}}},
  }));
  // Paths are judged after they are resolved: skills/a/../../MEMORY.md goes down two folders and
  // up two, which leaves MEMORY.md, an allowed target.
  model_->Enqueue(ToolCalls({
      {"w-handbook", "write", {{"file_path", "skills/a/../../MEMORY.md"}, {"content", kHandbook}}},
      {"w-summary", "write", {{"file_path", "memory_summary.md"}, {"content", kSummary}}},
      {"w-skill", "write", {{"file_path", "skills/x/SKILL.md"}, {"content", "old step\n"}}},
  }));
  // Turns "old step" into "new step". The edit works, but the file has no frontmatter, so
  // validation later drops the skill with a warning.
  model_->Enqueue(
      ToolCalls({{"e-skill",
                  "edit",
                  {{"file_path", "skills/x/SKILL.md"}, {"old_string", "old"}, {"new_string", "new"}}}}));
  model_->Enqueue(OpenAIScript::TextAnswer("已完成"));
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1) << sink_->Text();

  const std::string outside = "Phase 2 只能访问整理工作区内的相对路径: ";
  // The refused writes report the list of allowed targets, while read, grep and glob report the
  // offending path exactly as the model gave it.
  EXPECT_EQ(
      Sql("SELECT tool_call_id, is_error, text FROM phase2_agent_events WHERE event_type = 'tool.completed' "
          "AND is_error = 1 ORDER BY sequence"),
      "w-raw|1|" + std::string(kForbiddenWrite) + "\nw-abs|1|" + std::string(kForbiddenWrite) +
          "\nw-skills|1|" + std::string(kForbiddenWrite) + "\nr-abs|1|" + outside + config + "\nr-up|1|" +
          outside + "../../../config.yaml\ng-etc|1|" + outside + "/etc\nglob-up|1|" + outside + "../**/*");
  EXPECT_EQ(Sql("SELECT group_concat(tool_call_id, ',') FROM (SELECT tool_call_id FROM phase2_agent_events "
                "WHERE event_type = 'tool.completed' AND is_error = 0 ORDER BY sequence)"),
            "w-handbook,w-summary,w-skill,e-skill");
  // The errors above may name config.yaml, but its content must not have reached a request, a
  // memory file or the event log.
  EXPECT_FALSE(Leaked(kCanary));

  ASSERT_EQ(Generations().size(), 1u);
  const fs::path folder = Memories() / "generations" / ActiveGeneration();
  EXPECT_EQ(testsupport::ReadFile((folder / "MEMORY.md").string()), kHandbook);
  EXPECT_EQ(testsupport::ReadFile((folder / "raw_memories.md").string()).find("\nx"), std::string::npos);
  // The edited skill cites nothing, so it was set aside.
  EXPECT_EQ(Sql("SELECT status FROM phase2_agent_sessions"), "completed_with_warnings");
}

// A forbidden link fails the whole attempt, unlike an invalid skill, which is merely dropped. The
// test then checks the waiting time and the forced way around it.
TEST_F(Phase2Test, ALinkInStagingFailsValidationAndTheRetryWaitsUnlessForced) {
  ChairmanSays("msg-1", 9h);
  // The agent has no tool that makes links, so the hook plants one once staging exists and before
  // the first turn.
  recording_->BeforeRun([this](const extensions::InternalAgentRequest& request) {
    fs::create_symlink(dir_.path() / "config.yaml", fs::path(request.WorkspacePath) / "notes.md");
  });
  // The link has a harmless relative name but leads out of staging, so the read must be refused by
  // its target and not by its spelling.
  model_->Enqueue(ToolCalls({{"r-link", "read", {{"file_path", "notes.md"}}},
                             {"w-handbook", "write", {{"file_path", "MEMORY.md"}, {"content", kHandbook}}}}));
  model_->Enqueue(OpenAIScript::TextAnswer("已完成"));
  Make();
  auto scanned = manager_->ScanOnce(ctx_);
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().Text(), "长期记忆工作区移除了 1 个符号链接");
  // Nothing advances clock_ during the scan, so this reading is also the moment of failure from
  // which the retry time is counted.
  const base::Time failed_at = clock_.Now();

  EXPECT_EQ(Sql("SELECT is_error, text FROM phase2_agent_events WHERE tool_call_id = 'r-link' AND "
                "event_type = 'tool.completed'"),
            "1|Phase 2 只能访问整理工作区内的相对路径: notes.md");
  // Validation happens after the agent has ended, so its event has iteration 0 and neither a tool
  // call ID nor a tool name.
  EXPECT_EQ(
      Sql("SELECT event_type, iteration, text, tool_call_id, tool_name, is_error FROM phase2_agent_events "
          "ORDER BY sequence DESC LIMIT 1"),
      "validation.failed|0|长期记忆工作区移除了 1 个符号链接|||1");
  EXPECT_EQ(Sql("SELECT status, error FROM phase2_agent_sessions"),
            "failed_validation|长期记忆工作区移除了 1 个符号链接");
  EXPECT_EQ(Phase2Jobs(), "failed|长期记忆工作区移除了 1 个符号链接");
  // The first failure sets the count to 1 and the retry time to one hour later.
  EXPECT_EQ(Sql("SELECT status, attempt_count, last_error, retry_after FROM phase2_state"),
            "failed|1|长期记忆工作区移除了 1 个符号链接|" + memoryTimeText(failed_at.UTC().Add(1h)));
  EXPECT_TRUE(Generations().empty());
  EXPECT_EQ(ActiveGeneration(), "");
  // The staging folder stays with the agent's edit, less the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Staging() / "notes.md")));
  // Keeping the edit lets the next attempt go on from it; the first message warns the agent that
  // such leftovers may be there.
  EXPECT_EQ(testsupport::ReadFile((Staging() / "MEMORY.md").string()), kHandbook);
  EXPECT_FALSE(Leaked(kCanary));

  // Within the hour an unforced scan starts no job; a forced one tries again.
  recording_->BeforeRun(nullptr);
  // The clock has not moved since the failure, so the hour is still running.
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM jobs WHERE phase = 'phase2'"), "1");
  // Queued before the loop starts, so the answers are ready when the forced scan asks for them.
  // The unforced scan starts no agent and does not use them up.
  AgentWritesMemory();
  manager_->Start(ctx_);
  // The background loop's first scan (unforced, so it starts no job) has ended once it waits for
  // the next; a forced scan beside it could find the phase-two lease taken.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  auto started = manager_->StartMemoryExtraction(ctx_);
  ASSERT_TRUE(started) << started.error().Text();
  EXPECT_TRUE(started->Started);
  // The call above reports merely that the extraction has started, so the end is awaited through
  // the newest job row.
  EXPECT_EQ(
      WaitSql("SELECT status FROM jobs WHERE phase = 'phase2' ORDER BY rowid DESC LIMIT 1", "completed"),
      "completed")
      << Phase2Jobs();
  EXPECT_EQ(Generations().size(), 1u);
  // Success resets the attempt count from 1 to 0.
  EXPECT_EQ(Sql("SELECT status, attempt_count FROM phase2_state"), "completed|0");
}

// Plants thirteen skill folders, of which eleven each break a rule and two sit just inside one. A
// bad skill must cost itself and nothing else.
TEST_F(Phase2Test, InvalidSkillsAreQuarantinedWithWarningsAndTheGenerationIsStillPublished) {
  ChairmanSays("msg-a", 9h, "conv-a", true);
  ChairmanSays("msg-b", 8h, "conv-b", false);
  // The skills cite rollout IDs, which phase one assigns during the scan, so they can be looked up
  // and written no earlier than in this hook.
  recording_->BeforeRun([this](const extensions::InternalAgentRequest& request) {
    const std::string human = Sql("SELECT rollout_id FROM stage1_outputs WHERE conversation_id = 'conv-a'");
    const std::string agent_only =
        Sql("SELECT rollout_id FROM stage1_outputs WHERE conversation_id = 'conv-b'");
    const fs::path skills = fs::path(request.WorkspacePath) / "skills";
    auto write = [&](const std::string& relative, const std::string& text) {
      fs::create_directories((skills / relative).parent_path());
      std::ofstream(skills / relative, std::ios::binary) << text;
    };
    // By default this builds a valid project skill sourced from conv-a, so each folder below fails
    // for the one thing it changes. The extra text lands before the closing ---, inside the
    // frontmatter.
    auto skill_md = [&](const std::string& name, const std::string& extra = "",
                        const std::string& scope = "project", const std::string& source = "") {
      return "---\nname: " + name + "\ndescription: 发布检查\nmemory-scope: " + scope +
             "\nmemory-workspace: /work/conv-a\nmemory-source-rollout-ids: [" +
             (source.empty() ? human : source) + "]\n" + extra + "---\n步骤\n";
    };
    write("Deploy_Flow/SKILL.md", skill_md("deploy-flow"));
    write("other-dir/SKILL.md", skill_md("other-dir"));
    write("other-dir/other/x.md", "x");
    write("big-file/SKILL.md", skill_md("big-file"));
    // One byte over the limit for a file; exact-limit below has 262144 bytes and is kept, which
    // pins the boundary.
    write("big-file/references/big.md", std::string(262145, 'a'));
    write("five-files/SKILL.md", skill_md("five-files"));
    // Each file stays under the limit for one file, but five times 250000 makes 1250000 bytes,
    // which is too much for the folder.
    for (int i = 1; i <= 5; ++i)
      write("five-files/examples/" + std::to_string(i) + ".md", std::string(250000, 'a'));
    write("nul-byte/SKILL.md", skill_md("nul-byte"));
    // The explicit length is needed: without it the string would end at the NUL and hold just "a".
    write("nul-byte/templates/t.md", std::string("a\0b", 3));
    // Model invocation is disabled here so that the .exe suffix remains the sole reason for
    // refusal; the next skill has an allowed script and fails on the flag.
    write("exe-script/SKILL.md", skill_md("exe-script", "disable-model-invocation: true\n"));
    write("exe-script/scripts/x.exe", "x");
    write("invocable-script/SKILL.md", skill_md("invocable-script", "disable-model-invocation: false\n"));
    write("invocable-script/scripts/run.sh", "echo hi\n");
    write("capital-scope/SKILL.md", skill_md("capital-scope", "", "Project"));
    // Both this skill and the next cite conv-b's rollout. Here it fails for want of a human
    // source, there because the rollout belongs to another project than /work/conv-a.
    write("boss-no-human/SKILL.md", skill_md("boss-no-human", "", "boss_preference", agent_only));
    write("other-project/SKILL.md", skill_md("other-project", "", "project", agent_only));
    write("unclosed/SKILL.md", "---\nname: unclosed\ndescription: 发布检查\n");
    write("exact-limit/SKILL.md", skill_md("exact-limit"));
    write("exact-limit/references/big.md", std::string(262144, 'a'));
    // An upper-case .PY must count as .py, so this skill is kept.
    write("upper-script/SKILL.md", skill_md("upper-script", "disable-model-invocation: true\n"));
    write("upper-script/scripts/A.PY", "print(1)\n");
  });
  AgentWritesMemory();
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 2) << sink_->Text();

  // Listed in byte order, capitals first, because the warnings are compared as one text and must
  // come in this order.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Deploy_Flow", "记忆 Skill 目录名无效: Deploy_Flow"},
      {"big-file", "记忆 Skill 文件过大: references/big.md"},
      {"boss-no-human", "跨项目记忆 Skill boss-no-human 缺少真人来源"},
      {"capital-scope", "记忆 Skill capital-scope scope 无效"},
      {"exe-script", "记忆 Skill 脚本类型不允许: scripts/x.exe"},
      {"five-files", "记忆 Skill 目录超过大小限制: five-files"},
      {"invocable-script", "包含脚本的记忆 Skill invocable-script 必须禁止模型自动调用"},
      {"nul-byte", "记忆 Skill 不允许二进制文件: templates/t.md"},
      {"other-dir", "记忆 Skill 包含未知目录: other/x.md"},
      {"other-project", "记忆 Skill other-project 引用了其他项目来源"},
      {"unclosed", "记忆 Skill unclosed frontmatter 无效: YAML frontmatter 未闭合"},
  };
  std::string warnings;
  for (const auto& [folder, reason] : expected) {
    // Each row ends in "|0": a dropped skill is recorded as a warning and not as an error.
    warnings +=
        (warnings.empty() ? "" : "\n") + std::string("已跳过记忆 Skill ") + folder + "：" + reason + "|0";
    EXPECT_NE(sink_->Text().find("msg=\"已隔离无效记忆 Skill\" skill=" + folder + " reason="),
              std::string::npos)
        << folder;
  }
  EXPECT_EQ(Sql("SELECT text, is_error FROM phase2_agent_events WHERE event_type = 'validation.warning' "
                "ORDER BY sequence"),
            warnings);
  EXPECT_EQ(Sql("SELECT status FROM phase2_agent_sessions"), "completed_with_warnings");
  EXPECT_EQ(Phase2Jobs(), "completed|");
  const fs::path skills = Memories() / "generations" / ActiveGeneration() / "skills";
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(skills)) kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"exact-limit", "upper-script"}));
  EXPECT_TRUE(fs::exists(Memories() / "skills" / "upper-script" / "scripts" / "A.PY"));
}

// Covers the lease from both sides: held by another owner before the run, and lost in the middle
// of it.
TEST_F(Phase2Test, AnotherOwnersLeaseMeansNoJobAndALostRenewalFailsTheJob) {
  ChairmanSays("msg-1", 9h);
  Make();
  {
    // The block closes the second store, but its lease row stays in the database for an hour of
    // clock_ time.
    auto other = Store::OpenStore(MemoryDB());
    ASSERT_TRUE(other) << other.error().Text();
    ASSERT_TRUE((*other)
                    ->AcquireLease(ctx_, "phase2", "global", "memory-worker-other", clock_.Now(), 1h)
                    .value_or(false));
  }
  // Phase one does its work regardless of the lease; phase two leaves no trace, not even a
  // no_output row.
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1);
  EXPECT_EQ(Phase2Jobs(), "");
  EXPECT_TRUE(recording_->Requests().empty());
  ASSERT_TRUE(testsupport::RunSqliteCli(MemoryDB(), "DELETE FROM leases").empty());

  // The lease is taken from under the agent while its model stalls: at the next renewal the run is
  // cancelled and the job fails with the lease's loss.
  ChairmanSays("msg-2", 8h);
  // Waiting first ensures that the keeper is already asleep on clock_, so the later advance wakes
  // it and it finds its row gone.
  recording_->BeforeRun([this](const extensions::InternalAgentRequest&) {
    ASSERT_TRUE(clock_.WaitForWaiters(1));  // the lease keeper
    testsupport::RunSqliteCli(MemoryDB(), "DELETE FROM leases WHERE kind = 'phase2'");
  });
  // The answer never completes, so the run can end only through the cancellation.
  OpenAIScript stall;
  stall.Stall();
  model_->Enqueue(stall);
  // The scan blocks on the stalled model, so it needs its own thread while this one moves the
  // clock.
  auto scan = std::async(std::launch::async, [this] { return manager_->ScanOnce(ctx_); });
  // Two extractions, for msg-1 and msg-2, came before, so the third request is the agent's.
  // Advancing earlier could miss the run.
  ASSERT_TRUE(model_->WaitForRequests(3));
  clock_.Advance(90s);
  auto scanned = scan.get();
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().Text(), "长期记忆 Phase 2 已失去全局租约");
  EXPECT_EQ(Phase2Jobs(), "failed|长期记忆 Phase 2 已失去全局租约");
  EXPECT_EQ(Sql("SELECT status, last_error FROM phase2_state"), "failed|长期记忆 Phase 2 已失去全局租约");
  EXPECT_EQ(Sql("SELECT status FROM phase2_agent_sessions"), "failed");
  EXPECT_TRUE(Generations().empty());
}

// Checks first that a publication refused by the database leaves the old generation active and the
// agent's work in staging, then that older generations are removed once publishing works again.
TEST_F(Phase2Test, AFailedPublicationPutsTheFolderBackAndTwoGenerationsRemain) {
  ChairmanSays("msg-1", 9h);
  AgentWritesMemory();
  Make();
  ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1) << sink_->Text();
  const std::string first = ActiveGeneration();

  // The trigger makes the insert of the selection fail, which happens after the agent has
  // finished, so the failure hits publication itself.
  testsupport::RunSqliteCli(MemoryDB(),
                            "CREATE TRIGGER refuse_selection BEFORE INSERT ON phase2_selection "
                            "BEGIN SELECT RAISE(ABORT, 'selection refused'); END;");
  ChairmanSays("msg-2", 8h);
  AgentWritesMemory("# Task Group: Release checks\n\nscope: project\napplies_to: /work/conv-a\n\n- 第二版\n");
  auto refused = manager_->ScanOnce(ctx_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("selection refused"), std::string::npos) << refused.error().Text();
  EXPECT_EQ(ActiveGeneration(), first);
  // The folder of the refused generation must be gone from generations, or it would remain there
  // with nothing pointing to it.
  EXPECT_EQ(Generations(), std::set<std::string>{first});
  // The marker file names the generation this staging folder was built on, here still the first
  // one.
  EXPECT_EQ(testsupport::ReadFile((Staging() / ".phase2_base_generation").string()), first);
  EXPECT_NE(testsupport::ReadFile((Staging() / "MEMORY.md").string()).find("第二版"), std::string::npos);
  EXPECT_EQ(Sql("SELECT status FROM jobs WHERE phase = 'phase2' ORDER BY rowid DESC LIMIT 1"), "failed");

  testsupport::RunSqliteCli(MemoryDB(), "DROP TRIGGER refuse_selection");
  // Just past the one-hour wait after the failure; without this the next unforced scan would start
  // no job.
  clock_.Advance(61min);
  for (const char* message : {"msg-3", "msg-4"}) {
    ChairmanSays(message, 7h);
    AgentWritesMemory();
    ASSERT_EQ(manager_->ScanOnce(ctx_).value_or(-1), 1) << sink_->Text();
  }
  // Three generations were published in all, the first, then one each for msg-3 and msg-4, and the
  // oldest has been removed.
  EXPECT_EQ(Generations().size(), 2u);
  EXPECT_FALSE(Generations().contains(first));
  EXPECT_TRUE(Generations().contains(ActiveGeneration()));
}

}  // namespace
}  // namespace velmar::longmemory
