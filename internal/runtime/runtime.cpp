/*
 * Drives a run from the request to its final status. Run finds the turn and loads the agent; the
 * agent calls RunAgent, which locks it, registers and stores the run and builds its state. From
 * there execute prepares the run and runLoop alternates model calls and tool batches until an
 * answer stands or an error ends it. A RunScope spans all of this: it owns the state and the
 * spans, and its destructor cleans up, so a step may simply return. The session manager is made on
 * first use and shared with engines made by CopyWiring.
 */
#include "internal/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/observability/trace_context.h"
#include "internal/runtime/errors.h"
#include "internal/runtime/model_origin.h"
#include "internal/runtime/span_outcome.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_store.h"
#include "internal/toolapi/permission_mode.h"

namespace velmar::runtime {
namespace {

constexpr std::string_view kInboxSteer = "steer";

// The capture level and trace origin asked for by whoever queued the run, on the context unless it
// carries its own already (or unconditionally, for the run input's own).
base::Context withCapture(const base::Context& ctx, std::string_view capture) {
  if (capture.empty()) return ctx;
  const observability::Meta* current = observability::MetaFrom(ctx);
  // The carried metadata is copied and only its capture level changed, so its other values, such
  // as the purpose, stay on the context.
  observability::Meta meta = current ? *current : observability::Meta{};
  meta.Capture = std::string(capture);
  return observability::WithMeta(ctx, std::move(meta));
}

bool carriesCapture(const base::Context& ctx) {
  const observability::Meta* meta = observability::MetaFrom(ctx);
  // Metadata with an empty level counts as carrying none, which lets RunAgent fall back to the
  // turn's level.
  return meta != nullptr && !meta->Capture.empty();
}

base::Context withTraceOrigin(const base::Context& ctx, std::string_view traceparent) {
  // An empty value leaves in place the trace that ctx may already carry.
  if (traceparent.empty()) return ctx;
  return observability::ContextWithTraceparent(ctx, traceparent);
}

// The run record of a run whose ID the store does not know yet.
domain::Run newRunRecord(const agent::RunInput& input, const agent::RunStart& start, base::Time now) {
  domain::Run run;
  // A given ID is kept so that RunAgent's lookup can find the row queued under it.
  run.ID = input.RunID.empty() ? domain::NewID("run") : input.RunID;
  run.ConversationID = start.Conversation.ID;
  run.AgentID = start.Config.ID;
  run.TurnID = input.TurnID;
  run.Status = std::string(domain::kRunQueued);
  run.CreatedAt = now;
  return run;
}

observability::Meta runSpanMeta(const base::Context& ctx, const domain::Run& run) {
  const observability::Meta* carried = observability::MetaFrom(ctx);
  // The span gets fresh metadata; of what the context carries, only the purpose is taken over,
  // with "chat" when there is none.
  observability::Meta meta;
  meta.Kind = "run";
  meta.Root = true;
  meta.Purpose = carried != nullptr && !carried->Purpose.empty() ? carried->Purpose : "chat";
  meta.RunID = run.ID;
  meta.TurnID = run.TurnID;
  meta.ConversationID = run.ConversationID;
  meta.AgentID = run.AgentID;
  return meta;
}

}  // namespace

// Everything a run holds until it returns, released in this order on every way out: the open
// iteration span, the run span, the run's entries of the engine's maps, the run deadline, and last
// the agent, which gets the run's messages back and is unlocked.
struct Runtime::RunScope {
  // The permission wait tracker exists from the start because the run's context carries it before
  // there is a span. It is shared between that context and the scope, which reads the total at the
  // end.
  RunScope(Runtime& runtime, agent::RunStart start)
      : runtime(runtime),
        start(std::move(start)),
        permission_wait(std::make_shared<permissionWaitTracker>(runtime.Clock())) {}
  // A copy would hand the agent back and unlock it a second time.
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

