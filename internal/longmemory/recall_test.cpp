// Recall, the memory tools and inspection over a real memory.db and real generation folders: the
// generations are staged and published beside the manager, as phase two would leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/manager_test_util.h"
#include "internal/longmemory/rollout_test_util.h"
#include "internal/toolapi/execution.h"

namespace velmar::longmemory {
namespace {
namespace fs = std::filesystem;

// SetUp saves the first two rollouts. The third is not stored, so a file that names it cites a
// source the store does not know.
constexpr const char* kRolloutA = "rollout-0000000000000000000000aa";
constexpr const char* kRolloutB = "rollout-0000000000000000000000bb";
constexpr const char* kForgotten = "rollout-0000000000000000000000ff";

std::string Lines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + prefix + std::to_string(i);
  return text;
}

// The tests hold a store and a workspace of their own on the files the manager uses. Publish
// writes through this pair, and the checks then go through manager_, so what they see has passed
// through the disk and the database.
class RecallTest : public testing::ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    Make();
    auto db = Store::OpenStore(MemoryDB());
    ASSERT_TRUE(db) << db.error().Text();
    db_ = std::move(*db);
    auto ws = Workspace::NewWorkspace((dir_.path() / "memories").string());
    ASSERT_TRUE(ws);
    ws_ = std::move(*ws);
    Rollout a = testing::SampleRollout(kRolloutA, "conv-a", clock_.Now());
    Rollout b = testing::SampleRollout(kRolloutB, "conv-b", clock_.Now());
    for (const Rollout& r : {a, b}) ASSERT_TRUE(db_->SaveRollout(ctx_, 0, r));
    // Kept for Publish, which stages and publishes each generation over the same two rollouts.
    rollouts_ = {a, b};
  }
  void TearDown() override {
    // The second store is closed before the base fixture takes down what it set up.
    EXPECT_TRUE(db_->Close());
    ManagerFixture::TearDown();
  }

  // Publishes the next generation over both rollouts, with files written over the canonical ones.
  std::string Publish(const std::map<std::string, std::string>& files) {
    // Numbers start at 1 in each test, so the first publication is "memory-generation-1", a name
    // that one test compares.
    const std::string id = "memory-generation-" + std::to_string(++generations_);
    // Staging writes the canonical files first, the given files then replace or join them, and
    // publishing comes last, so the manager does not see a half-written generation as the active
    // one.
    auto staged = ws_.StageGeneration(id, rollouts_, {});
    EXPECT_TRUE(staged) << staged.error().Text();
    for (const auto& [path, text] : files) {
      fs::create_directories((fs::path(*staged) / path).parent_path());
      std::ofstream(fs::path(*staged) / path, std::ios::binary | std::ios::trunc) << text;
    }
    EXPECT_TRUE(db_->PublishGeneration(ctx_, id, rollouts_, clock_.Now()));
    // The folder is still the one the manager reads after publication, so a test can remove or
    // change files in it to create a damaged generation.
    return *staged;
  }

  extensions::ContextRequest Request(bool enabled = true) const {
    extensions::ContextRequest request;
    request.Settings.Company.LongMemory.Enabled = enabled;
    return request;
  }

  std::shared_ptr<const toolapi::Tool> Tool(std::string_view name) {
    for (auto& tool : manager_->Tools()) {
      if (tool->Spec().Name == name) return tool;
    }
    ADD_FAILURE() << name;
    return nullptr;
  }

  // The tool's output, or "error: " and the error's text.
  std::string Call(std::string_view name, std::map<std::string, base::JsonValue> arguments = {}) {
    toolapi::Execution execution;
    execution.Call = {.ID = "call-1", .Name = std::string(name), .Arguments = std::move(arguments)};
    auto result = Tool(name)->Execute(ctx_, execution);
    if (!result) return "error: " + result.error().Text();
    // Every successful call made through this helper also checks that the call's ID is returned
    // and that IsError is not set; a failure has to arrive as an error instead.
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_FALSE(result->IsError);
    return result->Content;
  }
  base::Json CallJson(std::string_view name, std::map<std::string, base::JsonValue> arguments = {}) {
    // The "error: " text of a failed call is not JSON, so such a call fails the test at the parse
    // check.
    auto parsed = base::ParseJson(Call(name, std::move(arguments)));
    EXPECT_TRUE(parsed);
    return parsed.value_or(base::Json());
  }

  std::unique_ptr<Store> db_;
  Workspace ws_;
  std::vector<Rollout> rollouts_;
  int generations_ = 0;
};

