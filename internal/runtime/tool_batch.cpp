// The tool calls of a model answer, run as one batch: every call announced, one task per call,
// then the results stored and announced strictly in call order, so that the history and the event
// log keep the order the model gave.
#include <chrono>
#include <thread>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/wait_group.h"
#include "internal/domain/id.h"
#include "internal/logging/summary.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/file_change.h"
#include "internal/runtime/model_origin.h"
#include "internal/runtime/permission_wait.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"
#include "internal/store/conversation_store.h"
#include "internal/store/mailbox_store.h"

namespace velmar::runtime {
namespace {

// The content of the error result given to a call whose tool returned a result without a
// ToolCallID.
constexpr std::string_view kNoResult = "工具调用未返回结果";

// A call and its outcome, kept at the call's index in the batch. Results can thus be read in call
// order whichever task ends first.
struct toolExecutionResult {
  domain::ToolCall Call;
  domain::ToolResult Result;  // an empty ToolCallID: the slot was never filled
};

// Builds the stored form of a result. The transient pictures and the mailbox claim are cleared on
// a copy, because the caller still needs them: applyToolResult settles the claim afterwards, and
// transientImageMessage reads the pictures once the batch is stored.
domain::Message toolResultMessage(const domain::AgentState& state, const domain::ToolResult& result,
                                  base::Time now) {
  domain::Message message;
  message.ID = domain::NewID("msg");
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleTool);
  if (!result.Content.empty()) message.Content = {{.Type = std::string(domain::kContentText), .Text = result.Content}};
  domain::ToolResult stored = result;
  stored.TransientImageURL.clear();
  stored.TransientBlocks.clear();
  stored.MailboxReadClaimID.clear();
  message.ToolResult = std::move(stored);
  message.RunID = state.Run.ID;
  message.TurnID = state.Run.TurnID;
  message.CreatedAt = now;
  return message;
}

base::AnyJson resultPayload(const domain::ToolResult& result) {
  return {{"toolCallId", result.ToolCallID}, {"name", result.Name}, {"content", result.Content},
          {"isError", result.IsError}};
}

// after_batch speaks for the whole batch, so the result's own flag is checked first: a call that
// succeeded is announced as completed even in a cancelled batch. An error result is announced as
// cancelled when the batch was cancelled, and as failed otherwise.
std::string_view resultEvent(const domain::ToolResult& result, const std::optional<base::Error>& after_batch) {
  if (!result.IsError) return domain::kEventToolCompleted;
  return after_batch && isContextCancelled(*after_batch) ? domain::kEventToolCancelled : domain::kEventToolFailed;
}

}  // namespace

// Hands a tool's pictures to the model as a user message, with a text naming the tool in front of
// them. Gives nullopt for an error result or one without pictures. runBatch adds the message to
// state.Messages without storing it, so the pictures stay out of the conversation store.
std::optional<domain::Message> Runtime::transientImageMessage(const domain::AgentState& state,
                                                              const domain::ToolCall& call,
                                                              const domain::ToolResult& result) const {
  if (result.IsError) return std::nullopt;
  std::vector<domain::ContentBlock> blocks = result.TransientBlocks;
  if (auto url = base::TrimSpace(result.TransientImageURL); !url.empty()) {
    blocks.push_back({.Type = std::string(domain::kContentImageURL), .ImageURL = std::string(url)});
  }
  if (blocks.empty()) return std::nullopt;
  domain::Message message;
  message.ID = domain::NewID("msg");
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleUser);
  message.Content = {{.Type = std::string(domain::kContentText),
                      .Text = "工具 " + (result.Name.empty() ? call.Name : result.Name) +
                              " 刚返回了需要结合分析的图片，请基于这些图片继续处理；如果当前模型不支持图片输入，请明确说明。"}};
  message.Content.insert(message.Content.end(), blocks.begin(), blocks.end());
  message.RunID = state.Run.ID;
  message.CreatedAt = Clock().Now().UTC();
  return message;
}

