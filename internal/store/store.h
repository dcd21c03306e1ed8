// The persistence contracts of the system's working state.
//
// `Store` is the one interface through which every service reads and writes conversations,
// messages, turns, runs, events, employees and the work records of the other subsystems. Each
// record family adds its operations to `Store` in a section of its own below (with its
// implementation in its own SQLiteStore file); side interfaces such as `ObservabilityStore` group
// operations that only one neighbour asks for, and the same store value meets all of them.
//
// Conventions shared by every operation (unless its comment says otherwise):
// - The context comes first; an operation returns the context's error before its first statement
//   when the context has already ended.
// - A missing record is ErrNotFound (errors.h); an update or delete that matches no row is too.
//   Other database errors, constraint violations included, come back with SQLite's text.
// - Writes of more than one statement are one transaction, rolled back on every failure.
//
// Thread-safety: every operation may be called from any thread at any time; the implementation
// serialises them over its one database connection.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/audio_recording.h"
#include "internal/domain/chairman_todo.h"
#include "internal/domain/conversation.h"
#include "internal/domain/employee.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/message_notice.h"
#include "internal/domain/permission_record.h"
#include "internal/domain/reminder_task.h"
#include "internal/domain/run.h"
#include "internal/domain/social_message.h"
#include "internal/domain/team_task.h"
#include "internal/domain/settings.h"
#include "internal/domain/turn.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/context_compaction.h"
#include "internal/domain/mailbox.h"
#include "internal/domain/turn_page.h"
#include "internal/events/publisher.h"

namespace velmar::store {

// ---- Records of the observability clean-up ----

// The run, turn and conversation a piece of diagnostics belongs to; any of them may be empty.
// An in-process record with no JSON form.
struct ObservabilityScope {
  domain::ID RunID;
  domain::ID TurnID;
  domain::ID ConversationID;

  // RunID, NUL, TurnID, NUL, ConversationID: unique per scope, since IDs hold no NUL.
  std::string Key() const;
  bool operator==(const ObservabilityScope&) const = default;
};

// One queued request to purge the diagnostics of a removed scope: ID is the outbox row's ID.
struct ObservabilityCleanup {
  domain::ID ID;
  ObservabilityScope Scope;
  bool operator==(const ObservabilityCleanup&) const = default;
};

// ---- The persistence interface ----

// The store is also the event log of the event bus (events::ReplayStore: AppendEvent and
// ListRunEvents).
class Store : public events::ReplayStore {
 public:
  ~Store() override = default;

  // Closes the database and returns its error. Closing an already closed store, or one that never
  // opened a database, succeeds and does nothing. Operations after it fail.
  virtual base::Status Close() = 0;

  // ---- Settings (settings.cpp) ----
  //
  // The store holds the one settings record of the program, read from the settings file when it
  // opened. Every read hands out a normalised copy (settings_normalize.h: defaults in place of
  // blanks, valid values, every built-in position and team template merged in), keys included:
  // the keys live in the credential store and never in the file, which holds only the
  // apiKeyConfigured flags. Every read, read-modify-write and file write is serialised under one
  // settings lock. A write puts the credential entries and then the file in place (the file
  // atomically, mode 0600) before the record changes, so a failed write leaves the record, the
  // file and the entries as they were. Without a settings file (an empty path) the record lives in
  // memory only.

  // A normalised copy of the record; the only error is the context's.
  virtual base::Result<domain::Settings> GetSettings(const base::Context& ctx) = 0;
  // Normalises settings and makes it the record, writing the file and the keys; replaces the whole
  // record, so a caller changing a part uses UpdateSettings. Returns the write's error.
  virtual base::Status SaveSettings(const base::Context& ctx, const domain::Settings& settings) = 0;
  // Hands change a normalised copy of the record under the settings lock; what it returns is
  // normalised, written and becomes the record, and is returned. An error of change is returned
  // as it is and nothing changes. change must not call the store's settings operations (the lock
  // is held).
  using SettingsChange = std::function<base::Result<domain::Settings>(domain::Settings current)>;
  virtual base::Result<domain::Settings> UpdateSettings(const base::Context& ctx, const SettingsChange& change) = 0;

  // ---- Employees (employees.cpp) ----
  //
  // The store sets no IDs and no times. Rows are ordered by creation time text, then ID.

