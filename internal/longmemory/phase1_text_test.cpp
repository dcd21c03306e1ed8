// The pure text work of phase one: batches, evidence, previous output, slugs, the answer's JSON
// object, model names and span outcomes.
#include <gtest/gtest.h>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/domain/settings.h"
#include "internal/longmemory/model_calls.h"
#include "internal/longmemory/phase1_batch.h"
#include "internal/longmemory/phase1_output.h"
#include "internal/longmemory/phase1_prompt.h"

namespace velmar::longmemory {
namespace {

// Builds a user message with a single text block, so its plain text is the given text, trimmed.
domain::Message textMessage(std::string id, std::string text) {
  domain::Message m;
  m.ID = std::move(id);
  m.Role = "user";
  m.Content.push_back({.Type = "text", .Text = std::move(text)});
  return m;
}

TEST(Phase1BatchTest, FortyLongMessagesMakeABatchOfThirtySevenAndThenThree) {
  std::vector<domain::Message> messages;
  for (int i = 0; i < 40; ++i)
    messages.push_back(textMessage("msg-" + std::to_string(i), std::string(6100, 'x')));
  // The budget is 4 × 60000 = 240000 characters; the fixed 2706 and the four of "null" make the
  // starting 2710.
  const size_t first = freezePhase1Batch(messages, "null", 60000);
  EXPECT_EQ(first, 37u);  // 2710 + 37 × 6256 = 234182; a 38th would reach 240438
  // The rest starts at the first message not taken, as a following batch would. Its three messages
  // cost 2710 + 3 × 6256 = 21478, far below the budget.
  const std::vector<domain::Message> rest(messages.begin() + static_cast<long>(first), messages.end());
  EXPECT_EQ(freezePhase1Batch(rest, "null", 60000), 3u);
}

TEST(Phase1BatchTest, AHugeMessageCountsItsEvidenceLimitOnly) {
  const std::string huge(1'000'000, 'y');
  std::vector<domain::Message> messages = {textMessage("msg-a", huge)};
  for (int i = 0; i < 30; ++i)
    messages.push_back(textMessage("msg-" + std::to_string(i), std::string(6000, 'z')));
  // All 31 messages count 6256 each, so the total is 2710 + 193936 = 196646. Counted in full, the
  // first message alone would pass 240000 and the batch would stop after it.
  EXPECT_EQ(freezePhase1Batch(messages, "null", 60000), messages.size());
  const std::string shown = evidenceText(huge);
  EXPECT_EQ(shown, std::string(6000, 'y') + "…");
  // The ellipsis is three bytes in UTF-8 but one character, hence 6001.
  EXPECT_EQ(characterCount(shown), 6001u);
}

TEST(Phase1BatchTest, SmallInputsAndNoBudgetTakeEverything) {
  const std::vector<domain::Message> one = {textMessage("msg-a", std::string(500000, 'q'))};
  // The budget is only 4 characters here, but a single message is returned before any sizing.
  EXPECT_EQ(freezePhase1Batch(one, "null", 1), 1u);
  const std::vector<domain::Message> two = {textMessage("msg-a", "a"), textMessage("msg-b", "b")};
  // Zero tokens means no limit, not an empty batch.
  EXPECT_EQ(freezePhase1Batch(two, "null", 0), 2u);
  // The first message is always taken, even over the budget.
  EXPECT_EQ(freezePhase1Batch(two, std::string(100000, 'p'), 10), 1u);
}

TEST(Phase1BatchTest, PlainTextJoinsTextBlocksOrFallsBackToTheToolResult) {
  domain::Message m;
  m.Content = {{.Type = "text", .Text = "  first "},
               {.Type = "image_url", .ImageURL = "data:x"},
               {.Type = "text", .Text = "   "},
               {.Type = "text", .Text = "second  "}};
  // The space after "first" survives because only the joined text is trimmed. The image and the
  // blank block add no empty line.
  EXPECT_EQ(messagePlainText(m), "first \nsecond");
  domain::Message tool;
  tool.Role = "tool";
  tool.ToolResult = domain::ToolResult{.Content = "  exit 0\n"};
  // Without any text block the tool result's content is used, and it is trimmed as well.
  EXPECT_EQ(messagePlainText(tool), "exit 0");
  EXPECT_EQ(messagePlainText(domain::Message{}), "");
}

TEST(Phase1BatchTest, PreviousOutputAndEvidenceAreCompactEscapedJSON) {
  EXPECT_EQ(previousOutputText(nullptr), "null");
  Rollout r{.ID = "rollout-1",
            .RawMemory = "a<b>&c",
            .RolloutSummary = "总结",
            .RolloutSlug = "s",
            .DirectHumanMessageIDs = {"msg-1"},
            .SourceRevision = 2};
  EXPECT_EQ(
      previousOutputText(&r),
      R"({"direct_human_message_ids":["msg-1"],"raw_memory":"a\u003cb\u003e\u0026c","rollout_id":"rollout-1",)"
      R"("rollout_slug":"s","rollout_summary":"总结","source_revision":2})");
  // The invalid byte 0xFF comes out as U+FFFD, so broken message text still gives valid JSON. The
  // keys keep the order in which evidenceJSON sets them.
  EXPECT_EQ(evidenceJSON({{.ID = "msg-1", .Role = "user", .SourceKind = "human", .Content = "x\xff<"}}),
            "[{\"id\":\"msg-1\",\"role\":\"user\",\"source_kind\":\"human\",\"content\":"
            "\"x\xEF\xBF\xBD\\u003c\"}]");
}

TEST(Phase1BatchTest, SlugsAreFoldedOrFallBack) {
  // At 22:10 UTC it is already 5 March in zones from UTC+2 eastwards; the expected 20260304 is the
  // UTC date.
  const base::Time scan = *base::Time::ParseRFC3339("2026-03-04T22:10:00Z");
  const Rollout previous{.RolloutSlug = "kept-slug"};
  // The cases follow the order of choice in rolloutSlug: a usable answer first, then the previous
  // slug, then the date. Chinese text folds to nothing, just like an empty answer.
  struct Case {
    std::string answer;
    const Rollout* previous;
    std::string want;
  } cases[] = {
      {"Release Plan!!", nullptr, "release-plan"},
      {"  --Web_UI  2 ", nullptr, "web-ui-2"},
      {"发布计划", nullptr, "memory-20260304"},
      {"发布计划", &previous, "kept-slug"},
      {"", &previous, "kept-slug"},
  };
  for (const Case& c : cases) EXPECT_EQ(rolloutSlug(c.answer, c.previous, scan), c.want) << c.answer;
}

// Pins the exact labels and blank lines, since the system prompt refers to the input parts by
// these labels.
TEST(Phase1PromptTest, UserPromptFrame) {
  EXPECT_EQ(
      phase1UserPrompt("/w", "conv-1", "leader", "null", "[]"),
      "workspace_path: /w\nconversation_id: conv-1\nagent_id: leader\n\nprevious_stage1_output:\nnull\n\n"
      "new_messages_json:\n[]");
  EXPECT_TRUE(kPhase1SystemPrompt.starts_with("你是 Velmar 长期记忆 Phase 1 提炼器。"));
  EXPECT_TRUE(kPhase1SystemPrompt.find("只返回 JSON：") != std::string_view::npos);
}

// The answers that decode show what is tolerated: code fences, text around the object, keys in
// another letter case, extra keys, and a second object, which is ignored. The failing ones have
// either no object at all or an object that does not parse into Phase1Output, such as a string
// where no_memory needs a boolean.
TEST(DecodeJSONObjectTest, AnswersAndTheirErrors) {
  struct Case {
    std::string answer;
    std::string error_prefix;  // empty: decodes
    std::string raw_memory;
  } cases[] = {
      {"```json\n{\"raw_memory\":\"fenced\"}\n```", "", "fenced"},
      {"好的，结果如下 {\"RAW_MEMORY\":\"cased\",\"extra\":1} 以上。", "", "cased"},
      {R"({"raw_memory":"first"} 然后 {"raw_memory":"second"})", "", "first"},
      {"```{\"raw_memory\":\"one line\"}```", "", "one line"},
      {"}{", "模型没有返回 JSON 对象", ""},
      {"", "模型没有返回 JSON 对象", ""},
      {R"({"no_memory":"false"})", "解析模型 JSON 失败: ", ""},
      {R"({"raw_memory": )"
       "}",
       "解析模型 JSON 失败: ", ""},
  };
  for (const Case& c : cases) {
    Phase1Output out;
    base::Status decoded = decodeJSONObject(c.answer, out);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(decoded) << c.answer << ": " << decoded.error().Text();
      EXPECT_EQ(out.RawMemory, c.raw_memory);
    } else {
      ASSERT_FALSE(decoded) << c.answer;
      EXPECT_TRUE(decoded.error().Text().starts_with(c.error_prefix)) << decoded.error().Text();
      // The error for a missing object is compared whole; a parse error must carry some detail
      // after its prefix.
      if (c.error_prefix == "模型没有返回 JSON 对象")
        EXPECT_EQ(decoded.error().Text(), c.error_prefix);
      else
        EXPECT_GT(decoded.error().Text().size(), c.error_prefix.size());
    }
  }
}

// Each step blanks the name used before it, so the lookup moves one place on: extraction model,
// default model, Model, then the configured fallback. Names made only of spaces count as unset,
// and the chosen name is returned trimmed.
TEST(ModelCallsTest, ModelNamesAndOutcomes) {
  domain::Settings s;
  s.Company.LongMemory.ExtractModelName = "  local/extract  ";
  s.Model.DefaultModel = "local/chat";
  EXPECT_EQ(extractionModelName(s, "cfg/model"), "local/extract");
  s.Company.LongMemory.ExtractModelName = "   ";
  EXPECT_EQ(extractionModelName(s, "cfg/model"), "local/chat");
  s.Model.DefaultModel = " ";
  s.Model.Model = " local/model ";
  EXPECT_EQ(modelName(s, "cfg/model"), "local/model");
  s.Model.Model = "";
  EXPECT_EQ(modelName(s, " cfg/model "), "cfg/model");
  EXPECT_EQ(modelName(s, ""), "");

  using Outcome = std::pair<std::string_view, std::string_view>;
  EXPECT_EQ(memoryObservedOutcome(base::Ok()), Outcome("succeeded", ""));
  // The deadline error is wrapped here, so the outcome must look through the wrapping. Deadline
  // and cancellation both report as cancelled; other errors report as failed.
  EXPECT_EQ(memoryObservedOutcome(base::Fail(base::Error::Wrap("job", base::kDeadlineExceeded))),
            Outcome("cancelled", "cancelled"));
  EXPECT_EQ(memoryObservedOutcome(base::Fail(base::kCanceled)), Outcome("cancelled", "cancelled"));
  EXPECT_EQ(memoryObservedOutcome(base::Fail("boom")), Outcome("failed", "internal"));
}

// A null client must come back as an error value rather than be dereferenced.
TEST(ModelCallsTest, NoClientIsAnError) {
  auto answer = complete(base::Context::Background(), nullptr, "m", "low", "s", "u");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().Text(), "长期记忆缺少模型客户端");
}

}  // namespace
}  // namespace velmar::longmemory