// Takes the conditions away one at a time: nothing published, a summary that holds only its
// version line, the switch off, and then all of them met.
TEST_F(RecallTest, TheSummaryBlockNeedsTheSwitchAPublicationAndAWrittenSummary) {
  auto none = manager_->ContributeThreadContext(ctx_, Request());
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_TRUE(none->empty());

  // Trimming leaves "v1" alone, which counts as a summary that names nothing yet.
  Publish({{"memory_summary.md", "  v1  \n\n"}});
  EXPECT_TRUE(manager_->ContributeThreadContext(ctx_, Request())->empty());

  Publish({{"memory_summary.md", "\nv1\n\n- /work/shop: Deploy\n\n"}});
  EXPECT_TRUE(manager_->ContributeThreadContext(ctx_, Request(false))->empty());
  auto block = manager_->ContributeThreadContext(ctx_, Request());
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 1u);
  EXPECT_EQ((*block)[0].Name, "memory_summary");
  // The published text began with a line break and ended with two. Both ends are trimmed, so only
  // the blank lines of the block itself stand around the summary.
  EXPECT_EQ(
      (*block)[0].Text,
      "<memory_summary>\n下面是全公司、全项目共享的长期记忆导航。它只用于定位；需要用记忆支撑回答时，先使用 "
      "memory_search / memory_read 读取详细块和来源。\n\nv1\n\n- /work/shop: Deploy\n\n"
      "最终回答实际使用详细记忆时，附加 memory 工具返回格式中的隐藏 <oai-mem-citation> "
      "引用；不要为仅注入的导航记账。\n</memory_summary>");

  const std::string generation = Publish({{"memory_summary.md", "v1\n"}});
  // The generation stays active while its file is gone. That is a damaged publication and not an
  // absent one, so an error is expected where the first call of this test got an empty list.
  fs::remove(fs::path(generation) / "memory_summary.md");
  auto missing = manager_->ContributeThreadContext(ctx_, Request());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Text().find("no such file or directory"), std::string::npos)
      << missing.error().Text();
}

TEST_F(RecallTest, AnOversizedSummaryIsCutAtALineBreakAndLoggedOncePerGeneration) {
  std::string summary = "v1\n";
  // The lines are short against the limit, so a cut at the last line break loses little; that is
  // why more than 60 KiB must be left below. The number in each line makes the lines differ.
  while (summary.size() < 200 * 1024)
    summary += "- 一个很长的 Task Group 标题 " + std::to_string(summary.size()) + "\n";
  Publish({{"memory_summary.md", summary}});
  // The two marks are the end of the introduction and the start of the closing words, each with
  // its blank line. What stands between them is the recalled summary, still with its own last line
  // break.
  constexpr std::string_view kHead = "。\n\n";
  constexpr std::string_view kTail = "\n\n最终回答";
  // The second round asks for the same generation again: it must get the same kind of cut text
  // without a second warning in the log.
  for (int i = 0; i < 2; ++i) {
    auto block = manager_->ContributeThreadContext(ctx_, Request());
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 1u);
    const std::string& text = (*block)[0].Text;
    const size_t from = text.find(kHead) + kHead.size();
    const std::string recalled = text.substr(from, text.find(kTail) - from);
    EXPECT_LE(recalled.size(), 64u * 1024);
    EXPECT_GT(recalled.size(), 60u * 1024);
    EXPECT_EQ(recalled.back(), '\n');
    EXPECT_TRUE(summary.starts_with(recalled));
  }
  const std::string logged = sink_->Text();
  const size_t first = logged.find("长期记忆导航过长，已截断");
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("长期记忆导航过长，已截断", first + 1), std::string::npos) << logged;
  // The size of the summary as published, trimmed.
  EXPECT_NE(logged.find("bytes=" + std::to_string(summary.size() - 1) + " "), std::string::npos) << logged;
}

