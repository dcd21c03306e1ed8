// The messaging gateway: the one way a message reaches an agent. Chat messages and steering from
// the chairman, triggers from outside, and reminders and board notices become stored messages
// with queued turns, or inbox entries for an agent that is busy. Messages between agents (direct,
// group, company) are stored once as mailbox messages with one unread receipt per recipient; each
// recipient gets a mailbox hint in its inbox, which the sender's urgency turns into a turn at
// once, a turn once the recipient is idle, or nothing until its next run. Each agent runs one turn
// at a time per conversation, oldest first (creation time, then ID); each message gets at most one
// turn (its ID is "turn-" + the message ID, so a repeated delivery does nothing).
//
// Ownership: start-up builds one Service and shares it with every entry point. The Service holds
// its dependencies (ServiceDeps) by shared ownership, and so does every background task it starts
// (inbox wake guards, fallback runs): a task still running never touches anything destroyed. Close
// (also run by the destructor) stops the tasks at their next pause and waits for them; after it no
// turn is claimed and no task is started, and turns delivered meanwhile stay "queued".
//
// Locks: a delivery lock per conversation serialises every turn creation, every claim of an agent's
// next turn, every run record creation and every StartRun call of that conversation (what they
// guarantee concerns one conversation's queues; other conversations' deliveries go on beside
// them). The StartRun hook is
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

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/conversation.h"
#include "internal/domain/mailbox.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/events/publisher.h"
#include "internal/gateway/errors.h"
#include "internal/gateway/message_metadata.h"
#include "internal/gateway/message_notice_sink.h"
#include "internal/runcontract/agent_inbox.h"
#include "internal/runcontract/run_engine.h"
#include "internal/runcontract/run_input.h"

namespace velmar::store {
class ConversationStore;
class EmployeeStore;
class MailboxStore;
class RunStore;
class TurnHistoryStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::gateway {

// The target that addresses every participant of a conversation (any letter case, surrounding
// blanks ignored).
inline constexpr std::string_view kGroupTarget = "group";

// Starts a queued run (the run tracker): called under the delivery lock with the new run's ID and
// its input; returns at once.
using StartRunHook = std::function<void(const domain::ID& run_id, const runcontract::RunInput& input)>;

// Waits until the task of a run has ended (the run tracker): true, or false when ctx ended first. A
// run's stored status turns final a moment before its task has written its last event.
using RunEndedHook = std::function<bool(const base::Context& ctx, const domain::ID& run_id)>;

// Sends an online group message as the group's secretary: (context, online group ID, sender agent
// ID, content, urgency, recipients) → the sent message's ID.
using SocialGroupSendHook = std::function<base::Result<domain::ID>(
    const base::Context& ctx, std::string_view group_id, std::string_view sender_agent_id,
    std::string_view content, std::string_view urgency, const std::vector<domain::MessageRecipient>& recipients)>;

// The views of the state store that deliveries read and write. The service has a store only with
// every one of them.
struct ServiceStores {
  std::shared_ptr<store::ConversationStore> Conversations;  // conversations and their messages
  std::shared_ptr<store::EmployeeStore> Employees;          // senders and company recipients
  std::shared_ptr<store::TurnStore> Turns;                  // the turns deliveries form and claim
  std::shared_ptr<store::TurnHistoryStore> TurnHistory;     // system-action turns, edited messages
  std::shared_ptr<store::RunStore> Runs;                    // run records and their events
  std::shared_ptr<store::MailboxStore> Mailbox;             // messages between agents

  bool Complete() const { return Conversations && Employees && Turns && TurnHistory && Runs && Mailbox; }

