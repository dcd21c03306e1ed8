/*
 * Turns a message into a stored, queued turn, claims queued turns one at a time and starts a run
 * for each claim. Delivery and explicit starts meet in startNextTurnLocked, which expects the
 * conversation's delivery lock to be held and passes the run either to the StartRun hook or to a
 * background task. Such a task runs the turn through Runtime, records an error as the run's end,
 * and then starts the agent's next turn, so a queue drains itself. Close ends the shared stop
 * context, which halts new claims, and then joins the tasks.
 */
#include "internal/gateway/delivery_core.h"

#include <functional>
#include <thread>
#include <utility>

#include "internal/base/json.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/domain/run.h"
#include "internal/gateway/agent_message_notice.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/ids.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_store.h"

namespace velmar::gateway {
namespace {

// Fills the gaps in the source a caller gave. An empty Kind makes the inferred source replace the
// whole value, not just that field; the message's own ID then serves as the source message if none
// is set.
domain::ConversationTurnSource completeSource(domain::ConversationTurnSource source, const domain::Message& message) {
  if (source.Kind.empty()) source = inferTurnSource(message);
  if (source.SourceMessageID.empty()) source.SourceMessageID = message.ID;
  return source;
}

// The run ID is a separate argument because the turn is claimed before its run exists; everything
// else is copied from the claimed turn, so the run uses the settings stored at delivery.
runcontract::RunInput runInputFor(const domain::ConversationTurn& turn, const domain::ID& run_id) {
  return {.Diagnostics = turn.Diagnostics,
          .TraceOrigin = turn.TraceOrigin,
          .RunID = run_id,
          .ConversationID = turn.ConversationID,
          .AgentID = turn.AgentID,
          .MessageID = turn.TriggerMessageID,
          .TurnID = turn.ID,
          .ReasoningEffort = turn.ReasoningEffort,
          .ToolPermissionMode = turn.ToolPermissionMode};
}

ServiceDeps withClock(ServiceDeps deps) {
  if (deps.Clock == nullptr) deps.Clock = &base::SystemClock();
  return deps;
}

}  // namespace

// The clock default is applied in the initializer because deps_ is const and cannot be corrected
// in the body.
DeliveryCore::DeliveryCore(ServiceDeps deps) : deps_(withClock(std::move(deps))) {
  std::tie(stop_ctx_, stop_) = base::WithCancel(base::Context::Background());
}

base::Result<domain::ID> DeliveryCore::deliverToAgentWithOptions(const base::Context& ctx, std::string_view agent_id,
                                                                 std::string_view reasoning_effort,
                                                                 std::string_view tool_permission_mode,
                                                                 const domain::Conversation& conversation,
                                                                 domain::Message message, DeliveryOptions options) {
  // Either way of running a turn is enough, the StartRun hook or a Runtime. Checking before
  // anything is stored keeps a turn that nothing could run out of the queue.
  if (!deps_.Stores.Complete() || (!deps_.StartRun && !deps_.Runtime)) {
    return base::Fail(ErrMissingAgentRuntime);
  }
  std::lock_guard lock(deliveryLock(conversation.ID));

  // The turn ID comes from the message, so a repeated delivery looks up the same turn and ends
  // with an empty ID and no error. Holding the lock from this lookup to the creation keeps two
  // concurrent deliveries through this core from both finding nothing.
  const domain::ID turn_id = turnIDForMessage(message);
  auto existing = deps_.Stores.Turns->GetConversationTurn(ctx, turn_id);
  if (existing) return domain::ID();
  // Only ErrNotFound means that the message is new. Any other store error stops the delivery,
  // since the turn may exist.
  if (!base::Is(existing.error(), store::ErrNotFound)) return base::Fail(existing.error());

  // Without either option the agent's activity is not checked here: the turn is stored and waits
  // in the queue. With both set, a busy agent gets the inbox entry and the rejection is not
  // reached.
  if (options.InboxEntry || options.RejectWhenBusy) {
    VELMAR_ASSIGN_OR_RETURN(std::optional<domain::ID> active,
                            activeRunIDWithError(ctx, conversation.ID, agent_id));
    if (active && options.InboxEntry) {
      return queueForBusyAgent(ctx, agent_id, tool_permission_mode, conversation, std::move(*options.InboxEntry),
                               *active);
    }
    if (active && options.RejectWhenBusy) return base::Fail(ErrAgentBusy);
  }

  const domain::ConversationTurn turn{.ID = turn_id,
                                      .ConversationID = conversation.ID,
                                      .AgentID = std::string(agent_id),
                                      .TriggerMessageID = message.ID,
                                      .Source = completeSource(std::move(options.Source), message),
                                      .Status = std::string(domain::kRunQueued),
                                      .ReasoningEffort = std::string(reasoning_effort),
                                      .ToolPermissionMode = std::string(tool_permission_mode),
                                      .Diagnostics = diagnosticsFromContext(ctx),
                                      .TraceOrigin = traceOriginFromContext(ctx),
                                      .CreatedAt = message.CreatedAt};
  // The message must carry its turn's ID before the next store call, which writes the two
  // together.
  message.TurnID = turn_id;
  if (!message.Notice && isAgentMessageNotice(message)) message.Notice = noticeFromMessage(message);
  VELMAR_TRY(deps_.Stores.Turns->CreateConversationTurnWithMessage(ctx, turn, message));
  if (!message.ContextOnly) publishMessageAdded(ctx, message, turn);
  // Claims from the agent's queue, not this turn by name. If an older turn is still waiting, the
  // returned run can belong to that one while the new turn stays queued.
  return startNextTurnLocked(ctx, agent_id, conversation);
}

base::Result<domain::ID> DeliveryCore::queueForBusyAgent(const base::Context& ctx, std::string_view agent_id,
                                                         std::string_view tool_permission_mode,
                                                         const domain::Conversation& conversation,
                                                         domain::AgentInboxMessage entry,
                                                         const domain::ID& active_run_id) {
  if (!deps_.Inbox) return base::Fail(ErrMissingAgentInbox);
  entry.ConversationID = conversation.ID;
  entry.AgentID = std::string(agent_id);
  entry.Metadata = diagnosticsInboxMetadata(ctx, entry.Metadata);
  // An entry that already exists counts as delivered, so a retry still goes on to wake the inbox;
  // a first attempt may have stored the entry without getting that far.
  auto added = deps_.Inbox->AddInboxMessage(ctx, entry);
  if (!added && !base::Is(added.error(), store::ErrAlreadyExists)) return base::Fail(added.error());
  WakeAgentInbox(agent_id, tool_permission_mode, domain::kInboxModeQueued, conversation);
  return active_run_id;
}

void DeliveryCore::publishMessageAdded(const base::Context& ctx, const domain::Message& message,
                                       const domain::ConversationTurn& turn) {
  if (!deps_.LiveEvents) return;
  base::AnyJson turn_payload = base::AnyJson::object();
  turn_payload["id"] = turn.ID;
  turn_payload["agentId"] = turn.AgentID;
  turn_payload["source"] = base::ToAnyJson(base::ToJson(turn.Source));
  base::AnyJson payload = base::AnyJson::object();
  payload["message"] = base::ToAnyJson(base::ToJson(message));
  payload["turn"] = std::move(turn_payload);
  const domain::Event event{.ID = domain::NewID(kEventIDPrefix),
                            .Type = std::string(domain::kEventMessageAdded),
                            .ConversationID = turn.ConversationID,
                            .Payload = std::move(payload),
                            .CreatedAt = message.CreatedAt};
  // A watcher that missed the announcement finds the message in the conversation's stream.
  (void)deps_.LiveEvents->PublishLive(ctx, event);
}

// Takes the delivery lock itself, so code that already holds it must call startNextTurnLocked
// instead: the mutex is not recursive.
base::Result<domain::ID> DeliveryCore::startNextTurn(const base::Context& ctx, std::string_view agent_id,
                                                     const domain::Conversation& conversation) {
  std::lock_guard lock(deliveryLock(conversation.ID));
  return startNextTurnLocked(ctx, agent_id, conversation);
}

base::Result<domain::ID> DeliveryCore::startNextTurnLocked(const base::Context& ctx, std::string_view agent_id,
                                                           const domain::Conversation& conversation) {
  if (!deps_.StartRun && !deps_.Runtime) return base::Fail(ErrMissingAgentRuntime);
  // A turn claimed now could not run to its end: it waits, queued, for the next start.
  if (Closing()) return domain::ID();
  // The claim takes a turn out of the queue before its run exists, so each later failure has to be
  // written back to the turn. An empty claim is a normal result and yields an empty ID.
  VELMAR_ASSIGN_OR_RETURN(
      std::optional<domain::ConversationTurn> claimed,
      deps_.Stores.Turns->ClaimNextConversationTurn(ctx, conversation.ID, agent_id, clock().Now().UTC()));
  if (!claimed) return domain::ID();

  const domain::Run run{.ID = domain::NewID(kRunIDPrefix),
                        .ConversationID = conversation.ID,
                        .AgentID = std::string(agent_id),
                        .TurnID = claimed->ID,
                        .Diagnostics = claimed->Diagnostics,
                        .TraceOrigin = claimed->TraceOrigin,
                        .Status = std::string(domain::kRunQueued),
                        .CreatedAt = clock().Now().UTC()};
  // A claimed turn without a run would have nothing to finish it, so it is marked failed here.
  // WithoutCancel lets that write go through even when the creation failed because the caller's
  // context was cancelled.
  if (auto created = deps_.Stores.Runs->CreateRun(ctx, run); !created) {
    domain::ConversationTurn failed = *claimed;
    failed.Status = std::string(domain::kRunFailed);
    failed.FinishedAt = clock().Now().UTC();
    failed.Error = created.error().Text();
    // The creation error is what the caller must see; a turn left "running" shows in the history.
    (void)deps_.Stores.Turns->UpdateConversationTurn(base::WithoutCancel(ctx), failed);
    return base::Fail(created.error());
  }

  runcontract::RunInput input = runInputFor(*claimed, run.ID);
  if (deps_.StartRun) {
    deps_.StartRun(run.ID, input);
  } else {
    Go([this, input = std::move(input)] { runFallback(input); });
  }
  return run.ID;
}

base::Result<StartedTurn> DeliveryCore::StartNextTurn(const base::Context& ctx, std::string_view conversation_id,
                                                      std::string_view agent_id) {
  if (!deps_.Stores.Complete()) return base::Fail(ErrMissingConversationGateway);
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          deps_.Stores.Conversations->GetConversation(ctx, conversation_id));
  VELMAR_ASSIGN_OR_RETURN(domain::ID run_id, startNextTurn(ctx, agent_id, conversation));
  if (run_id.empty()) return StartedTurn{};
  // The run is read back because the caller named only an agent, and the run's record tells which
  // turn was claimed.
  VELMAR_ASSIGN_OR_RETURN(domain::Run run, deps_.Stores.Runs->GetRun(ctx, run_id));
  return StartedTurn{.RunID = run_id, .TurnID = run.TurnID};
}