  // A duplicate ID fails with the database's uniqueness error.
  virtual base::Status CreateEmployee(const base::Context& ctx, const domain::Employee& employee) = 0;
  virtual base::Result<domain::Employee> GetEmployee(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Result<std::vector<domain::Employee>> ListEmployees(const base::Context& ctx) = 0;
  // Rewrites every column of the row with the employee's ID; ErrNotFound when there is none.
  virtual base::Status UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) = 0;
  virtual base::Status DeleteEmployee(const base::Context& ctx, std::string_view id) = 0;

  // ---- Conversations, messages and the conversation stream (conversations.cpp) ----
  //
  // Every conversation written or read is normalised: a participant that is the executive
  // assistant (role or type "executive_assistant", or title "董事长助理") keeps its trimmed
  // appearance when that is one of the assistant's appearances, and gets "assistant-01" otherwise.

  // Inserts the normalised conversation; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateConversation(const base::Context& ctx,
                                          const domain::Conversation& conversation) = 0;
  // ErrNotFound when there is no such conversation.
  virtual base::Result<domain::Conversation> GetConversation(const base::Context& ctx,
                                                             std::string_view id) = 0;
  // Every conversation, most recently updated first (by the stored update time text), then by ID.
  virtual base::Result<std::vector<domain::Conversation>> ListConversations(const base::Context& ctx) = 0;
  // Overwrites the row of conversation.ID with the normalised record; ErrNotFound when there is none.
  virtual base::Status UpdateConversation(const base::Context& ctx,
                                          const domain::Conversation& conversation) = 0;
  // The one way to change a roster without losing a concurrent change: in one transaction, reads the
  // stored record (as stored, not normalised), passes it to change, normalises and writes back what
  // change returns under the given ID. An error of change is returned unchanged and nothing is
  // written; ErrNotFound when there is no such conversation. The store does not touch UpdatedAt.
  // change runs while the store's connection is held: it must not call the store.
  using ConversationChange = std::function<base::Result<domain::Conversation>(domain::Conversation)>;
  virtual base::Status UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                                      const ConversationChange& change) = 0;
  // Removes the conversation and every row that belongs to it (messages, stream entries, turns,
  // context compactions, inbox and mailbox entries with their receipts, events, runs, notices, team
  // tasks with their agent plans) and queues one diagnostics clean-up naming it, all in one
  // transaction. Employees, permission records, reminders, todos, recordings and social records are
  // not touched. ErrNotFound, with nothing changed, when there is no such conversation.
  virtual base::Status DeleteConversation(const base::Context& ctx, std::string_view id) = 0;
  // Stores the message and its stream entry (conversation_stream.h) in one transaction. ErrNotFound,
  // with nothing written, when its conversation does not exist; an existing message ID fails with the
  // database's uniqueness error.
  virtual base::Status AddMessage(const base::Context& ctx, const domain::Message& message) = 0;
  // The conversation's messages, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Message>> ListMessages(const base::Context& ctx,
                                                                  std::string_view conversation_id) = 0;
  // The messages of one agent of the conversation, in the same order.
  virtual base::Result<std::vector<domain::Message>> ListAgentMessages(const base::Context& ctx,
                                                                       std::string_view conversation_id,
                                                                       std::string_view agent_id) = 0;

  // ---- Conversation turns (turns.cpp) ----
  //
  // Within one conversation an agent has at most one turn in "running", "waiting_permission" or
  // "cancelling" as long as turns enter "running" only through ClaimNextConversationTurn.

  // Stores the turn, its trigger message and the message's stream entry in one transaction. The two
  // are tied together first: the turn's TriggerMessageID becomes the message's ID, and the message's
  // conversation, agent and turn IDs become the turn's. The conversation is not checked and the
  // given status is stored. An existing turn or message ID fails with the database's uniqueness
  // error and writes nothing.
  virtual base::Status CreateConversationTurnWithMessage(const base::Context& ctx,
                                                         const domain::ConversationTurn& turn,
                                                         const domain::Message& message) = 0;
  // ErrNotFound when there is no such turn.
  virtual base::Result<domain::ConversationTurn> GetConversationTurn(const base::Context& ctx,
                                                                     std::string_view id) = 0;
  // Overwrites the status and record of the row of turn.ID (its conversation, agent and creation
  // time stay those of creation); ErrNotFound when there is none.
  virtual base::Status UpdateConversationTurn(const base::Context& ctx,
                                              const domain::ConversationTurn& turn) = 0;
  // Moves the agent's oldest queued turn of the conversation (smallest stored creation time text,
  // then smallest ID) to "running" with StartedAt = now, and returns it; nullopt, without error,
  // when the agent is busy or has no queued turn. ErrNotFound when the chosen turn stopped being
  // queued before it could be moved.
  virtual base::Result<std::optional<domain::ConversationTurn>> ClaimNextConversationTurn(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const base::Time& now) = 0;

  // ---- Runs and the event log (runs_events.cpp) ----

  // Inserts the run; ErrNotFound, with nothing written, when its conversation does not exist; an
  // existing run ID fails with the database's uniqueness error.
  virtual base::Status CreateRun(const base::Context& ctx, const domain::Run& run) = 0;
  // ErrNotFound when there is no such run.
  virtual base::Result<domain::Run> GetRun(const base::Context& ctx, std::string_view id) = 0;
  // Overwrites the row of run.ID; ErrNotFound when there is none.
  virtual base::Status UpdateRun(const base::Context& ctx, const domain::Run& run) = 0;
  // The conversation's runs, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Run>> ListRunsByConversation(const base::Context& ctx,
                                                                        std::string_view conversation_id) = 0;
  // The runs of every conversation in "queued", "running", "waiting_permission" or "cancelling",
  // oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Run>> ListActiveRuns(const base::Context& ctx) = 0;
  // Keeps the event, whatever its type, and, when its run has a turn, its stream entry, in one
  // transaction. An event without a conversation ID takes its run's. ErrNotFound, with nothing
  // written, when the run does not exist; an existing event ID fails with the database's uniqueness
  // error.
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override = 0;
  // The run's events, oldest first (creation time text, then ID), each with Sequence 0. A run
  // without a turn is seen through this list alone.
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                         std::string_view run_id) override = 0;
  // The conversation's stream after the cursor `after` (a sequence), replayed as events
  // (conversationEventsAfter in conversation_stream.h), each with its entry's sequence.
  virtual base::Result<std::vector<domain::Event>> ListConversationEventsAfter(
      const base::Context& ctx, std::string_view conversation_id, int64_t after) = 0;

  // ---- Turn history pages (turn_pages.cpp) ----

  // One page of the conversation's history (of one agent when options.AgentID is set), newest turns
  // last: the last options.Limit eligible turns (before options.Before when that cursor parses) with
  // their runs and stream entries; the newest page (no cursor, or one that does not parse) also
  // lists every turn that has not finished, in its chronological place. Turns, runs, entries and
  // EventCursor are read as one consistent snapshot, and nothing is written. ErrNotFound when there
  // is no such conversation; a row that does not decode fails the whole page.
  virtual base::Result<domain::ConversationTurnPage> ListConversationTurnPage(
      const base::Context& ctx, std::string_view conversation_id,
      const domain::ConversationTurnPageOptions& options) = 0;

  // ---- Rewriting history (turn_rewrite.cpp) ----

  // Replaces the agent's latest turn, a cancelled human chat turn, by new_turn with new_message as
  // its trigger, in one transaction: the old turn goes with its runs, their events, stream entries
  // and permission records, the turn's messages (its trigger included), and the agent's context
  // compaction; one diagnostics clean-up naming the old turn is queued. The new turn is stored with
  // the given conversation, the old turn's agent and the new message as trigger; the message with
  // the given conversation, that agent and the new turn's ID; every other field as given.
  // Refusals, each leaving the database unchanged: ErrNotFound (no such conversation or turn, the
  // turn belongs to another conversation, or its trigger message is gone), ErrTurnNotCancelled,
  // ErrTurnNotHuman (not source kind "human" with channel "chat", or a trigger that is not a
  // "user" message or is context-only), ErrTurnNotLatest (the agent has a later turn, or one at
  // the same instant with a greater ID). An existing new turn or message ID fails with the
  // database's uniqueness error, and nothing changes either.
  virtual base::Status RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                            std::string_view turn_id, const domain::ConversationTurn& new_turn,
                                            const domain::Message& new_message) = 0;
  // Cuts the agent's messages at message_id: that message and every later one of the agent
  // (stored creation time text, then ID) are replaced by replacement, stored with the given
  // conversation and agent. Only messages change: stream entries, events and runs stay, and the
  // replacement gets no stream entry. ErrNotFound, with nothing changed, when the conversation does
  // not exist or the message is not the agent's in that conversation.
  virtual base::Status ReplaceAgentMessagesFrom(const base::Context& ctx, std::string_view conversation_id,
                                                std::string_view agent_id, std::string_view message_id,
                                                const domain::Message& replacement) = 0;

  // ---- Agent inbox (agent_inbox.cpp) ----
  //
  // An entry is unclaimed at a moment T when it has no claim, or its claim was taken at least
  // domain::kAgentInboxClaimLapse before T (or carries no claim time). Due means available at or
  // before now. Callers pass now in UTC.

  // Stores the entry, defaulted first: an empty ID becomes NewID("inbox"), a zero creation time the
  // current time in UTC, a zero available time the creation time. ErrNotFound, with nothing stored,
  // when the conversation does not exist; ErrAlreadyExists when an entry has that ID.
  virtual base::Status EnqueueAgentInboxMessage(const base::Context& ctx,
                                                const domain::AgentInboxMessage& message) = 0;
  // Whether an unclaimed entry of that inbox and mode is due at now. ErrNotFound when the
  // conversation does not exist.
  virtual base::Result<bool> HasAgentInboxMessages(const base::Context& ctx, std::string_view conversation_id,
                                                   std::string_view agent_id, std::string_view mode,
                                                   const base::Time& now) = 0;
  // Claims, in one transaction, every unclaimed entry of that inbox and mode that is due at now,
  // oldest first (creation time text, then ID), under one new "inbox-claim" ID with claim time now.
  // With nothing to claim the batch has no claim ID and no entries. Two claims never take the same
  // entry: the second finds it claimed. ErrNotFound when the conversation does not exist; a row
  // that changed between reading and claiming fails the claim with "inbox 消息领取冲突", and a failed
  // claim takes nothing.
  virtual base::Result<domain::AgentInboxBatch> ClaimAgentInboxMessages(const base::Context& ctx,
                                                                        std::string_view conversation_id,
                                                                        std::string_view agent_id,
                                                                        std::string_view mode,
                                                                        const base::Time& now) = 0;
  // Deletes the entries the claim holds. Only the claim's own rows are read, so an entry of another
  // claim or inbox that does not decode never stands in the way. No lapse applies: a lapsed claim
  // that nobody took again still settles its entries. A claim ID (the empty one included) that no
  // entry carries changes nothing and is no error.
  virtual base::Status AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) = 0;
  // Clears the claim on the entries it holds, which are then due again at once; otherwise as
  // AckAgentInboxClaim.
  virtual base::Status ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) = 0;

  // ---- Context compactions (context_compactions.cpp) ----

  // The compaction of that conversation and agent; ErrNotFound when there is none (the conversation
  // itself is not looked up).
  virtual base::Result<domain::AgentContextCompaction> GetAgentContextCompaction(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id) = 0;
  // Inserts the compaction, or replaces the one of the same conversation and agent. ErrNotFound,
  // with nothing written, when its conversation does not exist.
  virtual base::Status UpsertAgentContextCompaction(const base::Context& ctx,
                                                    const domain::AgentContextCompaction& compaction) = 0;

  // ---- Mailbox messages and read receipts (mailbox.cpp) ----
  //
  // A message is stored once with one receipt per recipient agent: "unread", "claimed" by a read
  // claim, or "read" (final). Callers pass now in UTC.

  // Stores the message, defaulted (NewID("mail") for an empty ID, the ID as source message ID when
  // none is given, the current time for a zero creation time, then UTC), with one "unread" receipt
  // per distinct trimmed, non-empty recipient, all in one transaction. ErrNotFound, with nothing
  // written, when the conversation ID, the content or the recipients are empty or the conversation
  // does not exist; ErrAlreadyExists when the message ID is taken.
  virtual base::Status CreateMailboxMessage(const base::Context& ctx, const domain::MailboxMessage& message,
                                            std::span<const std::string> recipient_agent_ids) = 0;
  // One read of the agent's mailbox in one transaction. First the agent's claims in that
  // conversation older than domain::kMailboxClaimLapse go back to "unread". With message IDs: each
  // of the agent's messages among them, in the order given (repeats once), whatever its receipt's
  // state, claiming those still unread; IDs that are not the agent's in that conversation are left
  // out without error. Without IDs: every unread message, oldest first (then by ID), all claimed.
  // The claim ID is set only when a receipt was claimed. ErrNotFound when the conversation does not
  // exist; a message that does not decode fails the read and undoes the whole transaction.
  virtual base::Result<domain::MailboxReadBatch> ClaimMailboxMessages(const base::Context& ctx,
                                                                      std::string_view conversation_id,
                                                                      std::string_view agent_id,
                                                                      std::span<const std::string> message_ids,
                                                                      const base::Time& now) = 0;
  // Marks the receipts the claim still holds "read" at now. An empty claim ID, or one that holds no
  // receipt, changes nothing and is no error.
  virtual base::Status FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                                const base::Time& now) = 0;
  // Returns the receipts the claim still holds to "unread"; otherwise as FinalizeMailboxReadClaim.
  virtual base::Status ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) = 0;

  // ---- Permission records (permission_records.cpp) ----
  //
  // The history of every permission request, pending or answered, keyed by the request's ID. The
  // store decides nothing about approvals.

  // Inserts the record under its request's ID; an existing ID fails with the database's uniqueness
  // error.
  virtual base::Status CreatePermissionRecord(const base::Context& ctx, const domain::PermissionRecord& record) = 0;
  // ErrNotFound when there is no such record.
  virtual base::Result<domain::PermissionRecord> GetPermissionRecord(const base::Context& ctx,
                                                                     std::string_view id) = 0;
  // By state (domain::PermissionRecordState):
  // - "pending": the pending records, oldest request first (creation time text, then ID);
  // - "handled": every other record, latest resolution first, then by ID, the records without a
  //   resolution time last;
  // - any other value, the empty text included: every record, oldest request first.
  virtual base::Result<std::vector<domain::PermissionRecord>> ListPermissionRecords(const base::Context& ctx,
                                                                                    std::string_view state) = 0;
  // Overwrites the record, status and resolution time of the row of record.Request.ID; its run,
  // conversation, agent and creation time stay those of creation. ErrNotFound when there is none.
  virtual base::Status UpdatePermissionRecord(const base::Context& ctx, const domain::PermissionRecord& record) = 0;

  // ---- Message notices (message_notices.cpp) ----
  //
  // Notices are filtered by domain::messageNoticeMatches on the decoded records; every listing and
  // marking reads the whole table.

  // Inserts the notice as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) = 0;
  // The matching notices, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::MessageNotice>> ListMessageNotices(
      const base::Context& ctx, const domain::MessageNoticeFilter& filter) = 0;
  // Marks every matching notice that is not read yet as "read" at read_at and returns how many it
  // changed; notices already read keep their read time and are not counted. The choice and the
  // writes are one transaction: all the notices become read or, with an error and count 0, none.
  virtual base::Result<int64_t> MarkMessageNoticesRead(const base::Context& ctx,
                                                       const domain::MessageNoticeFilter& filter,
                                                       const base::Time& read_at) = 0;

  // ---- Chairman todos (chairman_todos.cpp) and reminder tasks (reminder_tasks.cpp) ----
  //
  // Each operation is one statement; the last write wins (no revisions). Updates never change the
  // creation time. Deleting a conversation leaves both lists alone.

  // Inserts the todo as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) = 0;
  // ErrNotFound when there is no such todo.
  virtual base::Result<domain::ChairmanTodo> GetChairmanTodo(const base::Context& ctx, std::string_view id) = 0;
  // The todos the filter selects, oldest first (creation time text, then ID); priority plays no
  // part in the order.
  virtual base::Result<std::vector<domain::ChairmanTodo>> ListChairmanTodos(
      const base::Context& ctx, const domain::ChairmanTodoFilter& filter) = 0;
  // Overwrites the todo of todo.ID; ErrNotFound when there is none.
  virtual base::Status UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) = 0;

  // Inserts the reminder as given; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) = 0;
  // ErrNotFound when there is no such reminder.
  virtual base::Result<domain::ReminderTask> GetReminderTask(const base::Context& ctx, std::string_view id) = 0;
  // The reminders the filter selects, soonest next time first (then by ID).
  virtual base::Result<std::vector<domain::ReminderTask>> ListReminderTasks(
      const base::Context& ctx, const domain::ReminderTaskFilter& filter) = 0;
  // The "active" reminders whose next time is at or before now (compared as time-column texts),
  // soonest first, then by ID. An active reminder without a next time is due at every call.
  virtual base::Result<std::vector<domain::ReminderTask>> ListDueReminderTasks(const base::Context& ctx,
                                                                               const base::Time& now) = 0;
  // Overwrites the reminder of task.ID; ErrNotFound when there is none.
  virtual base::Status UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) = 0;

  // ---- Team tasks and agent plans (team_tasks.cpp) ----
  //
  // Revisions: the store never raises one. A caller writes the record with its revision already
  // raised and passes the revision it read; the row is overwritten only while its stored revision
  // equals that one, else ErrConflict (ErrNotFound when the row is gone) and nothing is stored.

  // Inserts the task as given (nothing defaulted); an existing ID fails with the database's
  // uniqueness error.
  virtual base::Status CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) = 0;
  // ErrNotFound when there is no such task.
  virtual base::Result<domain::TeamTask> GetTeamTask(const base::Context& ctx, std::string_view id) = 0;
  // The tasks the filter selects (archived and cancelled ones only with IncludeArchived): "blocked"
  // first, then by priority ("urgent", "high", "normal", then every other value together), then the
  // latest change first, then by ID.
  virtual base::Result<std::vector<domain::TeamTask>> ListTeamTasks(const base::Context& ctx,
                                                                    const domain::TeamTaskFilter& filter) = 0;
  // Revision-checked overwrite of one task.
  virtual base::Status UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                      int64_t expected_revision) = 0;
  // Revision-checked overwrite of several tasks in one transaction: the first stale or missing task
  // fails the batch and none of the list is stored. An empty list succeeds.
  virtual base::Status UpdateTeamTasks(const base::Context& ctx, std::span<const domain::TeamTaskUpdate> updates) = 0;
  // Deletes the conversation's tasks and their plans in one transaction; a conversation without
  // tasks succeeds.
  virtual base::Status DeleteTeamTasksByConversation(const base::Context& ctx, std::string_view conversation_id) = 0;
  // ErrNotFound when the employee has no plan for the task.
  virtual base::Result<domain::TeamTaskAgentPlan> GetTeamTaskAgentPlan(const base::Context& ctx,
                                                                       std::string_view task_id,
                                                                       std::string_view employee_id) = 0;
  // The task's plans by employee ID (text order).
  virtual base::Result<std::vector<domain::TeamTaskAgentPlan>> ListTeamTaskAgentPlans(const base::Context& ctx,
                                                                                      std::string_view task_id) = 0;
  // Expected revision 0 inserts a new plan (ErrConflict when the employee already has one for the
  // task); any other value is a revision-checked overwrite.
  virtual base::Status SaveTeamTaskAgentPlan(const base::Context& ctx, const domain::TeamTaskAgentPlan& plan,
                                             int64_t expected_revision) = 0;

  // ---- Audio recordings (audio_recordings.cpp) ----
  //
  // Recordings and segments are never deleted.

  // Inserts the recording; its start time column is written here only. An existing ID fails with
  // the database's uniqueness error.
  virtual base::Status CreateAudioRecording(const base::Context& ctx, const domain::AudioRecording& recording) = 0;
  // ErrNotFound when there is no such recording.
  virtual base::Result<domain::AudioRecording> GetAudioRecording(const base::Context& ctx,
                                                                 std::string_view id) = 0;
  // The recordings of the filter's status (every status when empty), latest start first (the start
  // time written at creation), then by ID descending.
  virtual base::Result<std::vector<domain::AudioRecording>> ListAudioRecordings(
      const base::Context& ctx, const domain::AudioRecordingFilter& filter) = 0;
  // Overwrites the record, status and update time of recording.ID; ErrNotFound when there is none.
  virtual base::Status UpdateAudioRecording(const base::Context& ctx, const domain::AudioRecording& recording) = 0;
  // Inserts the segment; ErrNotFound, with nothing written, when its recording does not exist; an
  // existing segment ID fails with the database's uniqueness error.
  virtual base::Status AddAudioRecordingSegment(const base::Context& ctx,
                                                const domain::AudioRecordingSegment& segment) = 0;
  // The recording's segments by index, then by ID.
  virtual base::Result<std::vector<domain::AudioRecordingSegment>> ListAudioRecordingSegments(
      const base::Context& ctx, std::string_view recording_id) = 0;

 protected:
  Store() = default;
  Store(const Store&) = default;
  Store& operator=(const Store&) = default;
};

