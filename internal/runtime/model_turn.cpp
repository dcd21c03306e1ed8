// One model turn: a model call with retries, its answer streamed as events while text, thinking,
// tool calls and provider metadata are gathered, and its token usage reported.
#include <algorithm>
#include <chrono>
#include <random>

#include "internal/base/json.h"
#include "internal/domain/id.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/model_retry.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"
#include "internal/runtime/stream_reader.h"

namespace velmar::runtime {
namespace {

using std::chrono::milliseconds;

// Drops the fraction: 2.9 ms becomes 2.
int64_t wholeMilliseconds(base::Duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

std::optional<base::Error> errorOf(const base::Status& st) {
  return st ? std::nullopt : std::optional<base::Error>(st.error());
}

}  // namespace

// Both bounds can be drawn. Equal or reversed bounds return lower, because the distribution
// requires lower <= upper. The generator is per thread, so concurrent runs need no lock.
base::Duration randomModelRetryJitter(base::Duration lower, base::Duration upper) {
  if (lower >= upper) return lower;
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<base::Duration::rep> nanos(lower.count(), upper.count());
  return base::Duration(nanos(generator));
}

// Runs attempts until one succeeds, the context ends, the failure is not retried or the retries
// are used up. Each attempt starts from a new outcome, so text gathered by a failed one is not
// carried over, although its deltas have already been published.
base::Result<ModelTurnOutcome> Runtime::runModelTurn(const base::Context& ctx, domain::AgentState& state) {
  auto [turn_ctx, turn_span] =
      observability::Start(options_.Observer, ctx, "model.turn",
                           {.Kind = "model_turn",
                            .Attributes = {{"velmar.logical_call_id", domain::NewID("model")},
                                           {"velmar.iteration", state.Iteration}}});
  std::optional<base::Error> turn_error;
  // Ends the turn's span on whichever return is taken. It holds references and reads turn_error
  // when it is destroyed, so the span and turn_error must be declared before it.
  struct SpanEnd {
    observability::Span& span;
    std::optional<base::Error>& err;
    ~SpanEnd() { endSpan(span, err); }
  } span_end{*turn_span, turn_error};
  // Failing returns go through here so that the span gets the same error as the caller. The error
  // is copied first and moved afterwards.
  const auto fail = [&](base::Error err) -> base::Result<ModelTurnOutcome> {
    turn_error = err;
    return base::Fail(std::move(err));
  };

  const int retries = modelRetries(options_.Limits.MaxModelRetries);
  // The loop has no condition of its own; it is left by the returns inside. With 4 retries there
  // are at most 5 attempts.
  for (int attempt = 1;; ++attempt) {
    // Taken anew for each attempt, so the logged time leaves out earlier attempts and pauses.
    const base::Clock::MonotonicTime started = Clock().Monotonic();
    const auto lapse = [&] { return logging::DurationMSOf(Clock().Monotonic() - started); };
    const logging::Logger logger = runLogger(turn_ctx, &state).With({{"operation", "model_turn"},
                                                                      {"iteration", state.Iteration},
                                                                      {"attempt", attempt},
                                                                      {"model", requestModel(state)},
                                                                      {"reasoning_effort", requestReasoningEffort(state)}});
    logger.Debug("模型轮次开始");
    auto [attempt_ctx, attempt_span] =
        observability::Start(options_.Observer, turn_ctx, "model.attempt",
                             {.Kind = "model_attempt", .Attributes = {{"velmar.attempt", attempt}}});
    auto outcome = runModelTurnOnce(attempt_ctx, state);
    // A turn whose context ended reports the context's reason, whatever the stream made of it.
    if (!outcome && turn_ctx.Done()) outcome = base::Fail(*turn_ctx.Err());
    endSpan(*attempt_span, outcome ? std::nullopt : std::optional<base::Error>(outcome.error()));

    if (outcome) {
      // Taken from the turn's context, not the attempt's, so links made from it point to the turn
      // as a whole, whichever attempt succeeded.
      outcome->ModelOrigin = observability::TraceParent(turn_ctx);
      logger.Info("模型轮次完成", {lapse(),
                                   {"assistant_chars", static_cast<int64_t>(outcome->AssistantText.size())},
                                   {"thinking_chars", static_cast<int64_t>(outcome->ThinkingText.size())},
                                   {"tool_calls", static_cast<int64_t>(outcome->ToolCalls.size())}});
      return outcome;
    }
    const base::Error err = outcome.error();
    // Checked before the retry rules, so a cancelled turn is logged as a warning and never tried
    // again.
    if (isContextCancelled(err)) {
      logger.Warn("模型轮次已取消", {lapse(), logging::ErrorAttr(err)});
      return fail(err);
    }
    // With 4 retries the fifth failure ends the turn here; with a negative limit, which allows
    // none, the first does.
    if (attempt > retries) {
      logger.Error("模型轮次失败", {lapse(), logging::ErrorAttr(err)});
      return fail(err);
    }
    if (!retriesModelFailure(err)) {
      logger.Error(isModelContentRejected(err) ? "模型轮次触发内容风险" : "模型轮次失败",
                   {lapse(), logging::ErrorAttr(err)});
      return fail(err);
    }

    // Drawn once, so the log, the event, the span and the wait carry the same delay. After the
    // first failure the jitter is given 2 s to 4 s.
    const base::Duration delay = modelRetryDelay(attempt, options_.ModelTurn.RetryJitter);
    logger.Warn("模型轮次失败，准备重试", {lapse(),
                                           logging::ErrorAttr(err),
                                           {"max_retries", retries},
                                           {"retry_delay_ms", wholeMilliseconds(delay)}});
    // Published before the pause, so that listeners learn of the wait while it lasts. A failed
    // publish ends the turn.
    if (auto st = publish(turn_ctx, domain::kEventRunRetrying, state.Run.ID,
                          {{"message", err.Text()},
                           {"attempt", attempt},
                           {"maxRetries", retries},
                           {"delay", wholeMilliseconds(delay)}});
        !st) {
      return fail(st.error());
    }
    auto [wait_ctx, wait_span] = observability::Start(
        options_.Observer, turn_ctx, "retry.wait",
        {.Kind = "retry",
         .Attributes = {{"velmar.attempt", attempt}, {"velmar.retry_delay_ms", wholeMilliseconds(delay)}}});
    // A wait that is cut short ends the turn with the context's own error, or with kCanceled when
    // the context has none.
    if (!Clock().WaitFor(wait_ctx, delay)) {
      const base::Error stopped = turn_ctx.Err().value_or(base::kCanceled);
      endSpan(*wait_span, stopped);
      return fail(stopped);
    }
    endSpan(*wait_span, std::nullopt);
  }
}

// Empty usage returns at once, which lets the caller pass every chunk's usage without looking.
// Without a snapshot the ledger update is skipped but the event still goes out. The state's
// context window wins over the option when it is positive.
base::Status Runtime::publishUsage(const base::Context& ctx, domain::AgentState& state, const UsageMap& usage) {
  if (usage.empty()) return base::Ok();
  if (auto frozen = snapshot(state)) updateTokenLedgerFromUsage(frozen->TokenLedger, usage, state.ContextWindow);
  const int64_t window = state.ContextWindow > 0 ? state.ContextWindow : options_.ContextWindow;
  return publish(ctx, domain::kEventTokenUsage, state.Run.ID, tokenUsagePayload(usage, window));
}

// Makes one attempt: prepares the messages, opens the stream, then feeds chunks to consume until
// it reports the end or an error. Retrying is left to runModelTurn.
base::Result<ModelTurnOutcome> Runtime::runModelTurnOnce(const base::Context& ctx, domain::AgentState& state) {
  std::vector<domain::Message> messages;
  {
    auto [prepare_ctx, prepare_span] =
        observability::Start(options_.Observer, ctx, "context.prepare", {.Kind = "context"});
    auto prepared = modelMessages(prepare_ctx, state);
    endSpan(*prepare_span, prepared ? std::nullopt : std::optional<base::Error>(prepared.error()));
    if (!prepared) return base::Fail(prepared.error());
    messages = std::move(*prepared);
  }
  llm::Request request{.Model = requestModel(state),
                       .ReasoningEffort = requestReasoningEffort(state),
                       .Messages = std::move(messages),
                       .Tools = toolSpecs(state)};
  // A failure to open returns before there is a reader to close. From here on the function has no
  // return until Close has run.
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<llm::Stream> opened, options_.LLM->Stream(ctx, request));
  StreamReader stream(std::move(opened), Clock());

