// The messaging gateway: the one way a message reaches an agent. Chat messages and steering from
// the chairman, triggers from outside, and (through later entry points) board, schedule, agent,
// group and company messages become stored messages with queued turns, or inbox entries for an
// agent that is busy. Each agent runs one turn at a time per conversation, oldest first (creation
// time, then ID); each message gets at most one turn (its ID is "turn-" + the message ID, so a
// repeated delivery does nothing).
//
// Ownership: start-up builds one Service and shares it with every entry point. The Service holds
// its dependencies (ServiceDeps) by shared ownership, and so does every background task it starts
// (inbox wake guards, fallback runs): a task still running never touches anything destroyed. Close
// (also run by the destructor) stops the tasks at their next pause and waits for them; after it no
// turn is claimed and no task is started, and turns delivered meanwhile stay "queued".
//
// Locks: one delivery lock for the whole service serialises every turn creation, every claim of an
// agent's next turn, every run record creation and every StartRun call. The StartRun hook is
// called under it and must return at once (start the run in a task of its own) without calling
// back into the service on the same thread. The wake-guard set has a lock of its own, taken after
// the delivery lock and never across work.
//
// Errors: the store's errors are passed up unchanged; the gateway's own are in errors.h; input
// checks fail with the English texts named at each operation.
//
// Thread-safety: every operation may be called from any thread at any time (Close excepted: the
// owner calls it once, from outside the service's own tasks).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/conversation.h"
#include "internal/domain/mailbox.h"
#include "internal/domain/message.h"
#include "internal/domain/turn.h"
#include "internal/events/publisher.h"
#include "internal/gateway/errors.h"
#include "internal/runtime/agent_inbox.h"
#include "internal/runtime/run_engine.h"
#include "internal/runtime/run_input.h"
#include "internal/store/store.h"

namespace velmar::gateway {

// The target that addresses every participant of a conversation (any letter case, surrounding
// blanks ignored).
inline constexpr std::string_view kGroupTarget = "group";

// Where delivered messages of other agents leave a notice for the chairman (the notice service).
// Its errors are ignored by the gateway.
class MessageNoticeSink {
 public:
  virtual ~MessageNoticeSink() = default;
  virtual base::Status AgentMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                             std::string_view run_id, std::string_view message_id,
                                             std::string_view sender_name, const domain::ConversationAgent& target,
                                             std::string_view content) = 0;
  virtual base::Status CompanyMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                               std::string_view run_id, std::string_view message_id,
                                               std::string_view sender_name,
                                               const domain::ConversationAgent& target,
                                               std::string_view content) = 0;
  virtual base::Status GroupMessageDelivered(const base::Context& ctx, const domain::Conversation& conversation,
                                             std::string_view run_id, std::string_view group_message_id,
                                             std::string_view sender_name, std::string_view content) = 0;

 protected:
  MessageNoticeSink() = default;
  MessageNoticeSink(const MessageNoticeSink&) = default;
  MessageNoticeSink& operator=(const MessageNoticeSink&) = default;
};

// Starts a queued run (the run tracker): called under the delivery lock with the new run's ID and
// its input; returns at once.
using StartRunHook = std::function<void(const domain::ID& run_id, const runtime::RunInput& input)>;

// Sends an online group message as the group's secretary: (context, online group ID, sender agent
// ID, content, urgency, recipients) → the sent message's ID.
using SocialGroupSendHook = std::function<base::Result<domain::ID>(
    const base::Context& ctx, std::string_view group_id, std::string_view sender_agent_id,
    std::string_view content, std::string_view urgency, const std::vector<domain::MessageRecipient>& recipients)>;

// Pauses the calling task for d; false when ctx ended first. The wake guard's polling pauses go
// through it.
using Sleeper = std::function<bool(const base::Context& ctx, base::Duration d)>;