  ~RunScope() {
    // Diagnostics agree with the run record: a run stored as completed succeeded, even when a
    // shutdown cancelled what followed (its announcement, its notice).
    const std::optional<base::Error> outcome = completion_stored ? std::nullopt : final_error;
    if (iteration_span) endSpan(*iteration_span, outcome);
    if (run_span) {
      // The total can be set only here, after the last wait of the run and before its span ends.
      run_span->SetAttributes({{"velmar.permission_wait_ms", permission_wait->milliseconds()}});
      endSpan(*run_span, outcome);
    }
    // The entries stay until now because the run's events look up its conversation in these maps.
    if (!run_id.empty()) {
      runtime.runSnapshots_.Delete(run_id);
      runtime.runPermissionGrants_.Delete(run_id);
      runtime.runConversationIDs_.Delete(run_id);
    }
    if (cancel_deadline) cancel_deadline();
    // Once the state exists, the lists have been moved out of start. Returning start's then would
    // leave the agent with an empty history.
    if (state) {
      start.End(std::move(state->Messages), std::move(state->ThreadContextMessages),
                state->ThreadContextInitialized);
    } else {
      start.End(std::move(start.Messages), std::move(start.ThreadContext), start.ThreadContextInitialized);
    }
  }

  Runtime& runtime;
  agent::RunStart start;
  std::optional<domain::AgentState> state;
  base::CancelFunc cancel_deadline;
  domain::ID run_id;  // set once the run is registered in the maps
  std::shared_ptr<observability::Span> run_span;
  std::shared_ptr<permissionWaitTracker> permission_wait;
  std::shared_ptr<observability::Span> iteration_span;
  // Set by RunAgent when execute fails. Earlier returns leave it empty, but no span is open at
  // that point.
  std::optional<base::Error> final_error;
  bool completion_stored = false;  // finishRun stored the run as completed
};

// Members are initialised in the order the class declares them, so tools_ and model_defaults_ must
// stay declared before options_. Otherwise they would be taken from options that had already been
// moved away.
Runtime::Runtime(RuntimeOptions options)
    : tools_(std::move(options.Tools)),
      model_defaults_(std::make_shared<const ModelDefaults>(std::move(options.ModelDefaults))),
      options_(std::move(options)) {
  // Clock() dereferences this pointer without a check, so it must be set before anything asks for
  // the time.
  if (options_.Clock == nullptr) options_.Clock = &base::SystemClock();
}

Runtime::~Runtime() = default;

const base::Clock& clockOf(const Runtime* runtime) {
  return runtime != nullptr ? runtime->Clock() : base::SystemClock();
}

// The context is judged at the moment of the call. Callers therefore wrap it anew for each write
// instead of keeping an earlier result, which could be a context that ends later.
base::Context durableContext(const base::Context& ctx) { return ctx.Done() ? base::WithoutCancel(ctx) : ctx; }

session::SessionManager& Runtime::SessionManager() {
  // A copy forwards to its owner, so both engines work on the same sessions and agent locks.
  if (sessions_owner_ != nullptr) return sessions_owner_->SessionManager();
  // Concurrent first callers wait here and all get the one manager. It holds plain pointers into
  // options_, which is declared earlier than sessions_ and so is destroyed after it.
  std::call_once(sessions_once_, [this] {
    const RuntimeStores& stores = options_.Stores;
    sessions_ = std::make_unique<session::SessionManager>(
        session::SessionStores{.Settings = stores.Settings.get(),
                               .Conversations = stores.Conversations.get(),
                               .Employees = stores.Employees.get(),
                               .ContextCompactions = stores.ContextCompactions.get()},
        this, options_.Clock);
    // The release store pairs with the acquire load in DeleteSession, which thus sees either null
    // or a fully built manager and need not create one.
    created_sessions_.store(sessions_.get(), std::memory_order_release);
  });
  return *sessions_;
}

void Runtime::DeleteSession(std::string_view conversation_id) {
  if (sessions_owner_ != nullptr) return sessions_owner_->DeleteSession(conversation_id);
  if (session::SessionManager* sessions = created_sessions_.load(std::memory_order_acquire)) {
    sessions->DeleteSession(conversation_id);
  }
}

std::unique_ptr<Runtime> Runtime::CopyWiring(const std::function<void(RuntimeOptions&)>& rewire) {
  RuntimeOptions wiring = options_;
  // The constructor moved the tools and model defaults out of options_, so the current ones are
  // put back here, before rewire can change them.
  wiring.Tools = Tools();
  wiring.ModelDefaults = modelDefaults();
  if (rewire) rewire(wiring);
  auto copy = std::make_unique<Runtime>(std::move(wiring));
  // A copy of a copy points straight to the first engine, so only that one has to outlive them
  // all.
  copy->sessions_owner_ = sessions_owner_ != nullptr ? sessions_owner_ : this;
  return copy;
}

base::Result<domain::Run> Runtime::Run(const base::Context& ctx, const runcontract::RunInput& input) {
  // The input's own capture level and trace replace those on ctx; empty ones change nothing.
  base::Context run_ctx = withCapture(ctx, input.Diagnostics.Capture);
  run_ctx = withTraceOrigin(run_ctx, input.TraceOrigin.Traceparent);

  domain::ID turn_id = input.TurnID;
  // A turn named by the input is taken as it is; only without one is the message list searched.
  if (turn_id.empty() && !input.MessageID.empty()) {
    if (!options_.Stores.Complete()) return base::Fail(ErrMissingRuntimeDependency);
    VELMAR_ASSIGN_OR_RETURN(
        std::vector<domain::Message> messages,
        options_.Stores.Conversations->ListMessages(durableContext(run_ctx), input.ConversationID));
    auto found = std::find_if(messages.begin(), messages.end(),
                              [&](const domain::Message& m) { return m.ID == input.MessageID; });
    // An unknown message leaves the turn empty and the run goes on. Unless the stored run names a
    // turn, startRun then fails with ErrMissingTurn from saveRun.
    if (found != messages.end()) turn_id = found->TurnID;
  }

  // The agent is loaded even when the caller has already cancelled, because RunAgent needs it to
  // record the cancellation. The agent then gets run_ctx itself, so the run still notices.
  VELMAR_ASSIGN_OR_RETURN(std::shared_ptr<agent::Agent> agent,
                          SessionManager().GetAgent(durableContext(run_ctx), input.ConversationID, input.AgentID,
                                                    input.ReasoningEffort));
  return agent->Run(run_ctx, {.RunID = input.RunID,
                              .TurnID = turn_id,
                              .TriggerMessageID = input.MessageID,
                              .ToolPermissionMode = input.ToolPermissionMode});
}

base::Result<domain::Run> Runtime::RunAgent(const base::Context& ctx, agent::Agent& agent,
                                            const agent::RunInput& input) {
  if (!options_.Stores.Complete() || !options_.LLM) return base::Fail(ErrMissingRuntimeDependency);
  // The lock is taken whatever ctx says: a run cancelled before it began still records that it was
  // cancelled, which needs the agent.
  VELMAR_ASSIGN_OR_RETURN(agent::RunStart start, agent.BeginRun(base::WithoutCancel(ctx)));
  // From here on each return unlocks the agent through the scope's destructor.
  RunScope scope(*this, std::move(start));

  base::Context run_ctx = withPermissionWaitTracker(ctx, scope.permission_wait);
  // Zero or less means no deadline. The time starts after BeginRun, so waiting for the agent's
  // lock does not use it up.
  if (options_.Limits.Timeout > base::Duration::zero()) {
    auto [deadline_ctx, cancel] = base::WithTimeout(run_ctx, options_.Limits.Timeout, Clock());
    run_ctx = deadline_ctx;
    scope.cancel_deadline = cancel;
  }

  domain::Run run = newRunRecord(input, scope.start, Clock().Now().UTC());
  observability::Meta meta = runSpanMeta(run_ctx, run);
  domain::ConversationTurnSource turn_source;
  if (!run.TurnID.empty()) {
    // A failed read of the turn is tolerated: the run goes on with an empty source and without the
    // turn's diagnostics.
    if (auto turn = options_.Stores.Turns->GetConversationTurn(durableContext(run_ctx), run.TurnID)) {
      turn_source = turn->Source;
      // Values already on the context win; the turn's capture level and trace only fill gaps.
      if (!carriesCapture(run_ctx)) run_ctx = withCapture(run_ctx, turn->Diagnostics.Capture);
      if (observability::TraceParent(run_ctx).empty()) {
        run_ctx = withTraceOrigin(run_ctx, turn->TraceOrigin.Traceparent);
      }
      // The lower bound keeps a clock that was set back from giving a negative wait. Counting in
      // microseconds keeps the fraction: 1500 µs becomes 1.5 ms.
      const base::Duration waited = std::max(base::Duration::zero(), Clock().Now().Sub(turn->CreatedAt));
      meta.Attributes["velmar.queue_wait_ms"] =
          static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()) / 1000.0;
    }
  }