// ---- Side interface of the diagnostics clean-up ----
//
// The deletions of the store (a conversation, a rewritten cancelled turn) queue what they removed in
// an outbox inside their own transactions, so a request exists exactly when its deletion committed.
// One drain task lists the outbox, purges each scope's diagnostics and acknowledges it; a row stays
// until acknowledged.
class ObservabilityStore {
 public:
  virtual ~ObservabilityStore() = default;

  // For each scope, under its Key, whether every non-empty ID it names still exists (a scope with
  // three empty IDs exists). Runs at most one query per 400 distinct IDs per table. A lookup error
  // is returned and no map.
  virtual base::Result<std::unordered_map<std::string, bool>> CheckObservabilityScopes(
      const base::Context& ctx, std::span<const ObservabilityScope> scopes) = 0;

  // Up to limit queued requests, oldest first (then by ID). A limit outside 1..200 means 100.
  virtual base::Result<std::vector<ObservabilityCleanup>> ListObservabilityCleanup(const base::Context& ctx,
                                                                                   int limit) = 0;

  // Removes one queued request. Removing one that is not there succeeds.
  virtual base::Status AckObservabilityCleanup(const base::Context& ctx, std::string_view id) = 0;

 protected:
  ObservabilityStore() = default;
  ObservabilityStore(const ObservabilityStore&) = default;
  ObservabilityStore& operator=(const ObservabilityStore&) = default;
};