// What the service is built with; every member may be absent, with the effect named.
struct ServiceDeps {
  // The state store. Absent: deliveries fail with ErrMissingAgentRuntime, StartNextTurn with
  // ErrMissingConversationGateway, and no wake guard starts.
  std::shared_ptr<store::Store> Store;
  // The event bus as it keeps events' watchers informed of what the log holds (the run-end events
  // of fallback runs). Absent: those events are only written to the event log.
  std::shared_ptr<events::Publisher> Events;
  // The event bus for events that are never kept ("message.added" of a new trigger message).
  // Absent: nothing is published live.
  std::shared_ptr<events::LivePublisher> LiveEvents;
  // The agent inbox shared with the run engine. Absent: entries for busy agents and steering fail
  // with ErrMissingAgentInbox, and no wake guard starts.
  std::shared_ptr<runtime::AgentInbox> Inbox;
  // Runs a turn's run in a task of the gateway's own when StartRun is absent.
  std::shared_ptr<runtime::RunEngine> Runtime;
  // Told of delivered agent, group and company messages. Absent: no notices.
  std::shared_ptr<MessageNoticeSink> Notices;
  // How runs start (the run tracker). Absent: the fallback above.
  StartRunHook StartRun;
  // The online group sender. Absent: online group messages fail.
  SocialGroupSendHook SocialGroupSender;
  // The pause of background tasks. Absent: a plain wait that Close cuts short.
  Sleeper Sleep;
};

// What a caller may ask of a delivery beyond the plain case; the zero value always creates the
// turn. A caller sets at most one of InboxEntry and RejectWhenBusy (InboxEntry is tested first).
struct DeliveryOptions {
  // When the agent has an active run: store nothing and fail with ErrAgentBusy.
  bool RejectWhenBusy = false;
  // The new turn's source. An empty kind is inferred from the message (inferTurnSource); an empty
  // source message ID becomes the message's ID.
  domain::ConversationTurnSource Source;
  // When the agent has an active run: queue this entry (with the delivery's conversation, agent
  // and diagnostics) and a "queued" wake guard instead of creating a turn.
  std::optional<domain::AgentInboxMessage> InboxEntry;
  // The user's plugin mentions, copied into the chairman's message by the chat entry points.
  std::vector<domain::PluginMention> PluginMentions;
};

// The result of every chairman entry point; the zero value on failure.
struct UserMessageResult {
  domain::Message Message;  // as built: the group message for "group", the steering message for steering
  domain::ID RunID;         // the run started, the active run of a busy agent, or empty
  domain::ID TurnID;        // the turn formed for the message; empty for steering
};

// The run that StartNextTurn started and its turn; both empty when it started nothing.
struct StartedTurn {
  domain::ID RunID;
  domain::ID TurnID;
};

// A message built by the caller, delivered as it is (its ID or its own turn ID names the turn).
struct ExternalTrigger {
  domain::Conversation Conversation;
  domain::Message Message;
  domain::ConversationTurnSource Source;
};

// The same, with the entry a busy agent gets instead of a turn.
struct GroupTrigger {
  domain::Conversation Conversation;
  domain::Message Message;
  domain::AgentInboxMessage InboxEntry;
  domain::ConversationTurnSource Source;
};

class DeliveryCore;

