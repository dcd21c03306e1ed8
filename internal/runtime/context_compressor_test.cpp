/*
 * Drives DefaultContextCompressor directly, without a context manager, and checks which compaction
 * strategy wins for a given history. The tests build their messages with History, script the
 * model's answers where a summary is expected, and inspect the result's strategy, messages and
 * counts along with the requests that reached the server. Twelve model calls give a history an
 * older part, because the ten most recent ones are kept. With the default strategies the order
 * seen is pruning of tool results, then a summary by the model, then dropping the older messages.
 */
#include "internal/runtime/context_compressor.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/runtime/compression_strategies.h"
#include "internal/runtime/microcompact.h"
#include "internal/runtime/runtime_test_util.h"

namespace velmar::runtime::testing {
namespace {

constexpr int64_t kWindow = 20000;  // trigger point 10000 tokens

// The configured model client over the scriptable server summarises; a history is made of model
// calls, each a user message, an assistant message calling "read" and its result.
class CompressorTest : public RunHarness {
 protected:
  void SetUp() override {
    RunHarness::SetUp();
    state_.Conversation.ID = kConversation;
    state_.AgentConfig.ID = kAgent;
    state_.ModelName = "local/chat";
  }

  // A system message, then one model call per result size; the first user text is first_user.
  static std::vector<domain::Message> History(const std::vector<size_t>& result_sizes, std::string first_user = "") {
    std::vector<domain::Message> messages;
    // The returned reference points into the vector and holds only until the next add, which may
    // move the elements, so callers use it within the same statement.
    const auto add = [&](std::string role, std::string text) -> domain::Message& {
      domain::Message& m = messages.emplace_back();
      // The size already counts the new message, so IDs start at m1 and messages[k] has the ID
      // m(k+1). Call i takes three IDs from m(3i+2) on: call 2 is m8, m9 and m10.
      m.ID = "m" + std::to_string(messages.size());
      m.Role = std::move(role);
      if (!text.empty()) m.Content = {{.Type = "text", .Text = std::move(text)}};
      return m;
    };
    add("system", "你是开发。");
    for (size_t i = 0; i < result_sizes.size(); ++i) {
      add("user", i == 0 && !first_user.empty() ? first_user : "第 " + std::to_string(i) + " 步");
      const std::string call_id = "call" + std::to_string(i);
      add("assistant", "").ToolCalls = {{.ID = call_id, .Name = "read", .Arguments = {{"path", "a.txt"}}}};
      const std::string content(result_sizes[i], 'r');
      // The result text is held twice, as the message's content and inside its ToolResult.
      add("tool", content).ToolResult = domain::ToolResult{.ToolCallID = call_id, .Name = "read", .Content = content};
    }
    return messages;
  }

  // An empty strategies list selects the compressor's default strategies; a test passes its own
  // list to see one strategy work without the others behind it.
  base::Result<ContextCompressionResult> Compress(const std::vector<domain::Message>& messages, Runtime* runtime,
                                                  std::vector<std::shared_ptr<ContextCompressionStrategy>> strategies = {},
                                                  const base::Context& ctx = {}) {
    DefaultContextCompressor compressor;
    compressor.Strategies = std::move(strategies);
    return compressor.Compress(ctx, runtime, &state_, messages, {.ContextWindow = kWindow});
  }

  static std::string Text(const domain::Message& m) { return m.Content.empty() ? "" : m.Content[0].Text; }