  // Made anew per attempt, so text held back in a failed attempt can't leak into the next. It
  // stays null without extensions, and the code below then passes text through unchanged.
  std::unique_ptr<extensions::AssistantStreamFilter> filter;
  if (options_.Extensions) {
    filter = options_.Extensions->NewAssistantStreamFilter({.Conversation = state.Conversation,
                                                            .Agent = state.AgentConfig,
                                                            .Run = state.Run,
                                                            .Settings = runSettings(state)});
  }
  const auto publishText = [&](const std::string& text) -> base::Status {
    // The filter may give nothing back for a chunk; no empty delta is published then.
    if (text.empty()) return base::Ok();
    return publish(ctx, domain::kEventAssistantDelta, state.Run.ID, {{"text", text}});
  };
  // Publishes what the filter still holds. It runs at a done chunk or at the end of the stream,
  // both of which leave the loop, so at most once per attempt; after an error it is skipped.
  const auto finishFilter = [&]() -> base::Status { return filter ? publishText(filter->Finish()) : base::Ok(); };

  ModelTurnOutcome outcome;
  // Returns true when the answer is complete, false to go on, or an error. The macros inside
  // return from this lambda, not from the function, so the stream is still closed.
  const auto consume = [&](llm::Chunk& chunk) -> base::Result<bool> {
    VELMAR_TRY(publishUsage(ctx, state, chunk.Usage));
    // A later chunk's value for the same key replaces the earlier one.
    for (auto& [key, value] : chunk.Metadata) outcome.ProviderMetadata.insert_or_assign(key, std::move(value));
    if (chunk.Type == llm::kChunkText) {
      if (chunk.Text.empty()) return false;
      // The outcome keeps the text as the model sent it; the filter changes just the published
      // deltas.
      outcome.AssistantText += chunk.Text;
      VELMAR_TRY(publishText(filter ? filter->Push(chunk.Text) : chunk.Text));
    } else if (chunk.Type == llm::kChunkThinking) {
      // Thinking is gathered but not published here.
      outcome.ThinkingText += chunk.Text;
    } else if (chunk.Type == llm::kChunkToolCall) {
      if (chunk.ToolCall) outcome.ToolCalls.push_back(*chunk.ToolCall);
    } else if (chunk.Type == llm::kChunkDone) {
      // Usage can arrive after the done chunk, so when that chunk has none, the reader is asked
      // for it, with FinalUsageWait as the limit. Finding none is not an error.
      if (chunk.Usage.empty()) {
        VELMAR_ASSIGN_OR_RETURN(std::optional<UsageMap> trailing,
                                stream.FinalUsage(ctx, options_.ModelTurn.FinalUsageWait));
        if (trailing) VELMAR_TRY(publishUsage(ctx, state, *trailing));
      }
      VELMAR_TRY(finishFilter());
      return true;
    }
    return false;
  };

  base::Status result = base::Ok();
  for (;;) {
    auto chunk = stream.Next(ctx, options_.ModelTurn.StreamIdleTimeout);
    if (!chunk) {
      // A stream that ends without a done chunk still counts as a complete answer.
      result = base::Is(chunk.error(), llm::kEndOfStream) ? finishFilter() : base::Fail(chunk.error());
      break;
    }
    auto done = consume(*chunk);
    // An error is tested first, because the value can be read only when there is one.
    if (!done || *done) {
      result = done ? base::Ok() : base::Fail(done.error());
      break;
    }
  }
  // Reached on success and failure alike; the reader is given the error, or none.
  stream.Close(errorOf(result));
  if (!result) return base::Fail(result.error());
  return outcome;
}

}  // namespace velmar::runtime