// ---- Side interfaces of the online social records ----
//
// Friend and group messages keep plain columns, not JSON; their time columns hold the full time
// text even for the zero time. A message's attachments live in the attachment store and come with
// it in the lists. Each write is one statement or one transaction; the last write of a message wins.

class FriendMessageStore {
 public:
  virtual ~FriendMessageStore() = default;

  // Inserts the message (its attachments are not written here), or, when its ID exists, replaces
  // everything but the creation time.
  virtual base::Status UpsertFriendMessage(const base::Context& ctx, const domain::FriendMessage& message) = 0;
  // Sets the status of the message with that ID, whichever account owns it, and its update time to
  // now; ErrNotFound when there is none.
  virtual base::Status UpdateFriendMessageStatus(const base::Context& ctx, std::string_view id,
                                                 std::string_view status) = 0;
  // The account's history with one friend, oldest first (creation time text, then ID), each message
  // with its attachments (an empty list when there are none).
  virtual base::Result<std::vector<domain::FriendMessage>> ListFriendMessages(const base::Context& ctx,
                                                                              std::string_view account_user_id,
                                                                              std::string_view friend_user_id) = 0;

 protected:
  FriendMessageStore() = default;
  FriendMessageStore(const FriendMessageStore&) = default;
  FriendMessageStore& operator=(const FriendMessageStore&) = default;
};