  domain::AgentState state_;
};

TEST_F(CompressorTest, PruningThatSavesEnoughEndsTheCompaction) {
  // Only the first two calls are older than the ten kept, so the bulk lies where pruning may work.
  // Two results held twice make 4 * 24000 bytes, which at four bytes a token is the lower bound of
  // 24000 checked below.
  const auto messages = History({24000, 24000, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
  auto result = Compress(messages, &engine());
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->Strategy, "tool_result_prune");
  EXPECT_TRUE(result->Changed);
  EXPECT_GE(result->PreTokens, 24000);
  EXPECT_LT(result->PostTokens, 10000);
  EXPECT_EQ(result->ContextWindow, kWindow);
  ASSERT_EQ(result->Messages.size(), messages.size());
  EXPECT_EQ(result->Messages[3].ToolResult->Content, truncateToolContent(std::string(24000, 'r')));
  EXPECT_EQ(result->Messages.back(), messages.back());
  // Pruning alone got below the trigger point, so no summary was requested.
  EXPECT_TRUE(ModelRequests().empty());
  // The span of the compaction tells what it did.
  auto spans = spans_.Spans();
  auto span = std::find_if(spans.begin(), spans.end(), [](const auto& s) { return s.name == "context.compaction"; });
  ASSERT_NE(span, spans.end());
  EXPECT_EQ(span->meta.Purpose, "compaction");
  EXPECT_EQ(span->attributes.at("velmar.compaction_strategy"), "tool_result_prune");
  EXPECT_EQ(span->status, "succeeded");
}

// The first user message of 60000 bytes is about 15000 tokens, above the trigger point, and
// pruning of tool results cannot shorten it.
TEST_F(CompressorTest, TheModelSummarisesWhatPruningCouldNotSave) {
  // The older part's results are short already: pruning changes nothing that counts.
  const auto messages = History(std::vector<size_t>(12, 10), std::string(60000, 'u'));
  // The blanks around the answer show that the summary is trimmed before it is used.
  server_->Enqueue(OpenAIScript::TextAnswer("  早先读了 a.txt。 \n"));
  auto result = Compress(messages, &engine());
  ASSERT_TRUE(result) << result.error().Text();

  EXPECT_EQ(result->Strategy, "llm_summary");
  EXPECT_TRUE(result->Changed);
  EXPECT_EQ(result->Summary, "早先读了 a.txt。");
  EXPECT_EQ(result->StrategyFailureReason, "");
  // Older is the first two calls and the user message of the third: m2 to m8.
  EXPECT_EQ(result->SummarizedMessageCount, 7);
  EXPECT_EQ(result->ThroughMessageID, "m8");
  auto estimate = estimateMessageTokens({}, messages);
  EXPECT_EQ(result->PreTokens, *estimate);
  // The system message, the summary and m9 to m37: 1 + 1 + 29 = 31 messages.
  ASSERT_EQ(result->Messages.size(), 1 + 1 + (messages.size() - 8));
  EXPECT_EQ(result->Messages[0], messages[0]);
  const domain::Message& summary = result->Messages[1];
  EXPECT_EQ(summary, result->SummaryMessage);
  EXPECT_TRUE(summary.ID.starts_with("msg"));
  EXPECT_EQ(summary.Role, "user");
  EXPECT_EQ(summary.ConversationID, kConversation);
  EXPECT_EQ(summary.AgentID, kAgent);
  EXPECT_EQ(Text(summary), "<context_summary>\n旧上下文摘要：\n早先读了 a.txt。\n</context_summary>");
  // The kept part begins with m9, the assistant message of the third call, so that call stays
  // together with its result.
  EXPECT_EQ(result->Messages[2], messages[8]);
  EXPECT_EQ(result->PostTokens, *estimateMessageTokens({}, result->Messages));

  const auto requests = ModelRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].contains("tools"));
  const auto& sent = requests[0]["messages"];
  ASSERT_EQ(sent.size(), 8u);  // the seven older messages and the request
  EXPECT_NE(sent.back().dump().find("要求："), std::string::npos);
}

TEST_F(CompressorTest, WhenTheSummaryFailsTheOlderPartIsDropped) {
  const auto messages = History(std::vector<size_t>(12, 10), std::string(60000, 'u'));
  // A blank answer does not count as a summary. One compaction uses up all three answers before it
  // falls back to dropping.
  for (int i = 0; i < 3; ++i) server_->Enqueue(OpenAIScript::TextAnswer(" \n\t "));
  auto result = Compress(messages, &engine());
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(ModelRequests().size(), 3u);
  EXPECT_EQ(result->Strategy, "drop_old_messages");
  EXPECT_TRUE(result->Changed);
  EXPECT_EQ(result->StrategyFailureReason, "");
  EXPECT_EQ(result->SummarizedMessageCount, 0);
  ASSERT_EQ(result->Messages.size(), 1 + 1 + (messages.size() - 8));
  EXPECT_EQ(Text(result->Messages[1]),
            "<context_summary>\n早期上下文已省略：上下文摘要生成失败。请只依据当前可见的最近上下文继续任务。\n</context_summary>");

  // The summary alone reports why it failed.
  for (int i = 0; i < 3; ++i) server_->Enqueue(OpenAIScript::TextAnswer(" "));
  // With no strategy behind it, the failed summary is the final outcome: the reason is reported
  // and the messages come back as they were.
  auto alone = Compress(messages, &engine(), {std::make_shared<LLMSummaryStrategy>()});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->StrategyFailureReason, "LLM 兜底总结为空");
  EXPECT_FALSE(alone->Changed);
  EXPECT_EQ(alone->Messages, messages);
}

