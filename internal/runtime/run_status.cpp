// The run's status and its turn, the two bad endings of a run (failed, cancelled), the wipe of a
// turn the model refused, and the run's logger.
#include <chrono>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/observability/service.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/runtime.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/store/turn_store.h"

namespace velmar::runtime {
namespace {

// clearSensitiveUserTurn stores this as a "user" message, so later reads of the agent's history
// return it where the refused turn began.
constexpr std::string_view kClearedTurnText = "<system message> 内容存在敏感，已清空本轮对话";

// The trace and span IDs of a "version-trace-span-flags" traceparent, or nothing.
std::optional<std::pair<std::string, std::string>> traceIDs(std::string_view traceparent) {
  // "00-a1-b2-01" splits into four parts and gives {"a1", "b2"}. Any other number of parts gives
  // nothing, and runLogger then leaves out the trace fields.
  const std::vector<std::string_view> parts = base::Split(traceparent, '-');
  if (parts.size() != 4) return std::nullopt;
  return std::pair{std::string(parts[1]), std::string(parts[2])};
}

}  // namespace

int64_t runDurationMilliseconds(const domain::Run& run) {
  // A run cancelled before startRun has no StartedAt, so its duration counts from its creation.
  const base::Time& start = run.StartedAt.IsZero() ? run.CreatedAt : run.StartedAt;
  if (start.IsZero() || run.FinishedAt.IsZero()) return 0;
  // The cast drops the fraction: 2.3459 s gives 2345.
  return std::chrono::duration_cast<std::chrono::milliseconds>(run.FinishedAt.Sub(start)).count();
}

logging::Logger Runtime::runLogger(const base::Context& ctx, const domain::AgentState* state) const {
  logging::Logger logger =
      (options_.Logger ? *options_.Logger : logging::Default()).With({{"component", "runtime"}});
  if (auto ids = traceIDs(observability::TraceParent(ctx))) {
    logger = logger.With({{"trace_id", ids->first}, {"span_id", ids->second}});
  }
  if (state != nullptr) {
    logger = logger.With({{"run_id", state->Run.ID},
                          {"conversation_id", state->Conversation.ID},
                          {"agent_id", state->AgentConfig.ID}});
  }
  return logger;
}

base::Status Runtime::saveRun(const base::Context& ctx, const domain::Run& run) {
  // The two branches differ in their result, not in whether the row is written. Without a turn the
  // run is still stored first, so its status is kept, and then the caller gets ErrMissingTurn.
  if (!run.TurnID.empty()) return options_.Stores.Runs->UpdateRunWithTurn(ctx, run);
  VELMAR_TRY(options_.Stores.Runs->UpdateRun(ctx, run));
  return base::Fail(ErrMissingTurn);
}

base::Status Runtime::setRunStatus(const base::Context& ctx, domain::AgentState& state, std::string_view status) {
  state.Run.Status = std::string(status);
  return saveRun(ctx, state.Run);
}

void Runtime::createRunNotice(const base::Context& ctx, const domain::AgentState& state) {
  // The notice must go out for a cancelled run too, hence the context without cancellation. Its
  // result is dropped because a failed notice must not change how the run ended.
  if (options_.Notices)
    (void)options_.Notices->RunFinished(base::WithoutCancel(ctx), state.Conversation, state.Run);
}

base::Error Runtime::failRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err) {
  return endRun(ctx, state, err, domain::kRunFailed);
}

base::Error Runtime::cancelRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err) {
  return endRun(ctx, state, err, domain::kRunCancelled);
}

// The steps build on each other: the stored record comes first, then the notice, the log line, the
// event and the end of the run's context. A failed write or publish returns its own error in place
// of err and skips the steps after it. ctx is used as given for the write and the event, so
// callers ending a cancelled run pass a durable context.
base::Error Runtime::endRun(const base::Context& ctx, domain::AgentState& state, const base::Error& err,
                            std::string_view status) {
  const bool cancelled = status == domain::kRunCancelled;
  state.Run.Status = std::string(status);
  state.Run.FinishedAt = Clock().Now().UTC();
  state.Run.Error = err.Text();
  // Without complete stores the write is skipped, while the notice, log line and event still
  // follow.
  if (options_.Stores.Complete()) {
    if (auto st = saveRun(ctx, state.Run); !st) return st.error();
  }
  createRunNotice(ctx, state);
  const logging::Logger logger = runLogger(ctx, &state);
  const logging::Attr duration = {"duration_ms", runDurationMilliseconds(state.Run)};
  if (cancelled) {
    logger.Warn("Agent run 已取消", {{"operation", "run_cancel"}, duration, logging::ErrorAttr(err)});
  } else {
    // Iteration counts from 0, so a failure in the third pass of runLoop, with Iteration 2, is
    // logged as 3.
    logger.Error("Agent run 失败", {{"operation", "run_fail"},
                                   {"iterations", state.Iteration + 1},
                                   {"tool_calls", state.ToolCalls},
                                   duration,
                                   logging::ErrorAttr(err)});
  }
  const std::string_view type = cancelled ? domain::kEventRunCancelled : domain::kEventRunFailed;
  if (auto st = publish(ctx, type, state.Run.ID, {{"error", err.Text()}}); !st) return st.error();
  finishRunContext(ctx, state);
  return err;
}

