/*
 * Shortens the older part of a model call's context while the stable and recent parts stay as they
 * are. Each strategy reads the same input window, builds a replacement for its older part, joins
 * the three parts again and estimates the tokens of the new list. Changed tells that a new list
 * was made, Done that the strategy regards its work as sufficient. The summary strategy repeats a
 * model call and reports exhausted attempts as a failure reason in a successful result, while a
 * cancelled context comes back as an error.
 */
#include "internal/runtime/compression_strategies.h"

#include <set>
#include <utility>

#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/llm/answer_text.h"
#include "internal/observability/service.h"
#include "internal/runtime/microcompact.h"
#include "internal/runtime/runtime.h"

namespace velmar::runtime {
namespace {

// Sent as the last message, after the older ones, so "the above context" in the text refers to
// them. It asks for the summary body alone because the answer is used as the summary without
// further parsing.
constexpr std::string_view kSummaryRequest =
    "请把以上旧上下文压缩成一份中文摘要，供后续的模型调用接着完成任务。\n"
    "要求：\n"
    "- 保留用户的目标、关键决策、已完成的操作、未完成的任务、文件路径、错误和下一步。\n"
    "- 不要编造上文没有出现过的内容。\n"
    "- 只输出摘要正文。";
constexpr std::string_view kSummaryHeading = "旧上下文摘要：";
// Tells the model that earlier context is gone and that it should rely on what is still visible.
constexpr std::string_view kDropNotice = "早期上下文已省略：上下文摘要生成失败。请只依据当前可见的最近上下文继续任务。";

// Built once, on first use. The transparent comparator lets names be looked up as string views
// without making a string.
const std::set<std::string, std::less<>>& prunableTools() {
  static const std::set<std::string, std::less<>> names = {"read", "grep", "glob", "bash", "web_fetch"};
  return names;
}

domain::Message contextUserMessage(const domain::AgentState& state, std::string text, base::Time now) {
  domain::Message message;
  message.ID = domain::NewID("msg");
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleUser);
  message.Content = {{.Type = std::string(domain::kContentText), .Text = std::move(text)}};
  message.CreatedAt = now;
  return message;
}

// The tags set the text apart from what a user typed, as it travels in a message with the "user"
// role. Summary and drop notice share them.
std::string contextSummaryText(std::string_view body) {
  return "<context_summary>\n" + std::string(body) + "\n</context_summary>";
}

// Stable, the given middle, Recent.
std::vector<domain::Message> around(const ModelCallWindow& window, std::vector<domain::Message> middle) {
  std::vector<domain::Message> messages;
  messages.reserve(window.Stable.size() + middle.size() + window.Recent.size());
  // The window is const, so its parts are copied; only the middle, owned by this call, is moved.
  // The middle therefore starts at index Stable.size(), which LLMSummaryStrategy relies on to find
  // its summary message.
  messages.insert(messages.end(), window.Stable.begin(), window.Stable.end());
  messages.insert(messages.end(), std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
  messages.insert(messages.end(), window.Recent.begin(), window.Recent.end());
  return messages;
}

// Carries the token estimate over and leaves Messages empty, so a caller must keep its own list
// when Changed is not set.
CompressionStrategyResult unchanged(const CompressionStrategyInput& input) {
  return {.PostTokens = input.PreTokens};
}

// The answer's text, trimmed; an empty one is an error.
base::Result<std::string> readSummary(llm::Stream& stream) {
  VELMAR_ASSIGN_OR_RETURN(const std::string text, llm::ReadAnswerText(stream));
  const std::string_view summary = base::TrimSpace(text);
  if (summary.empty()) return base::Fail(std::string(kEmptySummaryError));
  return std::string(summary);
}

}  // namespace

base::Result<std::string> summarizeOlderContextWithLLM(const base::Context& ctx, Runtime& runtime,
                                                       const domain::AgentState& state,
                                                       std::span<const domain::Message> older) {
  llm::Request request{.Model = runtime.requestModel(state), .ReasoningEffort = runtime.requestReasoningEffort(state)};
  request.Messages.reserve(older.size() + 1);
  request.Messages.assign(older.begin(), older.end());
  // The request is stamped with the runtime's clock and belongs to this one call; it is not added
  // to the agent's state.
  request.Messages.push_back(
      contextUserMessage(state, std::string(kSummaryRequest), runtime.Clock().Now().UTC()));

  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> stream,
                          runtime.LLM()->Stream(observability::WithPurpose(ctx, "compaction"), request));
  base::Result<std::string> summary = readSummary(*stream);
  // The stream learns of a failed or blank answer before it is closed. The result of Close is
  // dropped, so a summary already read is not lost to a closing error.
  if (!summary) llm::FailStream(*stream, summary.error());
  (void)stream->Close();
  return summary;
}