class SocialGroupMessageStore {
 public:
  virtual ~SocialGroupMessageStore() = default;

  // Inserts the message, or, when its ID exists, replaces everything but the creation time, keeping
  // the stored target agent when the new one is empty.
  virtual base::Status UpsertSocialGroupMessage(const base::Context& ctx,
                                                const domain::SocialGroupMessage& message) = 0;
  // As for friend messages.
  virtual base::Status UpdateSocialGroupMessageStatus(const base::Context& ctx, std::string_view id,
                                                      std::string_view status) = 0;
  // The account's history of one group, oldest first, with attachments.
  virtual base::Result<std::vector<domain::SocialGroupMessage>> ListSocialGroupMessages(
      const base::Context& ctx, std::string_view account_user_id, std::string_view group_id) = 0;
  // The message only when it is addressed to that agent, without its attachments; ErrNoRows (not
  // ErrNotFound) when it is not, or does not exist.
  virtual base::Result<domain::SocialGroupMessage> GetSocialGroupMessageForAgent(const base::Context& ctx,
                                                                                 std::string_view id,
                                                                                 std::string_view agent_id) = 0;

 protected:
  SocialGroupMessageStore() = default;
  SocialGroupMessageStore(const SocialGroupMessageStore&) = default;
  SocialGroupMessageStore& operator=(const SocialGroupMessageStore&) = default;
};