void DeliveryCore::runFallback(const runcontract::RunInput& input) {
  const base::Context background;
  // Close cancels the run; a request that ended long ago does not.
  auto ran = deps_.Runtime->Run(stop_ctx_, input);
  if (!ran) (void)finishFallbackRun(background, input.RunID, ran.error());
  // Whatever the outcome, the agent's queue moves on (nothing is claimed once closing).
  (void)StartNextTurn(background, input.ConversationID, input.AgentID);
}

// Records the end of a run that Runtime left with an error: first the run, then its turn, then the
// event in the log and on the bus. A failed run update stops the rest, while a failed turn read or
// update is passed over so that the event still goes out.
base::Status DeliveryCore::finishFallbackRun(const base::Context& ctx, std::string_view run_id,
                                             const base::Error& run_error) {
  VELMAR_ASSIGN_OR_RETURN(domain::Run run, deps_.Stores.Runs->GetRun(ctx, run_id));
  // A run that already has a final status keeps it, and no second ending event is written.
  if (domain::RunStatusFinal(run.Status)) return base::Ok();
  // A kCanceled error, as when Close ends the stop context, gives kRunCancelled with its matching
  // event; every other error gives kRunFailed.
  const bool cancelled = base::Is(run_error, base::kCanceled);
  const std::string_view status = cancelled ? domain::kRunCancelled : domain::kRunFailed;
  const std::string_view event_type = cancelled ? domain::kEventRunCancelled : domain::kEventRunFailed;

  run.Status = std::string(status);
  run.FinishedAt = clock().Now().UTC();
  run.Error = run_error.Text();
  VELMAR_TRY(deps_.Stores.Runs->UpdateRun(ctx, run));
  if (!run.TurnID.empty()) {
    if (auto turn = deps_.Stores.Turns->GetConversationTurn(ctx, run.TurnID)) {
      turn->Status = run.Status;
      turn->FinishedAt = run.FinishedAt;
      turn->Error = run.Error;
      (void)deps_.Stores.Turns->UpdateConversationTurn(ctx, *turn);
    }
  }
  const domain::Event event{.ID = domain::NewID(kEventIDPrefix),
                            .Type = std::string(event_type),
                            .RunID = run.ID,
                            .ConversationID = run.ConversationID,
                            .Payload = base::AnyJson{{"error", run.Error}},
                            .CreatedAt = clock().Now().UTC()};
  VELMAR_TRY(deps_.Stores.Runs->AppendEvent(ctx, event));
  if (!deps_.Events) return base::Ok();
  return deps_.Events->Publish(ctx, event);
}