TEST_F(RecallTest, ValidMemorySkillsAreOfferedUnderTheirPrefixAndInvalidOnesSkipped) {
  // Builds a skill file whose header names one source rollout; extra is put in before the closing
  // "---" and so must end with a line break.
  auto skill = [](const std::string& name, const std::string& rollout, const std::string& extra = "") {
    return "---\nname: " + name +
           "\ndescription: 发布前的检查流程\nmemory-scope: project\n"
           "memory-workspace: /work/projects/shop\nmemory-source-rollout-ids:\n  - " +
           rollout + "\n" + extra + "---\n# 步骤\n1. 先跑测试\n";
  };
  // The two skills differ in their source: the first cites a stored rollout, the second one that
  // is not stored. The second must be left out with a warning and must not keep the first from
  // being offered.
  Publish({{"skills/deploy-check/SKILL.md", skill("deploy-check", kRolloutA, "user-invocable: false\n")},
           {"skills/stale-one/SKILL.md", skill("stale-one", kForgotten)}});
  EXPECT_TRUE(manager_->ContributeSkills(ctx_, Request(false))->empty());
  auto skills = manager_->ContributeSkills(ctx_, Request());
  ASSERT_TRUE(skills) << skills.error().Text();
  ASSERT_EQ(skills->size(), 1u);
  EXPECT_EQ((*skills)[0].Name, "memory:deploy-check");
  EXPECT_EQ((*skills)[0].Source, "memory");
  EXPECT_EQ((*skills)[0].Description, "发布前的检查流程");
  EXPECT_FALSE((*skills)[0].UserInvocable);
  // The body follows the header and is trimmed, so the line break at the end of the file is gone.
  EXPECT_EQ((*skills)[0].MarkdownContent, "# 步骤\n1. 先跑测试");
  EXPECT_NE(sink_->Text().find("已跳过无效记忆 Skill"), std::string::npos) << sink_->Text();
  EXPECT_NE(sink_->Text().find("skill=stale-one"), std::string::npos) << sink_->Text();
}

TEST_F(RecallTest, TheToolsAreOfferedExactlyWhileTheSwitchIsOn) {
  std::vector<std::string> names;
  for (auto& tool : manager_->Tools()) {
    names.push_back(tool->Spec().Name);
    EXPECT_EQ(tool->Spec().PermissionMode, "readonly");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"memory_list", "memory_search", "memory_read"}));
  for (const std::string& name : names) {
    EXPECT_TRUE(manager_->ToolEnabled(ctx_, Request(true), name));
    EXPECT_FALSE(manager_->ToolEnabled(ctx_, Request(false), name));
  }
  // The switch enables only the memory tools' own names, so another tool's name is refused even
  // while it is on.
  EXPECT_FALSE(manager_->ToolEnabled(ctx_, Request(true), "bash"));
  // Compares the schema as encoded text with its keys in alphabetical order, so a changed bound,
  // description or required field shows up here.
  EXPECT_EQ(
      base::EncodeJson(base::ToAnyJson(Tool("memory_read")->Spec().Parameters)),
      R"({"additionalProperties":false,"properties":{"line_end":{"minimum":1,"type":"integer"},)"
      R"("line_start":{"minimum":1,"type":"integer"},"path":{"description":"memory_list 或 memory_search )"
      R"(返回的相对路径。","type":"string"}},"required":["path"],"type":"object"})");

  // The tools do not keep the manager alive.
  const toolapi::ToolList tools = manager_->Tools();
  // The list of tools is taken first and outlives the manager. A call made afterwards must return
  // an error and not reach into the destroyed object.
  EXPECT_TRUE(manager_->Close());
  manager_.reset();
  toolapi::Execution execution;
  execution.Call = {.ID = "call-1", .Name = "memory_list"};
  auto gone = tools[0]->Execute(ctx_, execution);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "长期记忆服务尚未初始化");
}