std::vector<domain::Message> summaryContextMessages(const domain::AgentState& state, std::string_view summary,
                                                    const ModelCallWindow& window, base::Time now) {
  std::vector<domain::Message> middle;
  middle.push_back(contextUserMessage(
      state, contextSummaryText(std::string(kSummaryHeading) + "\n" + std::string(base::TrimSpace(summary))),
      now));
  return around(window, std::move(middle));
}

base::Result<CompressionStrategyResult> ToolResultPruneStrategy::Compress(const base::Context& ctx,
                                                                          const CompressionStrategyInput& input) {
  if (input.Window.Older.empty()) return unchanged(input);
  VELMAR_ASSIGN_OR_RETURN(auto call_ids, collectToolIDsToPrune(ctx, input.Window.Older, prunableTools(), 0));
  if (call_ids.empty()) return unchanged(input);
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Message> pruned, pruneToolResults(ctx, input.Window.Older, call_ids));

  CompressionStrategyResult result{.Messages = around(input.Window, std::move(pruned)), .Changed = true};
  VELMAR_ASSIGN_OR_RETURN(result.PostTokens, estimateMessageTokens(ctx, result.Messages));
  // Both conditions must hold. With PreTokens 90000, a trigger of 80000 and minimum savings of
  // 20000, a result of 75000 is below the trigger but saves only 15000, so Done is false although
  // the shortened list is still returned with Changed set.
  result.Done = result.PostTokens < input.TriggerTokens &&
                input.PreTokens - result.PostTokens >= input.Config.MicroPruneMinSavingsTokens;
  return result;
}

base::Result<CompressionStrategyResult> LLMSummaryStrategy::Compress(const base::Context& ctx,
                                                                     const CompressionStrategyInput& input) {
  if (input.Runtime == nullptr || !input.Runtime->LLM() || input.State == nullptr ||
      input.Window.Older.empty()) {
    CompressionStrategyResult result = unchanged(input);
    result.FailureReason = std::string(kNoSummarySource);
    return result;
  }
  std::optional<base::Error> last_error;
  // The count is of retries, not attempts: a value of 2 gives attempts 0, 1 and 2.
  for (int attempt = 0; attempt <= input.Config.LLMSummaryMaxRetries; ++attempt) {
    auto summary = summarizeOlderContextWithLLM(ctx, *input.Runtime, *input.State, input.Window.Older);
    if (summary && !base::TrimSpace(*summary).empty()) {
      const base::Time now = input.Runtime->Clock().Now().UTC();
      CompressionStrategyResult result{
          .Messages = summaryContextMessages(*input.State, *summary, input.Window, now),
          .Summary = std::string(base::TrimSpace(*summary)),
          .Done = true,
          .Changed = true};
      // The summary follows the stable messages, so with three of those it is at index 3. Copying
      // it from the list keeps the ID the same in both places, which matters when the compaction
      // is stored.
      result.SummaryMessage = result.Messages[input.Window.Stable.size()];
      VELMAR_ASSIGN_OR_RETURN(result.PostTokens, estimateMessageTokens(ctx, result.Messages));
      return result;
    }
    // A cancelled or expired context would fail the next attempts too, so it ends the loop as an
    // error instead of becoming a failure reason.
    if (auto err = ctx.Err()) return base::Fail(*err);
    last_error = summary ? std::nullopt : std::optional<base::Error>(summary.error());
  }
  CompressionStrategyResult result = unchanged(input);
  result.FailureReason = last_error ? last_error->Text() : std::string(kEmptySummaryAnswer);
  return result;
}

base::Result<CompressionStrategyResult> DropOldMessagesStrategy::Compress(const base::Context& ctx,
                                                                          const CompressionStrategyInput& input) {
  // Done is set even though nothing changes, because without an older part there is nothing this
  // strategy could still drop.
  if (input.State == nullptr || input.Window.Older.empty()) {
    CompressionStrategyResult result = unchanged(input);
    result.Done = true;
    return result;
  }
  std::vector<domain::Message> notice;
  // The original messages are not read at all, so this works without a model client and cannot
  // fail on their content.
  notice.push_back(
      contextUserMessage(*input.State, contextSummaryText(kDropNotice), clockOf(input.Runtime).Now().UTC()));
  CompressionStrategyResult result{.Messages = around(input.Window, std::move(notice)), .Done = true, .Changed = true};
  VELMAR_ASSIGN_OR_RETURN(result.PostTokens, estimateMessageTokens(ctx, result.Messages));
  return result;
}

}  // namespace velmar::runtime