  // Every view from one store value that implements them all (start-up's state store).
  template <class Store>
  static ServiceStores Of(const std::shared_ptr<Store>& store) {
    return {.Conversations = store,
            .Employees = store,
            .Turns = store,
            .TurnHistory = store,
            .Runs = store,
            .Mailbox = store};
  }
};

// What the service is built with; every member may be absent, with the effect named.
struct ServiceDeps {
  // The state store. Absent (any view of it): deliveries fail with ErrMissingAgentRuntime,
  // StartNextTurn with ErrMissingConversationGateway, and no wake guard starts.
  ServiceStores Stores;
  // The event bus as it keeps events' watchers informed of what the log holds (the run-end events
  // of fallback runs). Absent: those events are only written to the event log.
  std::shared_ptr<events::Publisher> Events;
  // The event bus for events that are never kept ("message.added" of a new trigger message).
  // Absent: nothing is published live.
  std::shared_ptr<events::LivePublisher> LiveEvents;
  // The agent inbox shared with the run engine. Absent: entries for busy agents and steering fail
  // with ErrMissingAgentInbox, and no wake guard starts.
  std::shared_ptr<runcontract::AgentInbox> Inbox;
  // Runs a turn's run in a task of the gateway's own when StartRun is absent.
  std::shared_ptr<runcontract::RunEngine> Runtime;
  // Told of delivered agent, group and company messages. Absent: no notices.
  std::shared_ptr<MessageNoticeSink> Notices;
  // How runs start (the run tracker). Absent: the fallback above.
  StartRunHook StartRun;
  // How to wait for a run's task to end (the run tracker). Absent: a run whose stored status is
  // final counts as over.
  RunEndedHook RunEnded;
  // The online group sender. Absent: online group messages fail.
  SocialGroupSendHook SocialGroupSender;
  // Where the gateway's stamps are read and its background tasks' pauses (the wake guards' polls)
  // wait; Close cuts a pause short. Absent: base::SystemClock(). Borrowed: it must outlive the
  // service.
  const base::Clock* Clock = nullptr;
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

// A direct or company message: the stored mailbox message and the run its hint started at once
// (empty unless the urgency woke an idle recipient).
struct AgentMessageResult {
  domain::ID MessageID;
  domain::ID RunID;
};

// A group message: the stored group mailbox message and, in member order, the runs its hints
// started at once.
struct GroupMessageResult {
  domain::ID GroupMessageID;
  std::vector<domain::ID> RunIDs;
};

// Work of the system's own for one agent that bypasses the turn queue (a self-review, a manual
// context compression): the context-only trigger message, the turn stored with it as given (in
// "running", so that the queue waits for the work), and the run record to store after them.
struct SystemActionWork {
  domain::Message Message;
  domain::ConversationTurn Turn;
  std::optional<domain::Run> Run;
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
  // gone. A wake that finds the guard running makes it look once more before it ends, so an entry
  // stored before the call is never left behind. Does nothing without a store or inbox, or for a
  // blank agent ID.
  void WakeAgentInbox(std::string_view agent_id, std::string_view tool_permission_mode, std::string_view mode,
                      const domain::Conversation& conversation);

  // ---- Rewriting a turn, and the system's own turns ----

  // Replaces the agent's latest turn, a cancelled chat turn of the chairman, by a new turn whose
  // trigger is a new "user" message with content and a copy of mentions, all under the delivery
  // lock: the old turn, its runs and everything they produced are removed in one store transaction
  // (RewriteCancelledTurn), the new message is announced live ("message.added") and the agent's
  // next turn is started. The new turn ("turn-" + 24 hex digits, "queued") keeps the old turn's
  // agent, reasoning effort, tool permission mode, sender name and appearance, and takes ctx's
  // capture level and trace. RunID is empty when the agent is still busy or the start failed (the
  // rewrite stands). Errors, each leaving everything as it was: ErrMissingConversationGateway,
  // ErrMissingAgentRuntime, the store's read errors, store::ErrNotFound for a turn of another
  // conversation, ErrTurnHasActiveRun, and the store's refusals (ErrNotFound, ErrTurnNotCancelled,
  // ErrTurnNotHuman, ErrTurnNotLatest).
  base::Result<UserMessageResult> RewriteTurn(const base::Context& ctx, std::string_view conversation_id,
                                              std::string_view turn_id,
                                              const std::vector<domain::ContentBlock>& content,
                                              const std::vector<domain::PluginMention>& mentions);