TEST_F(RecallTest, MemoryReadReadsRangesAndHandsOutTheCitation) {
  const std::string summary_path = std::string("rollout_summaries/") + kRolloutA + ".md";
  Publish({{summary_path, "# <Deploy> & dry run\nsecond line"},
           {"skills/deploy/notes.md", Lines(250)},
           {"MEMORY.md", Lines(30, "handbook ")}});
  EXPECT_EQ(
      Call("memory_read", {{"path", summary_path}}),
      R"({"citation":"\u003coai-mem-citation\u003e\n\u003ccitation_entries\u003e\n)" + summary_path +
          R"(:1-2|note=[used long memory]\n\u003c/citation_entries\u003e\n\u003crollout_ids\u003e\n)" +
          kRolloutA +
          R"(\n\u003c/rollout_ids\u003e\n\u003c/oai-mem-citation\u003e","content":"# \u003cDeploy\u003e )"
          R"(\u0026 dry run\nsecond line","line_end":2,"line_start":1,"path":")" +
          summary_path + R"(","source_rollout_ids":[")" + kRolloutA + R"("]})");

  const std::string range_error = "error: memory_read 每次最多读取 200 行，且 line_end 不能小于 line_start";
  // Without a range the whole file is asked for, 250 lines against a limit of 200.
  EXPECT_EQ(Call("memory_read", {{"path", "skills/deploy/notes.md"}}), range_error);
  EXPECT_EQ(Call("memory_read", {{"path", "skills/deploy/notes.md"}, {"line_start", 10}, {"line_end", 5}}),
            range_error);
  // The end defaults to the last line, 250, which lies before the start at 251, so the range is
  // refused as reversed.
  EXPECT_EQ(Call("memory_read", {{"path", "skills/deploy/notes.md"}, {"line_start", 251}}), range_error);
  base::Json tail = CallJson("memory_read", {{"path", "skills/deploy/notes.md"}, {"line_start", 51}});
  EXPECT_EQ(tail["line_start"], 51);
  EXPECT_EQ(tail["line_end"], 250);
  EXPECT_TRUE(tail["content"].get<std::string>().starts_with("line 51\n"));
  EXPECT_TRUE(tail["source_rollout_ids"].is_null());
  EXPECT_EQ(tail["citation"], "");

  // A fraction is cut off, 29.7 becoming 29, and an end beyond the file is lowered to its last
  // line, 30. The limit of 200 lines applies after that, or 29 to 9999 would be refused.
  base::Json whole =
      CallJson("memory_read", {{"path", "MEMORY.md"}, {"line_start", 29.7}, {"line_end", 9999}});
  EXPECT_EQ(whole["line_start"], 29);
  EXPECT_EQ(whole["line_end"], 30);
  EXPECT_EQ(whole["content"], "handbook 29\nhandbook 30");
  // The handbook lines read here name no rollout, which gives an empty array, while the notes file
  // above gives null. The two are told apart in the output.
  EXPECT_EQ(whole["source_rollout_ids"], base::Json::array());

  // The path comes back as it was given, and the sources go by that spelling: "./MEMORY.md" reads
  // the same file, yet it has null where "MEMORY.md" has an empty array.
  base::Json dotted = CallJson("memory_read", {{"path", "./MEMORY.md"}, {"line_end", 1}});
  EXPECT_EQ(dotted["path"], "./MEMORY.md");
  EXPECT_EQ(dotted["content"], "handbook 1");
  EXPECT_TRUE(dotted["source_rollout_ids"].is_null());
  EXPECT_EQ(dotted["citation"], "");
  EXPECT_EQ(Call("memory_read", {{"path", "../MEMORY.md"}}), "error: 长期记忆文件路径无效");
}