TEST_F(CompressorTest, WithoutAModelClientTheSummaryHasNoSource) {
  const auto messages = History(std::vector<size_t>(12, 10), std::string(60000, 'u'));
  // A runtime built from empty options has no model client, so the summary strategy fails without
  // sending a request.
  Runtime bare({});
  auto alone = Compress(messages, &bare, {std::make_shared<LLMSummaryStrategy>()});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->StrategyFailureReason, "缺少可用的摘要模型或旧上下文");
  EXPECT_EQ(alone->Strategy, "llm_summary");
  EXPECT_FALSE(alone->Changed);

  auto fallback = Compress(messages, &bare);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->Strategy, "drop_old_messages");
  EXPECT_TRUE(fallback->Changed);
}

TEST_F(CompressorTest, NothingChangesBelowTheTriggerOrWithoutAnOlderPart) {
  struct Case {
    const char* name;
    std::vector<domain::Message> messages;
    bool force;
  };
  // Each case isolates one condition. The first has an older part but too few tokens; the second
  // has about 15000 tokens but nothing older than the ten kept calls; the third shows that Force
  // does not help without an older part.
  const Case cases[] = {
      {"below the trigger point", History(std::vector<size_t>(12, 10)), false},
      {"at the trigger point with 10 model calls", History(std::vector<size_t>(10, 10), std::string(60000, 'u')), false},
      {"forced with 10 model calls", History(std::vector<size_t>(10, 10)), true},
  };
  for (const Case& c : cases) {
    // Built here because the fixture's Compress has no parameter for Force.
    DefaultContextCompressor compressor;
    auto result =
        compressor.Compress({}, &engine(), &state_, c.messages, {.ContextWindow = kWindow, .Force = c.force});
    ASSERT_TRUE(result) << c.name;
    EXPECT_FALSE(result->Changed) << c.name;
    EXPECT_EQ(result->Messages, c.messages) << c.name;
    EXPECT_EQ(result->PreTokens, result->PostTokens) << c.name;
  }
  EXPECT_TRUE(ModelRequests().empty());
}

TEST_F(CompressorTest, CancellingDuringTheSummaryReturnsTheCancellation) {
  const auto messages = History(std::vector<size_t>(12, 10), std::string(60000, 'u'));
  server_->Enqueue(OpenAIScript().Text("半句").Stall());
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Waiting for the first request makes the cancellation arrive while the summary is streaming;
  // the stalled answer would not end by itself. The thread is declared after the context and joins
  // before that is destroyed.
  std::jthread canceller([&, cancel = cancel] {
    if (server_->WaitForRequests(1)) cancel();
  });
  auto result = Compress(messages, &engine(), {}, ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "context canceled");
  // Cancellation ends the compaction at once: the summary is not tried again, and dropping does
  // not turn the error into a result.
  EXPECT_EQ(ModelRequests().size(), 1u);
}

}  // namespace
}  // namespace velmar::runtime::testing