  // Stores work for its agent and starts it, under the delivery lock, so that neither a delivery nor
  // a second request for the same agent can start work in between: ErrAgentBusy, with nothing
  // stored, while the agent has a run that has not ended or a turn in "running",
  // "waiting_permission" or "cancelling"; otherwise the turn with its message, then the run, are
  // stored and start (which must return at once, without calling back into the service) is called
  // and its answer returned. A run that cannot be stored leaves the turn "failed" with the store's
  // text, so that it does not hold the agent's queue. Errors: ErrMissingConversationGateway, the
  // store's.
  base::Result<bool> StartSystemActionTurn(const base::Context& ctx, const SystemActionWork& work,
                                           const std::function<bool()>& start);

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

  // ---- Mailbox hints ----

  // Tells the agent that mailbox message mailbox_message_id waits for it: a context-only hint in
  // its inbox whose mode follows the urgency ("steer", "silent", else "queued"), with source as the
  // turn source it may start. "silent" only stores the hint. Otherwise a busy agent gets a wake
  // guard of that mode, and an idle one a turn at once carrying all its pending entries of that
  // mode (its run's ID is returned; empty in every other case, also when the agent became busy
  // meanwhile). Errors: ErrMissingAgentInbox (no inbox or store), the inbox's and store's errors,
  // the delivery's (the hint then waits for the wake guard).
  base::Result<domain::ID> QueueMailboxMessage(const base::Context& ctx, std::string_view agent_id,
                                               std::string_view mailbox_message_id, std::string_view urgency,
                                               const domain::Conversation& conversation,
                                               std::string_view inbox_source, std::string_view tool_permission_mode,
                                               const domain::ConversationTurnSource& source);

  // ---- Messages between agents ----
  //
  // The sender is the agent configuration of the sending run (its ID the sender's participant ID)
  // and sender_run_id its run, under which the sender's conversation shows an
  // "agent.message_delivered" event (with "toolCallId" when ctx carries
  // tools::messaging::WithSourceToolCallID); the turns that hints start get the sender's tool permission
  // mode. Input errors fail before anything is stored; after the mailbox message is stored, a failing event
  // or hint is returned with what was stored left in place. The notice sink is told after the event; its
  // errors are ignored.

  // A message to one participant of the conversation (ID exact; the sender itself allowed):
  // mailbox scope "employee", metadata with the reply instruction when it asks for a reply, the
  // event, the chairman's notice (with the sender's run), then the target's hint (source kind
  // "agent", channel "direct", parent turn = the sender's run's turn). Errors:
  // ErrMissingConversationGateway, "target_agent_id is required", "content is required", the
  // conversation's read error, "Agent <ID> is not in the current discussion".
  base::Result<AgentMessageResult> DeliverAgentMessage(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view sender_run_id,
                                                       const domain::AgentConfig& sender,
                                                       std::string_view target_agent_id, std::string_view content,
                                                       const MessageMetadata& metadata, std::string_view urgency,
                                                       std::string_view tool_permission_mode);
  // A message to every other participant: one "gmsg" mailbox message of scope "group" under the
  // conversation's group number, with the metadata unchanged; the event and notice; then one hint
  // per member in member order, with the urgency for the named recipients and "silent" for the
  // others (no recipients name nobody; a single "all" names everyone); the turn source has channel
  // "group", the conversation's title as channel name and the sender's appearance. A failing hint
  // ends the loop. Errors as above, and "group has no recipients", "本地公司群只支持 employee 或 all
  // 收件人", "收件人不在当前群聊".
  base::Result<GroupMessageResult> DeliverGroupMessage(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view sender_run_id,
                                                       const domain::AgentConfig& sender, std::string_view content,
                                                       const MessageMetadata& metadata, std::string_view urgency,
                                                       const std::vector<domain::MessageRecipient>& recipients,
                                                       std::string_view tool_permission_mode);
  // Hands the message to the online group sender unchanged and returns its message ID and error;
  // "在线群聊发送能力不可用" without a sender.
  base::Result<domain::ID> DeliverSocialGroupMessage(const base::Context& ctx, std::string_view group_id,
                                                     std::string_view sender_agent_id, std::string_view content,
                                                     std::string_view urgency,
                                                     const std::vector<domain::MessageRecipient>& recipients);
  // A message to an employee of any team, delivered into the target's team conversation as a
  // mailbox message of scope "company" whose metadata names both employees ("company_channel",
  // "source_employee_id", "target_employee_id", "target_employee_name", "source_team_id",
  // "source_team_name") and carries the reply instruction when asked; the hint (source
  // "company_message", channel "company") comes before the event, and the chairman's notice names
  // the target's conversation and the run the hint started. Refusals, checked in this order:
  // "target_employee_id is required", "target_employee_name is required", "content is required",
  // ErrMissingConversationGateway, the sender conversation's read error, "当前 Agent 不在源会话中",
  // "当前 Agent 尚未绑定员工工号", the employees' read errors, "目标员工已停用，无法发送消息",
  // "目标员工姓名和工号不匹配" (names compared trimmed, ignoring ASCII case), "无权限向员工 <ID>
  // 发送消息" (the company role policy), the target conversation's read error, "目标员工 <ID>
  // 当前没有可投递的会话参与者".
  base::Result<AgentMessageResult> DeliverCompanyMessageToEmployee(
      const base::Context& ctx, std::string_view conversation_id, std::string_view sender_run_id,
      const domain::AgentConfig& sender, std::string_view target_employee_id, std::string_view target_employee_name,
      std::string_view content, const MessageMetadata& metadata, std::string_view urgency,
      std::string_view tool_permission_mode);

