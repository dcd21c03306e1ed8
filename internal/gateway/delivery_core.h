// DeliveryCore: the part of the gateway that every entry point ends in, and the state its
// background tasks share. It delivers one message to one agent as a turn (or as an inbox entry for
// a busy agent), starts an agent's next queued turn, runs the inbox wake guards, and runs turns
// itself when no run tracker is wired.
//
// Ownership: the Service owns it through a shared_ptr, and every task it starts holds another, so
// a task never outlives what it uses. Close stops and joins the tasks.
//
// Thread-safety: as Service (service.h).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"
#include "internal/gateway/service.h"
#include "internal/runcontract/run_input.h"

namespace velmar::gateway {

// The pauses of the wake guard.
inline constexpr base::Duration kWakePollInterval = std::chrono::milliseconds(250);
inline constexpr base::Duration kWakeRetryAfterError = std::chrono::seconds(1);

class DeliveryCore : public std::enable_shared_from_this<DeliveryCore> {
 public:
  explicit DeliveryCore(ServiceDeps deps);
  ~DeliveryCore();
  DeliveryCore(const DeliveryCore&) = delete;
  DeliveryCore& operator=(const DeliveryCore&) = delete;

  // As built, with a Clock that is never null.
  const ServiceDeps& deps() const { return deps_; }
  const base::Clock& clock() const { return *deps_.Clock; }

  // Delivers message to the agent, under the delivery lock: nothing when its turn exists; the
  // options' inbox entry for a busy agent (returning the active run's ID); ErrAgentBusy for a busy
  // agent with RejectWhenBusy; otherwise stores the turn with the message, announces the message
  // live (unless context-only) and starts the agent's next turn, whose run ID is returned (empty
  // while the agent is busy).
  base::Result<domain::ID> deliverToAgentWithOptions(const base::Context& ctx, std::string_view agent_id,
                                                     std::string_view reasoning_effort,
                                                     std::string_view tool_permission_mode,
                                                     const domain::Conversation& conversation,
                                                     domain::Message message, DeliveryOptions options);

  // The agent's next queued turn started under the delivery lock: its run's ID, empty when nothing
  // was claimed.
  base::Result<domain::ID> startNextTurn(const base::Context& ctx, std::string_view agent_id,
                                         const domain::Conversation& conversation);
  base::Result<StartedTurn> StartNextTurn(const base::Context& ctx, std::string_view conversation_id,
                                          std::string_view agent_id);

  // The agent's oldest run of the conversation that has not ended ("queued", "running",
  // "waiting_permission", "cancelling"), or nullopt.
  base::Result<std::optional<domain::ID>> activeRunIDWithError(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view agent_id);
  // The run's turn ID; empty for an empty run ID, without a store, or when the run cannot be read.
  domain::ID turnIDForRun(const base::Context& ctx, std::string_view run_id);

  // Service::RewriteTurn (turn_rewrite.cpp).
  base::Result<UserMessageResult> rewriteTurn(const base::Context& ctx, std::string_view conversation_id,
                                              std::string_view turn_id,
                                              const std::vector<domain::ContentBlock>& content,
                                              const std::vector<domain::PluginMention>& mentions);
  // Waits, for a bounded time, until the tasks of the turn's finished runs have ended; else
  // ErrTurnHasActiveRun.
  base::Status awaitEndedRunTasks(const base::Context& ctx, std::string_view conversation_id,
                                  std::string_view turn_id);
  // Service::StartSystemActionTurn (system_action_turns.cpp).
  base::Result<bool> startSystemActionTurn(const base::Context& ctx, const SystemActionWork& work,
                                           const std::function<bool()>& start);

  void WakeAgentInbox(std::string_view agent_id, std::string_view tool_permission_mode, std::string_view mode,
                      const domain::Conversation& conversation);
  // How many wake guards run now.
  size_t runningInboxWakeGuards();

  void Close();

 private:
  // Whether the agent has a run that has not ended or a turn in a busy status (a turn of the
  // system's own gets its run only once its job starts). Caller holds the conversation's delivery lock.
  base::Result<bool> agentWorkingLocked(const base::Context& ctx, std::string_view conversation_id,
                                        std::string_view agent_id);
  // Caller holds the conversation's delivery lock.
  base::Result<domain::ID> startNextTurnLocked(const base::Context& ctx, std::string_view agent_id,
                                               const domain::Conversation& conversation);
  base::Result<domain::ID> queueForBusyAgent(const base::Context& ctx, std::string_view agent_id,
                                             std::string_view tool_permission_mode,
                                             const domain::Conversation& conversation,
                                             domain::AgentInboxMessage entry, const domain::ID& active_run_id);
  void publishMessageAdded(const base::Context& ctx, const domain::Message& message,
                           const domain::ConversationTurn& turn);

  void runFallback(const runcontract::RunInput& input);
  base::Status finishFallbackRun(const base::Context& ctx, std::string_view run_id, const base::Error& run_error);

  struct WakeGuard {
    std::string key;
    std::string agent_id;
    std::string tool_permission_mode;
    std::string mode;
    domain::Conversation conversation;  // as it was when the guard started
  };
  void runInboxWakeGuard(const WakeGuard& guard);
  // One pass of the guard: the pause before the next pass, or nullopt when the guard ends.
  std::optional<base::Duration> inboxWakeGuardPass(const WakeGuard& guard);
  // Forgets the wakes that reached the guard of key so far: the pass that begins now sees their entries.
  void beginInboxWakeGuardPass(const std::string& key);
  // Erases the key of a guard whose pass found nothing to do, unless a wake reached it during that
  // pass; false then, and the guard makes another pass.
  bool endInboxWakeGuard(const std::string& key);

  // Runs fn on a thread of its own that holds this core alive, and that Close joins. Threads that
  // have finished are joined here as new ones start, so the list stays short.
  void Go(std::function<void()> fn);
  // Pauses a background task; false once Close has begun.
  bool Pause(base::Duration d) const;
  bool Closing() const { return stop_ctx_.Done(); }

  const ServiceDeps deps_;
  // The delivery lock of a conversation: every turn creation, claim, run record creation and
  // StartRun call of the conversation happen under it. What it guarantees (one active turn per
  // agent, oldest first) is a matter of one conversation's queues, so conversations do not wait for
  // each other. Each conversation maps to one lock of a fixed set by the hash of its ID; two that
  // share one only wait for each other. No code holds two of them.
  std::mutex& deliveryLock(std::string_view conversation_id);
  static constexpr size_t kDeliveryLocks = 128;
  std::array<std::mutex, kDeliveryLocks> delivery_mu_;
  // Guards inbox_wakeups_; taken after a delivery lock, never across work.
  std::mutex inbox_wake_mu_;
  // One key per running wake guard, with whether a wake reached it since its current pass began.
  std::map<std::string, bool> inbox_wakeups_;
  // Ends when Close begins: cuts pauses short and cancels fallback runs.
  base::Context stop_ctx_;
  base::CancelFunc stop_;

  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;  // set by the task as its last step
  };
  std::mutex tasks_mu_;      // guards tasks_; never held while a task is joined, except a finished one
  std::vector<Task> tasks_;  // wake guards and fallback runs
};

}  // namespace velmar::gateway