TEST_F(RecallTest, MemorySearchBoundsItsMatchesAndSkipsThePromptFiles) {
  // With nothing published the tools answer with an error, unlike the context and skill
  // contributions, which are then empty.
  EXPECT_EQ(Call("memory_list"), "error: 长期记忆记录不存在");
  EXPECT_EQ(Call("memory_search", {{"query", "x"}}), "error: 长期记忆记录不存在");
  // The handbook alone has 30 matching lines, more than the largest limit, so the number of
  // matches below shows the limit in force and not a lack of hits.
  Publish({{"MEMORY.md", Lines(30, "Deploy step ")},
           {"memory_summary.md", "v1\ndeploy\n"},
           {"raw_memories.md", "deploy\n"},
           {"skills/deploy/SKILL.md", "deploy here\n"},
           {"skills/deploy-check/SKILL.md", "deploy there\n"}});
  EXPECT_EQ(Call("memory_search", {{"query", "  "}}), "error: 搜索关键词不能为空");

  struct Case {
    base::JsonValue limit;
    size_t matches;
  };
  // Whole values from 1 to 20 are used as they are and 20.9 is cut to 20. A value out of range, a
  // string, even "5", and null all fall back to 8.
  for (const Case& c :
       std::vector<Case>{{0, 8}, {21, 8}, {"x", 8}, {"5", 8}, {20.9, 20}, {3, 3}, {nullptr, 8}}) {
    base::Json found = CallJson("memory_search", {{"query", "DEPLOY"}, {"limit", c.limit}});
    EXPECT_EQ(found["matches"].size(), c.matches);
    EXPECT_EQ(found["notice"],
              "只有最终回答实际使用详细记忆时才附加 memory_read 返回的隐藏引用；仅搜索到不计 usage_count。");
  }
  // The folder deploy-check comes before deploy because whole paths are sorted and "-" is less
  // than "/".
  base::Json all = CallJson("memory_search", {{"query", "deploy"}, {"limit", 20}, {"path", "skills"}});
  ASSERT_EQ(all["matches"].size(), 2u);
  EXPECT_EQ(all["matches"][0]["path"], "skills/deploy-check/SKILL.md");
  // The path is trimmed and matched by whole components, so "skills/deploy" does not take in
  // "skills/deploy-check".
  base::Json one = CallJson("memory_search", {{"query", "deploy"}, {"path", " skills/deploy "}});
  ASSERT_EQ(one["matches"].size(), 1u);
  EXPECT_EQ(base::EncodeJson(one["matches"][0]),
            R"({"path":"skills/deploy/SKILL.md","lineStart":1,"lineEnd":2,"snippet":"deploy here\n"})");
  base::Json first = CallJson("memory_search", {{"query", "step 1"}, {"limit", 1}});
  EXPECT_EQ(
      base::EncodeJson(first["matches"][0]),
      R"({"path":"MEMORY.md","lineStart":1,"lineEnd":3,"snippet":"Deploy step 1\nDeploy step 2\nDeploy step 3"})");
  // No match is encoded as null and not as an empty array.
  EXPECT_TRUE(CallJson("memory_search", {{"query", "nowhere"}})["matches"].is_null());

  base::Json listed = CallJson("memory_list");
  EXPECT_EQ(listed["scope"], "global");
  std::vector<std::string> paths;
  for (const auto& file : listed["files"]) paths.push_back(file["path"].get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{"MEMORY.md", "memory_summary.md", "raw_memories.md",
                                             std::string("rollout_summaries/") + kRolloutA + ".md",
                                             std::string("rollout_summaries/") + kRolloutB + ".md",
                                             "skills/deploy-check/SKILL.md", "skills/deploy/SKILL.md"}));
  // "v1\ndeploy\n" is 3 + 7 = 10 bytes.
  EXPECT_EQ(listed["files"][1]["bytes"], 10);
}

