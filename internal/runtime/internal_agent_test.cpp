/*
 * Runs internal agents through the harness engine against a scripted model server and checks what
 * comes out: the returned status and result, the observed events, the model requests sent and the
 * trace spans. Request() supplies a request that works as it stands, and a test changes only the
 * fields it is about. Model answers are enqueued before the run and used up in order, so the
 * scripts must match the model calls the run will make, summary calls included. Events, model
 * requests and spans pile up within one test, which is why looping tests clear the events and
 * count requests from a starting value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/runtime/runtime_test_util.h"
#include "internal/toolapi/execution.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::runtime {
namespace {

using extensions::InternalAgentEvent;
using extensions::InternalAgentRequest;
using testing::NoopTool;
using testing::OpenAIScript;

// One model turn that asks for a single tool call with fixed arguments. The name is not tied to
// any tool set, so a test can also ask for a tool the request does not offer.
OpenAIScript CallsTool(std::string_view id, std::string_view name) {
  OpenAIScript s;
  s.ToolCall(0, id, name, R"({"path":"a.md"})").Finish("tool_calls").Done();
  return s;
}

// Answers "seen" and remembers what each call's record held.
class RecordingTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context&,
                                           const toolapi::Execution& execution) const override {
    // Execute is const yet has to record, so the lock and the list are mutable. The record is
    // stored by value because the test reads it after the run has ended.
    std::lock_guard lock(mu_);
    executions_.push_back(execution);
    return domain::ToolResult{.Content = "seen"};
  }
  toolapi::Spec Spec() const override {
    // The blanks around the name are deliberate: the script calls "look", so the call finds this
    // tool only if the runtime trims names before matching.
    return {.Name = " look ", .Description = "look", .Parameters = {{"type", "object"}}};
  }
  // Returns a copy taken under the lock, so the caller can walk it without holding the mutex.
  std::vector<toolapi::Execution> Executions() const {
    std::lock_guard lock(mu_);
    return executions_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<toolapi::Execution> executions_;
};

class InternalAgentTest : public testing::RunHarness {
 protected:
  // The observer captures this fixture, so the request must not be run after the fixture is gone.
  // The blanks and the prefix in " local/chat " matter as well: the server is expected to see the
  // model as plain "chat".
  InternalAgentRequest Request() {
    return {.Purpose = "longmemory-phase2",
            .WorkspacePath = dir_.File("workspace"),
            .SystemPrompt = "你整理记忆。",
            .Prompt = "开始",
            .Model = " local/chat ",
            .Tools = {std::make_shared<NoopTool>("x")},
            .Observe = [this](const InternalAgentEvent& e) { events_.push_back(e); }};
  }

  std::vector<std::string> EventTypes() const {
    std::vector<std::string> types;
    for (const auto& e : events_) types.push_back(e.Type);
    return types;
  }

  // Each message of a model request as "role:content".
  static std::vector<std::string> MessageTexts(const base::Json& request) {
    std::vector<std::string> texts;
    for (const auto& m : request["messages"]) {
      // Content that is not a string is written as its JSON dump, because get<std::string> would
      // throw on the null content an assistant message may have.
      texts.push_back(m["role"].get<std::string>() + ":" + (m["content"].is_string() ? m["content"].get<std::string>() : m["content"].dump()));
    }
    return texts;
  }

  // A plain estimate for the compaction tests: the number of messages.
  void MeasureByCount() {
    // With a window of 10, the compaction tests expect no compaction at four messages (system,
    // user, one call and its result) and one at six, after the second call and result.
    options_.InternalContextMeasure = {
        .EstimateTokens = [](const base::Context&, const std::vector<domain::Message>& m)
            -> base::Result<int64_t> { return static_cast<int64_t>(m.size()); },
        .PlainText = [](const domain::Message& m) -> std::string {
          // A tool result wins over the content blocks. A message without blocks reads as empty
          // text, which is how an assistant turn that only calls a tool appears in the summary
          // request.
          if (m.ToolResult) return m.ToolResult->Content;
          return m.Content.empty() ? "" : m.Content[0].Text;
        }};
  }

  // Filled by the observer in Request() in order of arrival. Tests that run several cases clear it
  // themselves.
  std::vector<InternalAgentEvent> events_;
};

// The tool set is checked before the run announces itself, so a rejected set leaves no event, no
// model request and a default result.
TEST_F(InternalAgentTest, BadToolSetsFailBeforeAnyEvent) {
  struct Case {
    std::string name;
    std::vector<std::shared_ptr<const toolapi::Tool>> tools;
    std::string error;
  };
  // Names are compared after trimming, so "x" and " x" collide and "  " counts as blank. The null
  // entry between the duplicates must not raise an error of its own.
  const std::vector<Case> cases = {
      {"duplicate", {std::make_shared<NoopTool>("x"), nullptr, std::make_shared<NoopTool>(" x")}, "内部 Agent 工具重复: x"},
      {"blank", {std::make_shared<NoopTool>("  ")}, "内部 Agent 工具名称不能为空"},
  };
  for (const auto& c : cases) {
    events_.clear();
    InternalAgentRequest request = Request();
    request.Tools = c.tools;
    auto run = engine().RunInternalAgent(ctx_, request);
    ASSERT_FALSE(run.Status) << c.name;
    EXPECT_EQ(run.Status.error().Text(), c.error) << c.name;
    EXPECT_TRUE(events_.empty()) << c.name;
    EXPECT_EQ(run.Result, extensions::InternalAgentResult{}) << c.name;
  }
  EXPECT_TRUE(ModelRequests().empty());

  // The request is valid here; the failure comes from a runtime built with empty options.
  Runtime bare({});
  auto missing = bare.RunInternalAgent(ctx_, Request());
  ASSERT_FALSE(missing.Status);
  EXPECT_EQ(missing.Status.error().Text(), "missing runtime dependency");
}

// The request offers only "x" while the model asks for "q". The tool is announced first and
// refused afterwards.
TEST_F(InternalAgentTest, ACallOutsideTheToolSetEndsTheRunAfterToolStarted) {
  server_->Enqueue(CallsTool("c1", "q"));
  auto run = engine().RunInternalAgent(ctx_, Request());
  ASSERT_FALSE(run.Status);
  EXPECT_EQ(run.Status.error().Text(), R"(内部 Agent 请求了未授权工具 "q")");
  // The list ends at tool.started: neither tool.completed nor agent.failed follows, unlike a run
  // stopped by the iteration limit.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"agent.started", "system.message", "user.message",
                                                    "assistant.message", "tool.started"}));
  EXPECT_EQ(events_[1].Text, "你整理记忆。");
  EXPECT_EQ(events_[4].ToolName, "q");
  EXPECT_EQ(events_[4].Arguments, (std::map<std::string, base::JsonValue>{{"path", "a.md"}}));
  // The refused call is still counted.
  EXPECT_EQ(run.Result.ToolCalls, 1);
  EXPECT_EQ(run.Result.Text, "");
  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["model"], "chat");
  ASSERT_EQ(requests[0]["tools"].size(), 1u);
  EXPECT_EQ(requests[0]["tools"][0]["function"]["name"], "x");
}

// With a limit of one, the requested tool still runs to completion; the run fails only where a
// second model call would be needed.
TEST_F(InternalAgentTest, TheIterationLimitStopsTheRunAfterTheToolsOfTheLastIteration) {
  server_->Enqueue(CallsTool("c1", "x"));
  InternalAgentRequest request = Request();
  request.MaxIterations = 1;
  auto run = engine().RunInternalAgent(ctx_, request);
  ASSERT_FALSE(run.Status);
  EXPECT_EQ(run.Status.error().Text(), "max iterations reached");
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"agent.started", "system.message", "user.message",
                                                    "assistant.message", "tool.started", "tool.completed",
                                                    "agent.failed"}));
  EXPECT_EQ(events_[5].Text, "ok");
  EXPECT_FALSE(events_[5].IsError);
  auto failed = base::ToAnyJson(base::ToJson(events_.back()));
  // The value of createdAt cannot be predicted, so it is removed. The exact comparison of the rest
  // also proves that unset fields, such as a tool name, are not written out.
  failed.erase("createdAt");
  EXPECT_EQ(failed, (base::AnyJson{{"type", "agent.failed"}, {"iteration", 1}, {"text", "max iterations reached"},
                                   {"isError", true}}));
  EXPECT_EQ(run.Result.Iterations, 1);
  EXPECT_EQ(run.Result.ToolCalls, 1);
}

TEST_F(InternalAgentTest, FailedModelAttemptsAreRetriedUpToTheLimit) {
  struct Case {
    std::string name;
    int retries;
    std::string error_body;
    size_t attempts;
  };
  // A positive limit counts retries after the first attempt, so 2 gives three requests. Zero
  // selects the default of four retries, hence five requests, and -1 turns retrying off. The
  // content filter message stops at one attempt although it comes with the same status 500.
  const std::vector<Case> cases = {
      {"default limit", 0, "upstream down", 5},
      {"no retries", -1, "upstream down", 1},
      {"two retries", 2, "upstream down", 3},
      {"content rejection", 0, R"({"error":{"message":"content_filter triggered"}})", 1},
  };
  for (const auto& c : cases) {
    events_.clear();
    // The fallback answers however many attempts are made, so the count is set by the runtime and
    // not by the length of a script.
    server_->SetFallback(OpenAIScript::Error(500, c.error_body));
    const size_t before = ModelRequests().size();
    InternalAgentRequest request = Request();
    request.MaxModelRetries = c.retries;
    auto run = engine().RunInternalAgent(ctx_, request);
    ASSERT_FALSE(run.Status) << c.name;
    EXPECT_EQ(ModelRequests().size() - before, c.attempts) << c.name;
    ASSERT_FALSE(events_.empty()) << c.name;
    EXPECT_EQ(events_.back().Type, "agent.failed") << c.name;
    // Retries stay within the same iteration, so even five attempts end in iteration 1.
    EXPECT_EQ(events_.back().Iteration, 1) << c.name;
    EXPECT_EQ(events_.back().Text, run.Status.error().Text()) << c.name;
  }
}

TEST_F(InternalAgentTest, CompactionSummarisesWhatLiesBeforeTheKeptModelCalls) {
  MeasureByCount();
  // The order is two tool turns, then the summary, then the final answer. The summary takes its
  // answer from the same queue.
  server_->Enqueue(CallsTool("c1", "x"));
  server_->Enqueue(CallsTool("c2", "x"));
  server_->Enqueue(OpenAIScript::TextAnswer(" 已读 a.md "));
  server_->Enqueue(OpenAIScript::TextAnswer("完成"));
  InternalAgentRequest request = Request();
  request.AutoCompact = true;
  // Keeping one model call leaves c2 and its result in the context, so only c1 and its result are
  // summarised.
  request.KeepRecentModelCalls = 1;
  request.ContextWindow = 10;
  auto run = engine().RunInternalAgent(ctx_, request);
  ASSERT_TRUE(run.Status) << run.Status.error().Text();
  EXPECT_EQ(run.Result.Text, "完成");
  EXPECT_EQ(run.Result.Compactions, 1);
  // Four requests but three iterations: the summary call is not counted as one.
  EXPECT_EQ(run.Result.Iterations, 3);

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(requests[2].contains("tools"));
  const auto summary_request = MessageTexts(requests[2]);
  ASSERT_EQ(summary_request.size(), 2u);
  EXPECT_TRUE(summary_request[0].starts_with("system:你负责压缩内部整理 Agent 的工作上下文。")) << summary_request[0];
  // Each message is its role in brackets, a line break, its plain text and a blank line. The
  // assistant turn has no text, which leaves three line breaks in a row.
  EXPECT_EQ(summary_request[1], "user:[assistant]\n\n\n[tool]\nok\n\n");
  const auto after = MessageTexts(requests[3]);
  // The system message, the prompt, the trimmed summary, then the kept call and its result, still
  // paired by the id c2.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], "system:你整理记忆。");
  EXPECT_EQ(after[1], "user:开始");
  EXPECT_EQ(after[2], "user:<context_summary>\n已读 a.md\n</context_summary>");
  EXPECT_EQ(requests[3]["messages"][3]["tool_calls"][0]["id"], "c2");
  EXPECT_EQ(requests[3]["messages"][4]["tool_call_id"], "c2");

  std::vector<InternalAgentEvent> compacted;
  for (const auto& e : events_) {
    if (e.Type == "context.compacted") compacted.push_back(e);
  }
  ASSERT_EQ(compacted.size(), 1u);
  // Compaction happens at the start of the third iteration, before that iteration's own model
  // call.
  EXPECT_EQ(compacted[0].Iteration, 3);
  bool summarised_under_compaction = false;
  for (const auto& span : spans_.Spans()) {
    if (span.name == "context.compaction") summarised_under_compaction = span.meta.Purpose == "compaction";
  }
  EXPECT_TRUE(summarised_under_compaction);
}

// When there is nothing to summarise or the summary comes back blank, a fixed note takes the place
// of the history and the run goes on.
TEST_F(InternalAgentTest, CompactionWithoutAnOlderPartOrASummaryRebuildsTheContext) {
  constexpr std::string_view kNote =
      "user:内部上下文已重建。已完成编辑保存在 staging；请重新读取 phase2_workspace_diff.md 的完整 Change Manifest、"
      "当前 MEMORY.md 和 memory_summary.md，再继续未完成整理。";
  struct Case {
    std::string name;
    int keep;
    bool summary_asked;
  };
  // Keeping 10 calls covers both calls made, so no summary is requested and three requests
  // suffice. Keeping 1 leaves an older part, and the blank summary makes a fourth.
  for (const Case& c : std::vector<Case>{{"everything kept", 10, false}, {"empty summary", 1, true}}) {
    events_.clear();
    MeasureByCount();
    const size_t before = ModelRequests().size();
    server_->Enqueue(CallsTool("c1", "x"));
    server_->Enqueue(CallsTool("c2", "x"));
    // Enqueued only where a summary is requested; otherwise the blank text would be taken as the
    // final answer.
    if (c.summary_asked) server_->Enqueue(OpenAIScript::TextAnswer("  "));
    server_->Enqueue(OpenAIScript::TextAnswer("完成"));
    InternalAgentRequest request = Request();
    request.AutoCompact = true;
    request.KeepRecentModelCalls = c.keep;
    request.ContextWindow = 10;
    auto run = engine().RunInternalAgent(ctx_, request);
    ASSERT_TRUE(run.Status) << c.name << ": " << run.Status.error().Text();
    EXPECT_EQ(run.Result.Compactions, 1) << c.name;
    const auto requests = ModelRequests();
    ASSERT_EQ(requests.size() - before, c.summary_asked ? 4u : 3u) << c.name;
    // Even the recent calls that were to be kept are gone; only the system message, the prompt and
    // the note remain.
    EXPECT_EQ(MessageTexts(requests.back()),
              (std::vector<std::string>{"system:你整理记忆。", "user:开始", std::string(kNote)}))
        << c.name;
    const auto types = EventTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "context.compacted"), 1) << c.name;
  }
}

TEST_F(InternalAgentTest, AThrowingCallbackDoesNotStopTheRunAndNothingIsStored) {
  server_->Enqueue(CallsTool("c1", "x"));
  server_->Enqueue(OpenAIScript::TextAnswer(" 整理完毕 "));
  const std::string db = dir_.File("state.db");
  // The counts are compared with those after the run, so rows already in the database do not
  // matter.
  const std::string stored_before = testsupport::RunSqliteCli(db, "SELECT (SELECT count(*) FROM events), (SELECT count(*) FROM messages);");
  InternalAgentRequest request = Request();
  int calls = 0;
  request.Observe = [&](const InternalAgentEvent&) {
    ++calls;
    throw std::runtime_error("callback broke");
  };
  auto run = engine().RunInternalAgent(ctx_, request);
  ASSERT_TRUE(run.Status) << run.Status.error().Text();
  EXPECT_EQ(run.Result.Text, "整理完毕");
  EXPECT_EQ(run.Result.Iterations, 2);
  // Six events up to tool.completed, as in the iteration limit test, and two more for the second
  // turn and the end of the run.
  EXPECT_EQ(calls, 8) << "every event was offered";
  EXPECT_EQ(testsupport::RunSqliteCli(db, "SELECT (SELECT count(*) FROM events), (SELECT count(*) FROM messages);"),
            stored_before);
}

TEST_F(InternalAgentTest, ThePurposeNamesTheSpanAndTheAgentThatToolsSee) {
  struct Case {
    std::string purpose;
    std::string observed;
    std::string agent_id;
  };
  // The agent id keeps the trimmed purpose as written, while the span gets a name from a fixed
  // mapping. Matching is exact: "self-review" is known, but a different case or an underscore
  // falls back to "internal_agent".
  const std::vector<Case> cases = {
      {"Self-Review", "internal_agent", "internal:Self-Review"},
      {" self_review ", "internal_agent", "internal:self_review"},
      {"self-review", "self_review", "internal:self-review"},
      {"longmemory.phase2", "memory_consolidation", "internal:longmemory.phase2"},
  };
  for (const auto& c : cases) {
    // A fresh tool for each case, so its list holds just this run's call.
    auto tool = std::make_shared<RecordingTool>();
    server_->Enqueue(CallsTool("c1", "look"));
    server_->Enqueue(OpenAIScript::TextAnswer("好"));
    InternalAgentRequest request = Request();
    request.Purpose = c.purpose;
    request.Tools = {tool};
    auto run = engine().RunInternalAgent(ctx_, request);
    ASSERT_TRUE(run.Status) << c.purpose << ": " << run.Status.error().Text();
    const auto executions = tool->Executions();
    ASSERT_EQ(executions.size(), 1u) << c.purpose;
    const toolapi::Execution& seen = executions[0];
    EXPECT_EQ(seen.AgentConfig.ID, c.agent_id) << c.purpose;
    EXPECT_EQ(seen.WorkspacePath, dir_.File("workspace"));
    // Tools of an internal agent run with full access and without a conversation or run id.
    EXPECT_EQ(seen.ToolPermissionMode, "full_access");
    EXPECT_TRUE(seen.Conversation.ID.empty());
    EXPECT_TRUE(seen.RunID.empty());
    std::string internal_purpose;
    // Spans of earlier cases are still in the list, so the last agent.internal span decides.
    for (const auto& span : spans_.Spans()) {
      if (span.name == "agent.internal") internal_purpose = span.meta.Purpose;
      if (span.name == "tool.call") {
        EXPECT_EQ(span.status, "succeeded");
        EXPECT_EQ(span.meta.Links.size(), 1u) << "the call links to the model turn that asked for it";
      }
    }
    EXPECT_EQ(internal_purpose, c.observed) << c.purpose;
  }
}

}  // namespace
}  // namespace velmar::runtime