// One record per attachment and signed-in account. Every read but the pending list fills the
// content URL ("/api/social/attachments/" + the escaped ID + "/content").
class SocialAttachmentStore {
 public:
  virtual ~SocialAttachmentStore() = default;

  // Inserts or updates each record in one transaction. An update keeps the creation time, keeps a
  // stored message ID or local path when the new one is empty, and never moves a record out of
  // "available". An empty list succeeds.
  virtual base::Status UpsertSocialAttachments(const base::Context& ctx,
                                               std::span<const domain::SocialAttachment> attachments) = 0;
  // Binds uploaded files to one message in one transaction, all or none, checking in this order:
  // more than 6 IDs (ErrTooManySocialAttachments, nothing read); then per ID in order a repeat
  // (ErrDuplicateSocialAttachment), a missing or unreadable record (ErrSocialAttachmentUnavailable),
  // another target, kind or message (ErrSocialAttachmentNotUsable), a running total above
  // 104,857,600 bytes (ErrSocialAttachmentsTooLarge). Returns the records in the order of the IDs
  // with the new message ID; no IDs gives an empty list and touches nothing.
  virtual base::Result<std::vector<domain::SocialAttachment>> BindSocialAttachments(
      const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
      std::string_view target_id, std::string_view message_id, std::span<const std::string> attachment_ids) = 0;
  // ErrSocialAttachmentNotFound ("附件不存在") when the account has no such attachment.
  virtual base::Result<domain::SocialAttachment> GetSocialAttachment(const base::Context& ctx,
                                                                     std::string_view account_user_id,
                                                                     std::string_view id) = 0;
  // Sets the status and the update time (now); ErrNotFound when there is no such record.
  virtual base::Status UpdateSocialAttachmentStatus(const base::Context& ctx, std::string_view account_user_id,
                                                    std::string_view id, std::string_view status) = 0;
  // Of every account, the images not "available" whose cloud copy expires after now, oldest first
  // (creation time text, then ID); content URLs are not filled.
  virtual base::Result<std::vector<domain::SocialAttachment>> ListPendingSocialAttachments(
      const base::Context& ctx, const base::Time& now) = 0;