base::Result<std::optional<domain::ID>> DeliveryCore::activeRunIDWithError(const base::Context& ctx,
                                                                           std::string_view conversation_id,
                                                                           std::string_view agent_id) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Run> runs,
                          deps_.Stores.Runs->ListRunsByConversation(ctx, conversation_id));
  // Returns the first match, so which run counts as the oldest rests on the order in which the
  // store lists them.
  for (const domain::Run& run : runs) {
    if (run.AgentID == agent_id && !domain::RunStatusFinal(run.Status)) return std::optional<domain::ID>(run.ID);
  }
  return std::optional<domain::ID>();
}

domain::ID DeliveryCore::turnIDForRun(const base::Context& ctx, std::string_view run_id) {
  if (run_id.empty() || !deps_.Stores.Complete()) return "";
  auto run = deps_.Stores.Runs->GetRun(ctx, run_id);
  return run ? run->TurnID : "";
}

// Needs a core already owned by a shared_ptr, since shared_from_this throws otherwise; it
// therefore cannot be used from the constructor.
void DeliveryCore::Go(std::function<void()> fn) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(tasks_mu_);
  // The flag is set at the end of the task's body, so a join here waits only for the thread to
  // unwind. Tasks still running are kept, and the lock is not held for the length of their work.
  std::erase_if(tasks_, [](Task& task) {
    if (!task.finished->load()) return false;
    task.thread.join();
    return true;
  });
  tasks_.push_back({std::jthread([self = shared_from_this(), fn = std::move(fn), finished]() mutable {
                      fn();
                      // Dropping the function releases whatever it captured before the task
                      // reports itself finished.
                      fn = nullptr;
                      finished->store(true);
                    }),
                    finished});
}