  runConversationIDs_.Store(run.ID, run.ConversationID);
  scope.run_id = run.ID;

  auto stored = options_.Stores.Runs->GetRun(durableContext(run_ctx), run.ID);
  // A stored row replaces the fresh record whole, keeping its own creation time and turn.
  if (stored) {
    run = std::move(*stored);
  } else if (base::Is(stored.error(), store::ErrNotFound)) {
    VELMAR_TRY(options_.Stores.Runs->CreateRun(durableContext(run_ctx), run));
  } else {
    return base::Fail(stored.error());
  }

  // The span starts only now, when the capture level, trace origin and queue wait are known.
  auto [span_ctx, span] = observability::Start(options_.Observer, run_ctx, "run.execute", std::move(meta));
  run_ctx = span_ctx;
  scope.run_span = span;

  domain::AgentState& state = scope.state.emplace();
  state.Conversation = scope.start.Conversation;
  state.AgentConfig = scope.start.Config;
  state.Run = std::move(run);
  state.TriggerMessageID = input.TriggerMessageID;
  // Once the state exists the scope hands the state's lists back, so the start's can move.
  state.Messages = std::move(scope.start.Messages);
  state.ThreadContextMessages = std::move(scope.start.ThreadContext);
  state.ThreadContextInitialized = scope.start.ThreadContextInitialized;
  state.ToolPermissionMode = std::string(toolapi::NormalizeToolPermissionMode(input.ToolPermissionMode));
  state.TurnSource = std::move(turn_source);