// Runs one call inside its own span and logs how it ended. It runs on a task beside the batch's
// other calls, with state and coordinator shared between them. A tool's failure comes back as a
// result with IsError set, so it does not stop the other calls.
domain::ToolResult Runtime::runToolCall(const base::Context& batch_ctx, domain::AgentState& state,
                                        toolRunCoordinator& coordinator, const domain::ToolCall& call) {
  // Monotonic, so that an adjustment of the wall clock cannot distort the duration.
  const base::Clock::MonotonicTime started = Clock().Monotonic();
  auto [ctx, span] =
      observability::Start(options_.Observer, batch_ctx, "tool.call",
                           {.Kind = "tool",
                            .Attributes = {{"velmar.tool_name", call.Name}, {"velmar.tool_call_id", call.ID}},
                            .Links = modelOriginLinks(batch_ctx)});
  span->Detail("tool.arguments", base::ToOrderedJson(base::ToAnyJson(call.Arguments)));
  domain::ToolResult result = executeTool(ctx, state, &coordinator, call);
  span->Detail("tool.result", base::Json{{"text", result.Content}});
  const Outcome outcome = observedToolOutcome(ctx, std::nullopt, result);
  span->End(outcome.Status, outcome.ErrorType, std::nullopt);

  const int64_t duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock().Monotonic() - started).count();
  const logging::Logger log = runLogger(ctx, &state);
  if (result.IsError) {
    log.Warn("工具调用失败", {{"operation", "tool_call"}, {"tool_call_id", call.ID}, {"tool_name", call.Name},
                              {"result_chars", static_cast<int64_t>(result.Content.size())}, {"is_error", true},
                              {"duration_ms", duration_ms}, {"error_summary", logging::Summary(result.Content, 240)}});
  } else {
    log.Info("工具调用完成", {{"operation", "tool_call"}, {"tool_call_id", call.ID}, {"tool_name", call.Name},
                              {"result_chars", static_cast<int64_t>(result.Content.size())}, {"is_error", false},
                              {"duration_ms", duration_ms}});
  }
  return result;
}

base::Status Runtime::runTools(const base::Context& ctx, domain::AgentState& state,
                               const std::vector<domain::ToolCall>& calls) {
  // An answer without calls leaves no span or log line behind.
  if (calls.empty()) return base::Ok();
  const int64_t count = static_cast<int64_t>(calls.size());
  auto [batch_ctx, span] = observability::Start(
      options_.Observer, ctx, "tool.batch",
      {.Kind = "tool_batch", .Attributes = {{"velmar.tool_count", count}}, .Links = modelOriginLinks(ctx)});
  runLogger(batch_ctx, &state).Info("开始执行工具批次", {{"operation", "tool_batch"}, {"tool_calls", count}});
  // Passing batch_ctx on lets the span of each call start from the batch's context.
  base::Status status = runBatch(batch_ctx, state, calls);
  endSpan(*span, status ? std::nullopt : std::optional<base::Error>(status.error()));
  return status;
}