 protected:
  SocialAttachmentStore() = default;
  SocialAttachmentStore(const SocialAttachmentStore&) = default;
  SocialAttachmentStore& operator=(const SocialAttachmentStore&) = default;
};

// ---- Side interface of the self-review log ----
//
// A conversation's self-reviews are kept in "self-review-" + conversation ID + ".md" in the folder
// of the settings file (the working folder when the store has none).
class SelfReviewStore {
 public:
  virtual ~SelfReviewStore() = default;

  // Appends one section ("## Self Review " + the local time at second precision + two line feeds +
  // the trimmed text + two line feeds) and returns the file's path; a file that is missing or empty
  // first gets the heading "# Self Review" and an empty line. Appends to one file are serialised
  // (also across processes), so two first reviews give one heading and both sections. A blank text
  // writes nothing and returns an empty path. Errors: the conversation's (ErrNotFound included), a
  // conversation ID that cannot name a file in that folder (one holding "/", "\" or NUL), and the
  // operating system's, naming the path.
  virtual base::Result<std::string> AppendSelfReview(const base::Context& ctx, std::string_view conversation_id,
                                                     std::string_view text) = 0;

 protected:
  SelfReviewStore() = default;
  SelfReviewStore(const SelfReviewStore&) = default;
  SelfReviewStore& operator=(const SelfReviewStore&) = default;
};

}  // namespace velmar::store