class Service {
 public:
  explicit Service(ServiceDeps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Stops the background tasks at their next pause and waits for them. Calling it again does
  // nothing.
  void Close();

  // ---- Turn queue ----

  // Starts the agent's oldest queued turn of the conversation unless the agent has an active turn:
  // claims it, creates its "queued" run and starts the run. Nothing to start gives empty IDs and
  // no error. Errors: ErrMissingConversationGateway, the conversation's read error, the claim's
  // or run creation's error (the claimed turn is then "failed" with its text), and the read-back
  // of the new run (which has been started nonetheless).
  base::Result<StartedTurn> StartNextTurn(const base::Context& ctx, std::string_view conversation_id,
                                          std::string_view agent_id);
  // StartNextTurn under a background context, results ignored.
  void WakeNextTurn(std::string_view conversation_id, std::string_view agent_id);

  // Starts the inbox wake guard of (conversation, agent, mode) unless one runs: a background task
  // that waits until the agent is idle, claims its pending entries of that mode and delivers them
  // as one turn with the given tool permission mode, polling every 250 ms while the agent is busy
  // (1 s after an error) and ending when nothing of that mode is pending or the conversation is
  // gone. Does nothing without a store or inbox, or for a blank agent ID.
  void WakeAgentInbox(std::string_view agent_id, std::string_view tool_permission_mode, std::string_view mode,
                      const domain::Conversation& conversation);

  // ---- The chairman's messages ----
  //
  // agent_id names one participant exactly (trimmed; letter case counts), or every participant
  // ("group"). Input errors: "target_agent_id is required", "Agent <ID> is not in the current
  // discussion", "group has no recipients"; without a store ErrMissingConversationGateway; the
  // store's error when the conversation cannot be read.

  // A chat message to one participant: stored with its turn "turn-" + its ID, announced live
  // ("message.added"), and started unless the agent is busy (the turn then waits, RunID empty).
  // To "group": one message per participant; an idle one gets a turn, a busy one a context-only
  // "queued" inbox entry and a wake guard; the result holds the unstored group message (agent
  // "group"), the first run ID started and the turn of the first participant.
  base::Result<UserMessageResult> DeliverUserMessage(const base::Context& ctx, std::string_view conversation_id,
                                                     std::string_view agent_id, std::string_view reasoning_effort,
                                                     const std::vector<domain::ContentBlock>& content,
                                                     std::string_view tool_permission_mode);
  // The same with the user's plugin mentions copied onto the message.
  base::Result<UserMessageResult> DeliverUserMessageWithPluginMentions(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::string_view reasoning_effort, const std::vector<domain::ContentBlock>& content,
      const std::vector<domain::PluginMention>& mentions, std::string_view tool_permission_mode);
  // The same, but a busy participant fails the call with ErrAgentBusy and nothing is stored ("group"
  // behaves as DeliverUserMessage).
  base::Result<UserMessageResult> DeliverUserMessageWhenIdle(const base::Context& ctx,
                                                             std::string_view conversation_id,
                                                             std::string_view agent_id,
                                                             std::string_view reasoning_effort,
                                                             const std::vector<domain::ContentBlock>& content,
                                                             std::string_view tool_permission_mode);
  // Steering for one participant: never stored as a message or turn, but queued as a context-only
  // "steer" inbox entry that the running agent takes in between model calls, with a "steer" wake
  // guard that delivers what is still pending once the agent is idle. The result holds the
  // (context-only) steering message, the active run's ID (empty when idle) and no turn. Errors as
  // above, "group does not support steer input", and ErrMissingAgentInbox without inbox or store.
  base::Result<UserMessageResult> DeliverUserSteerInputWithPluginMentions(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::string_view tool_permission_mode, const std::vector<domain::ContentBlock>& content,
      const std::vector<domain::PluginMention>& mentions);

  // ---- Triggers built by the caller ----

  // Delivers the trigger's message to the agent with the trigger's source; returns the run started
  // (empty when the agent is busy or the message was delivered before).
  base::Result<domain::ID> DeliverExternalTrigger(const base::Context& ctx, std::string_view agent_id,
                                                  std::string_view tool_permission_mode,
                                                  const ExternalTrigger& trigger);
  // The same, but a busy agent gets the trigger's inbox entry and a "queued" wake guard instead of
  // a turn (and the active run's ID is returned).
  base::Result<domain::ID> DeliverGroupTriggerOrEnqueue(const base::Context& ctx, std::string_view agent_id,
                                                        std::string_view tool_permission_mode,
                                                        const GroupTrigger& trigger);

 private:
  base::Result<UserMessageResult> deliverUserMessage(const base::Context& ctx, std::string_view conversation_id,
                                                     std::string_view agent_id, std::string_view reasoning_effort,
                                                     const std::vector<domain::ContentBlock>& content,
                                                     std::string_view tool_permission_mode, DeliveryOptions options);
  base::Result<UserMessageResult> deliverUserGroupMessage(const base::Context& ctx,
                                                          const domain::Conversation& conversation,
                                                          const std::vector<domain::ContentBlock>& content,
                                                          std::string_view reasoning_effort,
                                                          std::string_view tool_permission_mode,
                                                          const DeliveryOptions& options);

  std::shared_ptr<DeliveryCore> core_;
};

}  // namespace velmar::gateway