base::Status Runtime::runBatch(const base::Context& ctx, domain::AgentState& state,
                               const std::vector<domain::ToolCall>& calls) {
  const int count = static_cast<int>(calls.size());
  // The batch is accepted or refused as a whole, before anything is announced. With a limit of 5
  // and 4 calls used, a batch of 2 makes 6 and neither runs, while a batch of 1 makes 5 and is
  // allowed. A limit of 0 or less means none.
  if (options_.Limits.MaxToolCalls > 0 && state.ToolCalls + count > options_.Limits.MaxToolCalls)
    return base::Fail(ErrMaxToolCalls);
  state.ToolCalls += count;

  // The batch's writes must land even when the run is cancelled half way through them, so they
  // never go through a context that can still end.
  const base::Context durable = base::WithoutCancel(ctx);
  std::vector<domain::Event> started;
  started.reserve(calls.size());
  for (const domain::ToolCall& call : calls) {
    started.push_back(runEvent(
        domain::kEventToolStarted, state.Run.ID,
        {{"toolCallId", call.ID}, {"name", call.Name}, {"arguments", base::ToAnyJson(call.Arguments)}}));
  }
  // The start events go out before any task exists, so no result can be announced ahead of a
  // start. If publishing fails, no tool has run yet.
  VELMAR_TRY(publishAll(durable, started));

  // Sized once, before the tasks start: they write into its elements, and growing it would move
  // those away.
  std::vector<toolExecutionResult> slots(calls.size());
  // A run that has already ended starts no tool, but each announced call still gets an error
  // result carrying the reason, so no call is left unanswered in the history.
  if (auto ended = ctx.Err()) {
    for (size_t i = 0; i < calls.size(); ++i) {
      slots[i] = {calls[i], {.ToolCallID = calls[i].ID, .Name = calls[i].Name, .Content = ended->Text(), .IsError = true}};
    }
  } else {
    toolRunCoordinator coordinator;
    base::WaitGroup tasks;
    for (size_t i = 0; i < calls.size(); ++i) {
      // i is captured by value because the loop moves on while the task runs. Each task writes
      // just its own slot, so the slots need no lock, provided nobody reads them before Wait
      // returns.
      tasks.Go([&, i] { slots[i] = {calls[i], runToolCall(ctx, state, coordinator, calls[i])}; });
    }
    tasks.Wait();
  }
  // Read once, after the tasks and before the writes: every result is judged by the same answer,
  // and a cancellation arriving during the writes changes neither the events nor the returned
  // status.
  const std::optional<base::Error> after_batch = ctx.Err();

  // One after another, to keep call order. The first failure ends the loop, and the results after
  // it are neither stored nor announced.
  for (toolExecutionResult& slot : slots) VELMAR_TRY(applyToolResult(durable, state, slot.Call, slot.Result, after_batch));
  // The pictures follow the batch's last result: a message between two results of one batch would
  // part the later ones from their calls, and the model would be told they never came.
  for (const toolExecutionResult& slot : slots) {
    if (auto image = transientImageMessage(state, slot.Call, slot.Result)) state.Messages.push_back(std::move(*image));
  }
  // Reported after the results are stored, so that a cancelled run keeps what its tools returned.
  if (after_batch) return base::Fail(*after_batch);
  return base::Ok();
}

// Stores one result, then settles its mailbox claim, extends the in-memory history and the token
// ledger, and publishes the events. Storing comes first because the later steps rely on the
// message being in the history.
base::Status Runtime::applyToolResult(const base::Context& ctx, domain::AgentState& state, const domain::ToolCall& call,
                                      domain::ToolResult& result, const std::optional<base::Error>& after_batch) {
  // The replacement is written back into the batch's slot, so runBatch later sees an error result
  // and attaches no pictures for it.
  if (result.ToolCallID.empty()) {
    result = {.ToolCallID = call.ID, .Name = call.Name, .Content = std::string(kNoResult), .IsError = true};
  }
  domain::Message message = toolResultMessage(state, result, Clock().Now().UTC());
  if (auto stored = options_.Stores.Conversations->AddMessage(ctx, message); !stored) {
    // The entries the result showed stay unread: the model never saw them in a stored history.
    if (!result.MailboxReadClaimID.empty()) {
      (void)options_.Stores.Mailbox->ReleaseMailboxReadClaim(base::Context::Background(),
                                                             result.MailboxReadClaimID);
    }
    return stored;
  }
  // Settled after the message is stored: the other way round, a failed store would leave the
  // entries read without the model having seen them.
  if (!result.MailboxReadClaimID.empty()) {
    VELMAR_TRY(options_.Stores.Mailbox->FinalizeMailboxReadClaim(ctx, result.MailboxReadClaimID,
                                                                 Clock().Now().UTC()));
  }
  state.Messages.push_back(std::move(message));
  // Reads the message back from state.Messages because the local one has been moved from.
  if (auto frozen = snapshot(state)) addMessageToTokenLedger(ctx, frozen->TokenLedger, state.Messages.back());

  VELMAR_TRY(publish(ctx, resultEvent(result, after_batch), state.Run.ID, resultPayload(result)));
  VELMAR_TRY(publishToolImagePreview(ctx, state, call, result));
  // A failed write or edit announces no changed file.
  if (!result.IsError && (call.Name == "write" || call.Name == "edit")) {
    VELMAR_TRY(publish(ctx, domain::kEventFileChanged, state.Run.ID,
                       fileChangePayload(state.Run.ID, call.ID, call.Name, call.Arguments, result)));
  }
  return base::Ok();
}

}  // namespace velmar::runtime