  // ---- Messages of the system: reminders and the task board ----
  //
  // The content becomes a "user" message of the conversation to the participant agent_id (trimmed,
  // exact), its text "<system message> " + the trimmed content (unless it starts with the tag), with
  // a turn of source kind and channel "schedule" or "board", no reasoning effort and full tool
  // access. Returns the run started, empty while the agent is busy (the turn waits). Errors:
  // ErrMissingConversationGateway, "target_agent_id is required", "content is required", the
  // conversation's read error, "Agent <ID> is not in the current discussion", the delivery's.

  // A due reminder. With an occurrence key its message ID is "msg-reminder-" + the digest of
  // DeliverBoardNotificationToAgent over that key, so a repeat of the same occurrence (a delivery
  // whose count could not be written) finds the first one's turn and returns an empty run ID.
  base::Result<domain::ID> DeliverScheduledMessageToAgent(const base::Context& ctx, std::string_view conversation_id,
                                                          std::string_view agent_id, std::string_view content,
                                                          std::string_view occurrence_key = {});
  // A board message.
  base::Result<domain::ID> DeliverBoardMessageToAgent(const base::Context& ctx, std::string_view conversation_id,
                                                      std::string_view agent_id, std::string_view content);
  // A board notice that reaches each agent of each conversation at most once per key: its message
  // ID is "msg-board-" + the first 16 bytes, in hex, of SHA-256(conversation ID, NUL, trimmed agent
  // ID, NUL, key), so a repeat finds the first one's turn (whatever its state) and returns an empty
  // run ID. "notification_key is required" for a blank key, before anything else.
  base::Result<domain::ID> DeliverBoardNotificationToAgent(const base::Context& ctx,
                                                           std::string_view conversation_id,
                                                           std::string_view agent_id,
                                                           std::string_view notification_key,
                                                           std::string_view content);

 private:
  base::Result<domain::ID> enqueueMailboxNotification(const base::Context& ctx,
                                                      const domain::Conversation& conversation,
                                                      std::string_view agent_id, std::string_view mailbox_message_id,
                                                      std::string_view urgency, std::string_view inbox_source,
                                                      std::string_view tool_permission_mode,
                                                      const domain::ConversationTurnSource& source);
  base::Result<AgentMessageResult> deliverCompanyMessage(const base::Context& ctx, std::string_view sender_run_id,
                                                         std::string_view content, MessageMetadata metadata,
                                                         const domain::Conversation& sender_conversation,
                                                         const domain::AgentConfig& sender,
                                                         const domain::Conversation& target_conversation,
                                                         const domain::ConversationAgent& target,
                                                         std::string_view urgency,
                                                         std::string_view tool_permission_mode);
  base::Result<domain::ID> deliverInternalMessageToAgent(const base::Context& ctx, std::string_view conversation_id,
                                                         std::string_view agent_id, std::string_view content,
                                                         std::string_view source_kind, std::string_view channel,
                                                         std::string_view message_key);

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