  base::Status result = execute(run_ctx, state, scope);
  if (!result) {
    // The scope's destructor ends the open spans with this error, unless the run was already
    // stored as completed.
    scope.final_error = result.error();
    return base::Fail(result.error());
  }
  return state.Run;
}

base::Status Runtime::execute(const base::Context& run_ctx, domain::AgentState& state, RunScope& scope) {
  runLogger(run_ctx, &state)
      .Info("Agent run 已创建", {{"operation", "run_create"},
                                 {"initial_messages", static_cast<int64_t>(state.Messages.size())},
                                 {"tool_permission_mode", state.ToolPermissionMode}});
  // A run cancelled before it began stops here, before any preparation, and is still stored as
  // cancelled.
  if (auto err = run_ctx.Err()) return base::Fail(cancelRun(durableContext(run_ctx), state, *err));

  // Errors up to and including startRun are returned without failRun, which leaves the final
  // status to the caller of Run. After startRun the run counts as started, and a failed inbox
  // drain already goes through failRun.
  if (auto st = prepareRunSnapshot(run_ctx, state); !st) {
    runLogger(run_ctx, &state)
        .Error("准备 run 快照失败", {{"operation", "run_prepare"}, logging::ErrorAttr(st.error())});
    return st;
  }
  freezeRunModel(run_ctx, state);
  if (auto st = prepareRunContext(run_ctx, state); !st) {
    runLogger(run_ctx, &state)
        .Error("组装 run 上下文失败", {{"operation", "run_context"}, logging::ErrorAttr(st.error())});
    return st;
  }
  // The durable context lets the start be stored even if the run was cancelled during preparation;
  // a later step then meets the cancellation.
  VELMAR_TRY(startRun(durableContext(run_ctx), state));
  if (auto drained = drainInitialInboxMessages(run_ctx, state); !drained) {
    return base::Fail(failRun(run_ctx, state, drained.error()));
  }
  return runLoop(run_ctx, state, scope);
}