TEST_F(RecallTest, AFinalAnswersCitationsCountOncePerRunAndAreAlwaysStripped) {
  Publish({});
  // The IDs are separated once by an ASCII comma and once by a full-width one. The unknown ID
  // stands between the stored ones, so it must be dropped without losing the one after it.
  const std::string answer =
      "Done.\n\n<oai-mem-citation>\n<citation_entries>\nMEMORY.md:1-2|note=[used long "
      "memory]\n</citation_entries>\n<rollout_ids>\n" +
      std::string(kRolloutA) + ", " + kForgotten + "，" + kRolloutB + "\n</rollout_ids>\n</oai-mem-citation>";
  auto process = [&](std::string run, bool final, bool enabled) {
    extensions::AssistantResponseRequest request{.Text = answer, .Final = final};
    request.Run.ID = std::move(run);
    request.Settings.Company.LongMemory.Enabled = enabled;
    return manager_->ProcessAssistantResponse(ctx_, request);
  };
  const std::string usage = "SELECT rollout_id || ':' || usage_count FROM stage1_outputs ORDER BY rollout_id";
  const std::string counted_none = std::string(kRolloutA) + ":0\n" + kRolloutB + ":0";
  // Neither a partial answer nor a final one with the switch off may count, yet both lose the
  // citation; the query below must still show zeros.
  EXPECT_EQ(*process("run-1", false, true), "Done.");
  EXPECT_EQ(*process("run-1", true, false), "Done.");
  EXPECT_EQ(Sql(usage), counted_none);
  EXPECT_EQ(*process("run-1", true, true), "Done.");
  // Processing the same run again stands for a repeated delivery: the counts stay at 1, and there
  // is one event for each pair of rollout and run.
  EXPECT_EQ(*process("run-1", true, true), "Done.");
  EXPECT_EQ(Sql(usage), std::string(kRolloutA) + ":1\n" + kRolloutB + ":1");
  EXPECT_EQ(Sql("SELECT rollout_id || ':' || run_id FROM rollout_usage_events ORDER BY rollout_id"),
            std::string(kRolloutA) + ":run-1\n" + kRolloutB + ":run-1");

  extensions::AssistantStreamRequest stream;
  auto filter = manager_->NewAssistantStreamFilter(stream);
  ASSERT_NE(filter, nullptr);
  // The filter passes the two line breaks on with the text before the citation, while the
  // processed final answer above is trimmed to "Done.".
  EXPECT_EQ(filter->Push(answer), "Done.\n\n");
}

