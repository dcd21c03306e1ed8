// Storing the model's answers: an assistant message that carries tool calls (or that steering
// overtook), and the run's final answer with the run's successful end.
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/runtime/runtime.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"

namespace velmar::runtime {
namespace {

// Takes the text apart from the outcome because extensions may have changed it; reasoning and
// provider metadata are copied from the outcome as they are. Tool calls are not set here:
// persistAssistantTurn adds them itself.
domain::Message assistantMessage(const domain::AgentState& state, const std::string& text,
                                 const ModelTurnOutcome& outcome, base::Time now) {
  domain::Message message;
  message.ID = domain::NewID("msg");
  message.ConversationID = state.Conversation.ID;
  message.AgentID = state.AgentConfig.ID;
  message.Role = std::string(domain::kRoleAssistant);
  // An answer without text, such as one with tool calls only, gets no content block instead of an
  // empty one.
  if (!text.empty()) message.Content = {{.Type = std::string(domain::kContentText), .Text = text}};
  message.ReasoningContent = outcome.ThinkingText;
  message.ProviderMetadata = outcome.ProviderMetadata;
  message.RunID = state.Run.ID;
  message.TurnID = state.Run.TurnID;
  message.CreatedAt = now;
  return message;
}

}  // namespace

// Without extensions the text passes through unchanged. The final flag tells an extension whether
// this is the run's last answer (true) or an answer after which the run goes on (false).
base::Result<std::string> Runtime::processAssistantText(const base::Context& ctx, const domain::AgentState& state,
                                                        const std::string& text, bool final) {
  if (!options_.Extensions) return text;
  return options_.Extensions->ProcessAssistantResponse(ctx, {.Conversation = state.Conversation,
                                                             .Agent = state.AgentConfig,
                                                             .Run = state.Run,
                                                             .Settings = runSettings(state),
                                                             .Text = text,
                                                             .Final = final});
}

// Unlike persistCompletedAssistantTurn, this returns an error as it is and does not call failRun,
// so ending the run is left to the caller.
base::Status Runtime::persistAssistantTurn(const base::Context& ctx, domain::AgentState& state,
                                           const ModelTurnOutcome& outcome) {
  VELMAR_ASSIGN_OR_RETURN(std::string text, processAssistantText(ctx, state, outcome.AssistantText, false));
  domain::Message message = assistantMessage(state, text, outcome, Clock().Now().UTC());
  message.ToolCalls = outcome.ToolCalls;
  VELMAR_TRY(options_.Stores.Conversations->AddMessage(ctx, message));
  // Appended only after the store accepted the message, so the history in memory holds no turn
  // that failed to be saved.
  state.Messages.push_back(std::move(message));
  return base::Ok();
}

// Every error on the way goes through failRun, and what failRun returns is passed on. The order is
// store, history, event, delivery, so whoever receives the event can already find the message in
// the store.
base::Status Runtime::persistCompletedAssistantTurn(const base::Context& ctx, domain::AgentState& state,
                                                    const ModelTurnOutcome& outcome) {
  auto text = processAssistantText(ctx, state, outcome.AssistantText, true);
  if (!text) return base::Fail(failRun(ctx, state, text.error()));
  domain::Message message = assistantMessage(state, *text, outcome, Clock().Now().UTC());
  if (auto st = options_.Stores.Conversations->AddMessage(ctx, message); !st)
    return base::Fail(failRun(ctx, state, st.error()));
  // The ID is copied out because the message is moved into the history before the event and the
  // delivery need it.
  const domain::ID message_id = message.ID;
  state.Messages.push_back(std::move(message));
  if (auto st = publish(ctx, domain::kEventAssistantCompleted, state.Run.ID, {{"messageId", message_id}}); !st) {
    return base::Fail(failRun(ctx, state, st.error()));
  }
  // Runs last and its result is dropped on purpose: the answer is stored and announced by now, so
  // a failed delivery must not fail the run. Blank text is not delivered.
  if (options_.Outbound && !base::TrimSpace(*text).empty()) {
    (void)options_.Outbound->DeliverAssistantMessage(ctx, state.Conversation.ID, message_id, *text);
  }
  return base::Ok();
}

base::Status Runtime::finishRun(const base::Context& ctx, domain::AgentState& state,
                                bool& completion_stored) {
  state.Run.Status = std::string(domain::kRunCompleted);
  state.Run.FinishedAt = Clock().Now().UTC();
  VELMAR_TRY(saveRun(ctx, state.Run));
  // Set only once the completed record is saved. An error returned with this flag true means a
  // later step failed, and the stored run already reads as completed.
  completion_stored = true;
  createRunNotice(ctx, state);
  // Iteration counts from zero here, so a run that ended in iteration 0 is logged as 1.
  runLogger(ctx, &state)
      .Info("Agent run 完成", {{"operation", "run_finish"},
                               {"iterations", state.Iteration + 1},
                               {"tool_calls", state.ToolCalls},
                               {"duration_ms", runDurationMilliseconds(state.Run)}});
  VELMAR_TRY(publish(ctx, domain::kEventRunCompleted, state.Run.ID, {{"runId", state.Run.ID}}));
  finishRunContext(ctx, state);
  return base::Ok();
}

}  // namespace velmar::runtime