base::Status Runtime::runLoop(const base::Context& run_ctx, domain::AgentState& state, RunScope& scope) {
  for (state.Iteration = 0;; ++state.Iteration) {
    // The check comes before the model call: a limit of 3 allows passes 0, 1 and 2 and fails the
    // run when Iteration reaches 3. Zero or less means no limit.
    if (options_.Limits.MaxIterations > 0 && state.Iteration >= options_.Limits.MaxIterations) {
      return base::Fail(failRun(run_ctx, state, ErrMaxIterations));
    }
    // Reaching the next pass means the previous one succeeded, so its span ends without an error.
    // The last span is left to RunScope, which knows the run's outcome.
    if (scope.iteration_span) endSpan(*scope.iteration_span, std::nullopt);
    auto [iteration_ctx, iteration_span] =
        observability::Start(options_.Observer, run_ctx, "agent.iteration",
                             {.Kind = "iteration", .Attributes = {{"velmar.iteration", state.Iteration}}});
    scope.iteration_span = iteration_span;

    auto turn = runModelTurn(iteration_ctx, state);
    if (!turn) {
      const base::Error& err = turn.error();
      // Cancellation is tested first because its final writes need a context that has not ended.
      if (isContextCancelled(err)) return base::Fail(cancelRun(durableContext(iteration_ctx), state, err));
      // The refused turn is wiped before the run ends, and the run then records ErrContentCleared
      // instead of the model's error. If the wipe fails, its error is recorded.
      if (isModelContentRejected(err)) {
        if (auto cleared = clearSensitiveUserTurn(iteration_ctx, state); !cleared) {
          return base::Fail(failRun(iteration_ctx, state, cleared.error()));
        }
        return base::Fail(failRun(iteration_ctx, state, ErrContentCleared));
      }
      return base::Fail(failRun(iteration_ctx, state, err));
    }

    if (!turn->ToolCalls.empty()) {
      // The message holding the calls is stored before they run, so the tool results that follow
      // have their calls ahead of them.
      if (auto st = persistAssistantTurn(iteration_ctx, state, *turn); !st) {
        return base::Fail(failRun(iteration_ctx, state, st.error()));
      }
      if (auto st = runTools(withModelOrigin(iteration_ctx, turn->ModelOrigin), state, turn->ToolCalls); !st) {
        if (isContextCancelled(st.error())) {
          return base::Fail(cancelRun(durableContext(iteration_ctx), state, st.error()));
        }
        return base::Fail(failRun(iteration_ctx, state, st.error()));
      }
      // The number of entries does not matter here, since the model is asked again after a tool
      // batch anyway.
      if (auto steered = drainInboxMode(iteration_ctx, state, kInboxSteer); !steered) {
        return base::Fail(failRun(iteration_ctx, state, steered.error()));
      }
      continue;
    }

    auto steered = drainInboxMode(iteration_ctx, state, kInboxSteer);
    if (!steered) return base::Fail(failRun(iteration_ctx, state, steered.error()));
    // With no new steering the answer is final. finishRun sets the scope's flag through the
    // reference, so the spans end as successful once completion is stored.
    if (*steered == 0) {
      VELMAR_TRY(persistCompletedAssistantTurn(iteration_ctx, state, *turn));
      return finishRun(iteration_ctx, state, scope.completion_stored);
    }
    // Steering arrived while the model answered: its answer becomes an ordinary message after the
    // steering, and the model is asked again.
    if (!base::TrimSpace(turn->AssistantText).empty() || !base::TrimSpace(turn->ThinkingText).empty()) {
      // An answer whose text and thinking are both blank skips this, so no empty message enters
      // the history.
      if (auto st = persistAssistantTurn(iteration_ctx, state, *turn); !st) {
        return base::Fail(failRun(iteration_ctx, state, st.error()));
      }
    }
  }
}

base::Status Runtime::startRun(const base::Context& ctx, domain::AgentState& state) {
  state.Run.Status = std::string(domain::kRunRunning);
  state.Run.StartedAt = Clock().Now().UTC();
  // The row is stored before "run.started" goes out, so a client that reads the run on that event
  // finds it "running".
  VELMAR_TRY(saveRun(ctx, state.Run));
  runLogger(ctx, &state).Info("Agent run 开始", {{"operation", "run_start"}});
  return publish(ctx, domain::kEventRunStarted, state.Run.ID,
                 {{"runId", state.Run.ID}, {"turnId", state.Run.TurnID}, {"agentId", state.Run.AgentID}});
}

}  // namespace velmar::runtime