std::mutex& DeliveryCore::deliveryLock(std::string_view conversation_id) {
  // A hash of 300 gives lock 44, and so does 172, as both leave 44 when divided by 128. Two such
  // conversations share a lock, which is why taking a second delivery lock while holding one could
  // deadlock.
  return delivery_mu_[std::hash<std::string_view>{}(conversation_id) % kDeliveryLocks];
}

bool DeliveryCore::Pause(base::Duration d) const { return clock().WaitFor(stop_ctx_, d).has_value(); }

// Must be called from outside the tasks, because a task that joined its own thread would fail.
// Stopping first cuts short their pauses and cancels their runs, so that the joins can end.
void DeliveryCore::Close() {
  stop_();
  // A task that was starting as Close began may still add one more: join until none is left.
  while (true) {
    std::vector<Task> running;
    {
      std::lock_guard lock(tasks_mu_);
      // The list is swapped out so that the joins happen without tasks_mu_. A task being joined
      // may call Go, which needs that mutex; its new entry lands in the emptied list and the next
      // round picks it up.
      running.swap(tasks_);
    }
    if (running.empty()) return;
    for (Task& task : running) task.thread.join();
  }
}

DeliveryCore::~DeliveryCore() {
  // Reached with tasks only when the owner never called Close: every task has let go of the core
  // and is past its last use of it, so the others are joined as the list goes. The one whose
  // release destroys the core runs this on its own thread, which cannot join itself; detached, it
  // only returns, touching nothing of the core.
  for (Task& task : tasks_) {
    // The remaining threads are joined by the jthread destructor. As tasks_ is the last member
    // declared, it is destroyed first, while the mutexes and the stop context still exist.
    if (task.thread.get_id() == std::this_thread::get_id()) task.thread.detach();
  }
}

}  // namespace velmar::gateway