base::Status Runtime::clearSensitiveUserTurn(const base::Context& ctx, domain::AgentState& state) {
  // With no store or no turn there is nothing to replace. That counts as success, and runLoop
  // still ends the run with ErrContentCleared.
  if (!options_.Stores.Complete() || state.Run.TurnID.empty()) return base::Ok();
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTurn turn,
                          options_.Stores.Turns->GetConversationTurn(ctx, state.Run.TurnID));
  // The trigger message marks where the replacement starts; without it the stored history stays as
  // it is.
  if (turn.TriggerMessageID.empty()) return base::Ok();

  domain::Message replacement;
  replacement.ID = domain::NewID("msg");
  replacement.ConversationID = state.Run.ConversationID;
  replacement.AgentID = state.Run.AgentID;
  replacement.Role = std::string(domain::kRoleUser);
  replacement.Content = {{.Type = std::string(domain::kContentText), .Text = std::string(kClearedTurnText)}};
  replacement.RunID = state.Run.ID;
  replacement.TurnID = state.Run.TurnID;
  replacement.CreatedAt = Clock().Now().UTC();
  VELMAR_TRY(options_.Stores.TurnHistory->ReplaceAgentMessagesFrom(
      ctx, state.Run.ConversationID, state.Run.AgentID, turn.TriggerMessageID, replacement));

  // The list is read back from the store instead of being patched in memory, so the state matches
  // what the replacement left there.
  VELMAR_ASSIGN_OR_RETURN(
      std::vector<domain::Message> messages,
      options_.Stores.Conversations->ListAgentMessages(ctx, state.Run.ConversationID, state.Run.AgentID));
  // The copy must come before the move on the next line, and the count is then taken from
  // state.Messages because the local list has been moved from. RunScope later hands state.Messages
  // to the agent, so the agent does not get the refused messages back.
  state.Messages = messages;
  state.RunContextSnapshot.Messages = std::move(messages);
  state.RunContextSnapshot.SourceMessageCount = static_cast<int64_t>(state.Messages.size());
  return publish(ctx, domain::kEventMessageAdded, state.Run.ID,
                 {{"message", base::ToAnyJson(base::ToJson(replacement))}});
}

base::Status Runtime::FailUnstartedRun(const base::Context& ctx, const domain::Run& run, const base::Error& err) {
  if (!options_.Stores.Complete()) return base::Fail(ErrMissingRuntimeDependency);
  const base::Context durable = base::WithoutCancel(ctx);
  domain::AgentState state;
  auto stored = options_.Stores.Runs->GetRun(durable, run.ID);
  if (stored) {
    // A final status makes a repeated call harmless: no second write and no second "run.failed".
    if (domain::RunStatusFinal(stored->Status)) return base::Ok();
    // The stored row wins over the caller's copy, which may be older.
    state.Run = std::move(*stored);
  } else if (base::Is(stored.error(), store::ErrNotFound)) {
    // The row is created as "queued" whatever status the caller's copy has, then takes the same
    // update to "failed" as a row that was already stored.
    state.Run = run;
    state.Run.Status = std::string(domain::kRunQueued);
    if (state.Run.CreatedAt.IsZero()) state.Run.CreatedAt = Clock().Now().UTC();
    VELMAR_TRY(options_.Stores.Runs->CreateRun(durable, state.Run));
  } else {
    // After any other read error it is unknown whether the run exists or has ended, so nothing is
    // written.
    return base::Fail(stored.error());
  }
  state.Run.Status = std::string(domain::kRunFailed);
  state.Run.FinishedAt = Clock().Now().UTC();
  state.Run.Error = err.Text();
  // saveRun would store a run without a turn but return ErrMissingTurn, which would stop here
  // before the event. The plain update avoids that.
  if (state.Run.TurnID.empty()) {
    VELMAR_TRY(options_.Stores.Runs->UpdateRun(durable, state.Run));
  } else {
    VELMAR_TRY(saveRun(durable, state.Run));
  }
  runLogger(durable, &state).Error("Agent run 失败", {{"operation", "run_fail"}, logging::ErrorAttr(err)});
  // The event belongs to the run's conversation although no engine has registered the run.
  runConversationIDs_.Store(state.Run.ID, state.Run.ConversationID);
  // The result is held rather than returned at once, so the map entry is also removed when
  // publishing fails.
  base::Status published = publish(durable, domain::kEventRunFailed, state.Run.ID, {{"error", err.Text()}});
  runConversationIDs_.Delete(state.Run.ID);
  return published;
}

}  // namespace velmar::runtime