TEST_F(RecallTest, TheOverviewAndFilesFollowThePublication) {
  auto before = manager_->InspectMemory(ctx_);
  ASSERT_TRUE(before) << before.error().Text();
  // The counts come from the rollouts saved in SetUp, so they are there before any publication.
  // Times that were not set are encoded as year 1.
  EXPECT_EQ(base::EncodeJson(base::ToJson(*before)),
            R"({"enabled":true,"extractionRunning":false,"lastPublishedAt":"0001-01-01T00:00:00Z",)"
            R"("phase2Status":"idle","retryAfter":"0001-01-01T00:00:00Z","attemptCount":0,"rolloutCount":2,)"
            R"("projectCount":1,"summaryTokens":0,"summaryBudget":4000})");
  EXPECT_TRUE(base::Is(manager_->ReadMemoryFile(ctx_, "MEMORY.md").error(), ErrMemoryNotFound));
  auto session = manager_->InspectMemoryAgentSession(ctx_);
  ASSERT_TRUE(session);
  // With no session to show, the result is an empty record and not an error.
  EXPECT_TRUE(session->ID.empty());

  const std::string generation = Publish({{"memory_summary.md", std::string(4000, 'x')}});
  auto after = manager_->InspectMemory(ctx_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ActiveGeneration, "memory-generation-1");
  EXPECT_EQ(after->SummaryTokens, 1001);
  EXPECT_FALSE(after->LastPublishedAt.IsZero());

  fs::create_directories(fs::path(generation) / "skills");
  // The link leads to a file of the same generation. Listing refuses links wherever they lead,
  // while reading goes by the target, so this one can still be read.
  fs::create_symlink(fs::path(generation) / "MEMORY.md", fs::path(generation) / "skills" / "link.md");
  auto listed = manager_->ListMemoryFiles(ctx_);
  ASSERT_FALSE(listed);
  // The message holds the resolved path of the generation, so the expected text is built from the
  // canonical folder as well.
  EXPECT_EQ(listed.error().Text(), "长期记忆 generation 不允许符号链接: " +
                                       (fs::canonical(generation) / "skills" / "link.md").string());
  // A link that stays inside the generation may be read; one leading out may not.
  EXPECT_EQ(*manager_->ReadMemoryFile(ctx_, "skills/link.md"), *manager_->ReadMemoryFile(ctx_, "MEMORY.md"));
  // The target is the database file, which lies outside the generation folder, so reading through
  // this link is refused.
  fs::create_symlink(MemoryDB(), fs::path(generation) / "skills" / "out.md");
  EXPECT_EQ(manager_->ReadMemoryFile(ctx_, "skills/out.md").error().Text(), "长期记忆文件越过 generation");

  // Exactly 2097152 bytes, 2 MiB, can still be read; the single byte appended next goes over the
  // limit. Each stream is a temporary and is closed before the file is read.
  std::ofstream(fs::path(generation) / "raw_memories.md", std::ios::trunc) << std::string(2097152, 'r');
  EXPECT_TRUE(manager_->ReadMemoryFile(ctx_, "raw_memories.md"));
  std::ofstream(fs::path(generation) / "raw_memories.md", std::ios::app) << "r";
  EXPECT_EQ(manager_->ReadMemoryFile(ctx_, "raw_memories.md").error().Text(),
            "长期记忆文件无效或过大: " + (fs::canonical(generation) / "raw_memories.md").string());
}

TEST_F(RecallTest, TheItemSearchRanksTaskGroupsAndToleratesForgottenSources) {
  // Both groups contain the word "deploy", but only the first has the whole phrase, and only the
  // second holds the Chinese word and cites a rollout that is not stored.
  Publish({{"MEMORY.md",
            "# Task Group: Deploy safely\n\nscope: project\napplies_to: /work/projects/shop\n\n"
            "- how to deploy safely\n- rollout_summaries/" +
                std::string(kRolloutA) +
                ".md\n\n"
                "# Task Group: Release notes\n\nscope: project\napplies_to: /work/projects/shop\n\n"
                "- deploy notes 说明\n- rollout_summaries/" +
                std::string(kForgotten) + ".md\n"}});
  // Letter case does not matter, and a limit of 0 does not mean no results: both groups come back,
  // with the one that has the whole phrase scored higher.
  auto found = manager_->Search(ctx_, "Deploy Safely", 0);
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].Item.ID, "deploy-safely");
  EXPECT_GT((*found)[0].Score, (*found)[1].Score);
  // An empty query is accepted here, unlike in the memory_search tool, and the limit still applies
  // to what it returns.
  auto first = manager_->Search(ctx_, "", 1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].Item.ID, "deploy-safely");
  auto release = manager_->Search(ctx_, "说明", 20);
  ASSERT_TRUE(release);
  ASSERT_EQ(release->size(), 1u);
  // The unknown source stays listed on the item; it neither hides the group nor fails the search.
  EXPECT_EQ((*release)[0].Item.SourceRolloutIDs, std::vector<std::string>{kForgotten});
}

}  // namespace
}  // namespace velmar::longmemory
