// SQLiteStore: the state store over the SQLite file "state.db".
//
// Start-up opens exactly one SQLiteStore with NewSQLiteStoreWithConfig, hands it to every service
// as the narrowest view the service uses (store.h: Store, its record-family views and the side
// views) and closes it last at shutdown. The store owns its one database connection; it implements
// each record family's operations in a file of its own (observability_scopes.cpp, ...).
//
// Concurrency: one writer connection and a few read-only connections on the same file (WAL
// mode lets them read the last committed state while the writer writes), and one that checkpoints
// the log on a thread of its own (log_checkpointer.h). Every write, and every read that must see
// a transaction's own writes, runs over the writer, one at a time, in the order they arrive
// (writer_queue.h: a caller may run the jobs queued behind its own before it returns, and
// transaction bodies queued together share one commit, each undone alone when it fails); a
// transaction occupies the writer from BEGIN to COMMIT or ROLLBACK, so statements of other
// threads on the writer wait until it ends. Plain reads (the Get and List operations) run on a
// free read connection instead, beside the writer and each other; each of their statements sees
// every transaction committed before it starts, and none that has not committed. Code running
// inside a transaction (the body given to WithTransaction, or a change function an operation
// calls there) must never call back into the store: it would wait on itself. A caller waiting for
// the writer, or for a read connection, stops waiting when its context ends, and the
// operation then fails with the context's error ("context canceled", "context deadline
// exceeded") having run nothing. A store on an in-memory database has no read connections: its
// reads run over the writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/platform/credential_store.h"
#include "internal/store/log_checkpointer.h"
#include "internal/store/observability_store.h"
#include "internal/store/reader_pool.h"
#include "internal/store/self_review_store.h"
#include "internal/store/social_attachment_store.h"
#include "internal/store/social_message_store.h"
#include "internal/store/sqlite_db.h"
#include "internal/store/store.h"
#include "internal/store/writer_queue.h"

namespace velmar::store {

class SQLiteStore;

// Opens the state store:
// - a path that is empty or only blanks means "state.db" in the working folder; any other path is
//   used as given, surrounding blanks included;
// - the parent folder and its missing ancestors are created with mode 0700, and a missing database
//   file with mode 0600, so that no other local user can read the history (state_files.h; existing
//   ones keep their modes, with a warning when others may read them);
// - the database file is opened and the schema statements run in order
//   (schema.h); the settings file at config_path is loaded (an empty config_path means none) and
//   stored employees are migrated (user_version 3 afterwards).
// Any failure is returned and leaves no store behind (the database is closed).
// The settings' keys live in the default credential store (platform/default_credential_store.h:
// the Secret Service, else the file "credentials.json" beside config_path).
base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(const std::string& path,
                                                                    const std::string& config_path);
// The same with the credential store that keeps the settings' keys given (tests give an in-memory
// one; start-up may share one store with the other keepers of secrets). A null store keeps no
// keys: a settings write that holds one fails. clock is where the store reads "now" (the times it
// stamps and defaults); it must outlive the store.
base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(
    const std::string& path, const std::string& config_path,
    std::shared_ptr<platform::CredentialStore> credentials, const base::Clock& clock = base::SystemClock());

class SQLiteStore final : public Store,
                          public ObservabilityStore,
                          public FriendMessageStore,
                          public SocialGroupMessageStore,
                          public SocialAttachmentStore,
                          public SelfReviewStore {
 public:
  // A store without a database: Close succeeds and every other operation fails with
  // "sql: database is closed". NewSQLiteStoreWithConfig is how a usable store is made.
  SQLiteStore() = default;
  ~SQLiteStore() override;  // closes, ignoring the error
  SQLiteStore(const SQLiteStore&) = delete;
  SQLiteStore& operator=(const SQLiteStore&) = delete;

  // ---- Store ----
  base::Status Close() override;

  // ---- Conversations, messages and the conversation stream (conversations.cpp) ----
  base::Status CreateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override;
  base::Result<domain::Conversation> GetConversation(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::Conversation>> ListConversations(const base::Context& ctx) override;
  base::Status UpdateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override;
  base::Status UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                              const ConversationChange& change) override;
  base::Status DeleteConversation(const base::Context& ctx, std::string_view id) override;
  base::Status AddMessage(const base::Context& ctx, const domain::Message& message) override;
  base::Result<std::vector<domain::Message>> ListMessages(const base::Context& ctx,
                                                          std::string_view conversation_id) override;
  base::Result<domain::Message> GetConversationMessage(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view message_id) override;
  base::Result<std::vector<domain::Message>> ListAgentMessages(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view agent_id) override;
  base::Result<std::optional<std::vector<domain::Message>>> ListAgentMessagesAfter(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::string_view message_id) override;
  base::Result<AgentMessagesRead> ReadAgentMessagesSince(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const std::optional<AgentMessagesMark>& since) override;
  base::Result<std::vector<domain::Message>> ListRunMessages(const base::Context& ctx,
                                                             std::string_view conversation_id,
                                                             std::string_view run_id) override;

  // ---- Conversation turns (turns.cpp) ----
  base::Status CreateConversationTurnWithMessage(const base::Context& ctx,
                                                 const domain::ConversationTurn& turn,
                                                 const domain::Message& message) override;
  base::Result<domain::ConversationTurn> GetConversationTurn(const base::Context& ctx,
                                                             std::string_view id) override;
  base::Status UpdateConversationTurn(const base::Context& ctx,
                                      const domain::ConversationTurn& turn) override;
  base::Result<std::optional<domain::ConversationTurn>> ClaimNextConversationTurn(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const base::Time& now) override;

  // ---- Runs and the event log (runs_events.cpp) ----
  base::Status CreateRun(const base::Context& ctx, const domain::Run& run) override;
  base::Result<domain::Run> GetRun(const base::Context& ctx, std::string_view id) override;
  base::Status UpdateRun(const base::Context& ctx, const domain::Run& run) override;
  base::Status UpdateRunWithTurn(const base::Context& ctx, const domain::Run& run) override;
  base::Result<std::vector<domain::Run>> ListRunsByConversation(const base::Context& ctx,
                                                                std::string_view conversation_id) override;
  base::Result<std::optional<domain::Run>> FindTurnRun(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view turn_id) override;
  base::Result<std::vector<domain::Run>> ListActiveRuns(const base::Context& ctx) override;
  base::Result<std::vector<domain::ID>> ListConversationsToRecover(const base::Context& ctx,
                                                                   RecoveryWork work) override;
  // Counts the rows written to `conversation_items` through the writer, whatever wrote them (a
  // store operation or raw SQL through WithConnection), and the closing. The count rises only once
  // the statement's transaction has ended, so a reader who sees it rise and then reads finds the
  // rows. Rows another program writes into the same file are not seen.
  std::optional<uint64_t> ConversationStreamVersion() override;
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override;
  // The events in one transaction: every one kept, as AppendEvent keeps it, or none (the first
  // failure is returned).
  base::Status AppendEvents(const base::Context& ctx, const std::vector<domain::Event>& events) override;
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                         std::string_view run_id) override;
  base::Result<std::vector<domain::Event>> ListConversationEventsAfter(const base::Context& ctx,
                                                                       std::string_view conversation_id,
                                                                       int64_t after) override;

  // ---- Settings (settings.cpp) ----
  base::Result<domain::Settings> GetSettings(const base::Context& ctx) override;
  base::Status SaveSettings(const base::Context& ctx, const domain::Settings& settings) override;
  base::Result<domain::Settings> UpdateSettings(const base::Context& ctx, const SettingsChange& change) override;

  // ---- Employees (employees.cpp) ----
  base::Status CreateEmployee(const base::Context& ctx, const domain::Employee& employee) override;
  base::Result<domain::Employee> GetEmployee(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::Employee>> ListEmployees(const base::Context& ctx) override;
  base::Result<std::optional<domain::Employee>> FindActiveEmployeeByParticipant(
      const base::Context& ctx, std::string_view participant_id) override;
  base::Status UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) override;
  base::Status DeleteEmployee(const base::Context& ctx, std::string_view id) override;

  // ---- Turn history pages (turn_pages.cpp) ----
  base::Result<domain::ConversationTurnPage> ListConversationTurnPage(
      const base::Context& ctx, std::string_view conversation_id,
      const domain::ConversationTurnPageOptions& options) override;

  // ---- Rewriting history (turn_rewrite.cpp) ----
  base::Status RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                    std::string_view turn_id, const domain::ConversationTurn& new_turn,
                                    const domain::Message& new_message) override;
  base::Status ReplaceAgentMessagesFrom(const base::Context& ctx, std::string_view conversation_id,
                                        std::string_view agent_id, std::string_view message_id,
                                        const domain::Message& replacement) override;

  // ---- Agent inbox (agent_inbox.cpp) ----
  base::Status EnqueueAgentInboxMessage(const base::Context& ctx, const domain::AgentInboxMessage& message) override;
  base::Result<bool> HasAgentInboxMessages(const base::Context& ctx, std::string_view conversation_id,
                                           std::string_view agent_id, std::string_view mode,
                                           const base::Time& now) override;
  base::Result<domain::AgentInboxBatch> ClaimAgentInboxMessages(const base::Context& ctx,
                                                                std::string_view conversation_id,
                                                                std::string_view agent_id, std::string_view mode,
                                                                const base::Time& now) override;
  base::Status AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) override;
  base::Status ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) override;

  // ---- Context compactions (context_compactions.cpp) ----
  base::Result<domain::AgentContextCompaction> GetAgentContextCompaction(const base::Context& ctx,
                                                                         std::string_view conversation_id,
                                                                         std::string_view agent_id) override;
  base::Status UpsertAgentContextCompaction(const base::Context& ctx,
                                            const domain::AgentContextCompaction& compaction) override;

  // ---- Mailbox messages and read receipts (mailbox.cpp) ----
  base::Status CreateMailboxMessage(const base::Context& ctx, const domain::MailboxMessage& message,
                                    std::span<const std::string> recipient_agent_ids) override;
  base::Result<domain::MailboxReadBatch> ClaimMailboxMessages(const base::Context& ctx,
                                                              std::string_view conversation_id,
                                                              std::string_view agent_id,
                                                              std::span<const std::string> message_ids,
                                                              const base::Time& now) override;
  base::Status FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                        const base::Time& now) override;
  base::Status ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) override;

  // ---- Permission records (permission_records.cpp) ----
  base::Status CreatePermissionRecord(const base::Context& ctx, const domain::PermissionRecord& record) override;
  base::Result<domain::PermissionRecord> GetPermissionRecord(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::PermissionRecord>> ListPermissionRecords(const base::Context& ctx,
                                                                            std::string_view state) override;
  base::Status UpdatePermissionRecord(const base::Context& ctx, const domain::PermissionRecord& record) override;

  // ---- Message notices (message_notices.cpp) ----
  base::Status CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) override;
  base::Result<std::vector<domain::MessageNotice>> ListMessageNotices(
      const base::Context& ctx, const domain::MessageNoticeFilter& filter) override;
  base::Result<int64_t> MarkMessageNoticesRead(const base::Context& ctx, const domain::MessageNoticeFilter& filter,
                                               const base::Time& read_at) override;

  // ---- Chairman todos (chairman_todos.cpp) ----
  base::Status CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) override;
  base::Result<domain::ChairmanTodo> GetChairmanTodo(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::ChairmanTodo>> ListChairmanTodos(const base::Context& ctx,
                                                                    const domain::ChairmanTodoFilter& filter) override;
  base::Status UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) override;

  // ---- Reminder tasks (reminder_tasks.cpp) ----
  base::Status CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override;
  base::Result<domain::ReminderTask> GetReminderTask(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::ReminderTask>> ListReminderTasks(const base::Context& ctx,
                                                                    const domain::ReminderTaskFilter& filter) override;
  base::Status VisitReminderTasks(const base::Context& ctx, const domain::ReminderTaskFilter& filter,
                                  const ReminderTaskVisitor& visit) override;
  base::Result<std::vector<domain::ReminderTask>> ListDueReminderTasks(const base::Context& ctx,
                                                                       const base::Time& now) override;
  base::Status UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override;
  base::Status UpdateReminderTaskIfUnchanged(const base::Context& ctx, const domain::ReminderTask& task,
                                             const base::Time& read_updated_at) override;

  // ---- Team tasks and agent plans (team_tasks.cpp) ----
  base::Status CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) override;
  base::Result<domain::TeamTask> GetTeamTask(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::TeamTask>> ListTeamTasks(const base::Context& ctx,
                                                            const domain::TeamTaskFilter& filter) override;
  base::Result<std::vector<TeamTaskWithPlans>> ListTeamTasksWithPlans(const base::Context& ctx,
                                                                      const domain::TeamTaskFilter& filter) override;
  base::Result<std::vector<domain::TeamTask>> ListSelectedTeamTasks(const base::Context& ctx,
                                                                    const domain::TeamTaskFilter& filter,
                                                                    const TeamTaskSelection& selection,
                                                                    size_t limit) override;
  base::Result<std::map<std::string, int64_t, std::less<>>> CountTeamTasksByStatus(
      const base::Context& ctx, const domain::TeamTaskFilter& filter) override;
  base::Result<bool> HasHandedOutTeamTask(const base::Context& ctx, std::string_view conversation_id,
                                          std::string_view assignee_employee_id,
                                          std::string_view except_task_id) override;
  base::Status UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                              int64_t expected_revision) override;
  base::Status UpdateTeamTasks(const base::Context& ctx, std::span<const domain::TeamTaskUpdate> updates) override;
  base::Status DeleteTeamTasksByConversation(const base::Context& ctx, std::string_view conversation_id) override;
  base::Result<domain::TeamTaskAgentPlan> GetTeamTaskAgentPlan(const base::Context& ctx, std::string_view task_id,
                                                               std::string_view employee_id) override;
  base::Result<std::vector<domain::TeamTaskAgentPlan>> ListTeamTaskAgentPlans(const base::Context& ctx,
                                                                              std::string_view task_id) override;
  base::Status SaveTeamTaskAgentPlan(const base::Context& ctx, const domain::TeamTaskAgentPlan& plan,
                                     int64_t expected_revision) override;

  // ---- Audio recordings (audio_recordings.cpp) ----
  base::Status CreateAudioRecording(const base::Context& ctx, const domain::AudioRecording& recording) override;
  base::Result<domain::AudioRecording> GetAudioRecording(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::AudioRecording>> ListAudioRecordings(
      const base::Context& ctx, const domain::AudioRecordingFilter& filter) override;
  base::Status UpdateAudioRecording(const base::Context& ctx, const domain::AudioRecording& recording) override;
  base::Status AddAudioRecordingSegment(const base::Context& ctx,
                                        const domain::AudioRecordingSegment& segment) override;
  base::Result<std::vector<domain::AudioRecordingSegment>> ListAudioRecordingSegments(
      const base::Context& ctx, std::string_view recording_id, int64_t offset, int64_t limit) override;
  base::Result<int64_t> CountAudioRecordingSegments(const base::Context& ctx,
                                                    std::string_view recording_id) override;

  // ---- FriendMessageStore and SocialGroupMessageStore (social_messages.cpp) ----
  base::Status UpsertFriendMessage(const base::Context& ctx, const domain::FriendMessage& message) override;
  base::Status UpdateFriendMessageStatus(const base::Context& ctx, std::string_view id,
                                         std::string_view status) override;
  base::Result<std::vector<domain::FriendMessage>> ListFriendMessages(const base::Context& ctx,
                                                                      std::string_view account_user_id,
                                                                      std::string_view friend_user_id) override;
  base::Status UpsertSocialGroupMessage(const base::Context& ctx, const domain::SocialGroupMessage& message) override;
  base::Status UpdateSocialGroupMessageStatus(const base::Context& ctx, std::string_view id,
                                              std::string_view status) override;
  base::Result<std::vector<domain::SocialGroupMessage>> ListSocialGroupMessages(const base::Context& ctx,
                                                                                std::string_view account_user_id,
                                                                                std::string_view group_id) override;
  base::Result<domain::SocialGroupMessage> GetSocialGroupMessage(const base::Context& ctx,
                                                                 std::string_view account_user_id,
                                                                 std::string_view group_id,
                                                                 std::string_view id) override;
  base::Result<domain::SocialGroupMessage> GetSocialGroupMessageForAgent(const base::Context& ctx,
                                                                         std::string_view id,
                                                                         std::string_view agent_id) override;

  // ---- SocialAttachmentStore (social_attachments.cpp) ----
  base::Status UpsertSocialAttachments(const base::Context& ctx,
                                       std::span<const domain::SocialAttachment> attachments) override;
  base::Result<std::vector<domain::SocialAttachment>> BindSocialAttachments(
      const base::Context& ctx, std::string_view account_user_id, std::string_view message_kind,
      std::string_view target_id, std::string_view message_id,
      std::span<const std::string> attachment_ids) override;
  base::Result<domain::SocialAttachment> GetSocialAttachment(const base::Context& ctx,
                                                             std::string_view account_user_id,
                                                             std::string_view id) override;
  base::Status UpdateSocialAttachmentStatus(const base::Context& ctx, std::string_view account_user_id,
                                            std::string_view id, std::string_view status) override;
  base::Result<std::vector<domain::SocialAttachment>> ListPendingSocialAttachments(const base::Context& ctx,
                                                                                   const base::Time& now) override;

  // ---- SelfReviewStore (self_review.cpp) ----
  base::Result<std::string> AppendSelfReview(const base::Context& ctx, std::string_view conversation_id,
                                             std::string_view text) override;

  // ---- ObservabilityStore (observability_scopes.cpp) ----
  base::Result<std::unordered_map<std::string, bool>> CheckObservabilityScopes(
      const base::Context& ctx, std::span<const ObservabilityScope> scopes) override;
  base::Result<std::vector<ObservabilityCleanup>> ListObservabilityCleanup(const base::Context& ctx,
                                                                           int limit) override;
  base::Status AckObservabilityCleanup(const base::Context& ctx, std::string_view id) override;

  // ---- Direct access for the store's operation files, its tests and its benchmarks ----
  // Services use the interfaces above, never these.

  // Runs fn(Connection&) on the writer, when every write before it has ended: for single-statement
  // writes, and reads that must not run beside a write. fn may run on another caller's thread
  // (writer_queue.h) while this one waits. Returns what fn returns, or the context's error when it
  // ends while fn is still waiting its turn.
  template <class F>
  auto WithConnection(const base::Context& ctx, F&& fn) -> std::invoke_result_t<F&, Connection&> {
    std::optional<std::invoke_result_t<F&, Connection&>> result;
    auto job = [&] {
      StreamWritesPublisher publish(*this);
      result.emplace(fn(conn_));
    };
    VELMAR_TRY(writer_.Run(ctx, job));
    return std::move(*result);
  }

  // Runs fn(Transaction&) inside a write transaction on the writer: BEGIN IMMEDIATE ... COMMIT, or,
  // when the writes of other callers queue up, one transaction shared with theirs, fn's part in a
  // savepoint of its own (writer_queue.h). When fn fails, its writes are rolled back and that error
  // returned, others' writes staying; when the commit fails, or a later part's failure rolls the
  // whole transaction back, that error is returned; otherwise fn's result is, once committed. Its
  // turn is waited for as in WithConnection. fn must not call the store.
  template <class F>
  auto WithTransaction(const base::Context& ctx, F&& fn) -> std::invoke_result_t<F&, Transaction&> {
    using R = std::invoke_result_t<F&, Transaction&>;
    std::optional<R> result;
    auto job = [&]() -> bool {
      auto tx = Transaction::Savepoint(conn_);
      if (!tx) {
        result.emplace(std::unexpected(tx.error()));
        return false;
      }
      result.emplace(fn(*tx));
      if (!*result) return false;  // ~Transaction rolls back
      if (auto released = tx->Commit(); !released) {
        result.emplace(std::unexpected(released.error()));
        return false;
      }
      return true;
    };
    VELMAR_TRY(writer_.RunJoined(ctx, job));
    return std::move(*result);
  }

  // Runs fn(Connection&) on a free read connection, which only fn uses until it returns: for reads
  // of committed state (each statement sees what had committed when it started; several
  // statements are not one snapshot). A statement that would write fails. Waits for a read
  // connection as WithConnection waits for the writer; without read connections, it is
  // WithConnection.
  template <class F>
  auto WithReader(const base::Context& ctx, F&& fn) -> std::invoke_result_t<F&, Connection&> {
    if (!has_readers_) return WithConnection(ctx, std::forward<F>(fn));
    if (auto ended = ctx.Err()) return base::Fail(*ended);
    VELMAR_ASSIGN_OR_RETURN(ReaderPool::Lease reader, readers_.Acquire(ctx));
    return fn(*reader);
  }

  // How many writes wait for the writer (WriterQueue::Queued): for tests that line writes up.
  size_t QueuedWrites() { return writer_.Queued(); }

  // Installs (empty: removes) a hook that sees the SQL text of every statement as it starts, on the
  // thread running it, the writer's and the read connections' alike. Calls are one at a time (the
  // writer's in the order they run), under a lock of the hook's own, so the hook must not call the
  // store. Meant for debug logging and for tests that count queries.
  void SetStatementTrace(TraceHook hook);

  // Installs (empty: removes) a hook that runs when a new settings file is complete on disk, just
  // before it replaces the old one; an error stops the write there, as a crash would. For tests.
  void SetSettingsWriteHook(std::function<base::Status(const std::string& temp_path)> hook);

 private:
  friend base::Result<std::unique_ptr<SQLiteStore>> NewSQLiteStoreWithConfig(
      const std::string& path, const std::string& config_path,
      std::shared_ptr<platform::CredentialStore> credentials, const base::Clock& clock);

  // Runs the schema statements in order; the first failure is returned.
  base::Status CreateSchema();
  // Reads and normalises the settings file at config_path_ into the in-memory settings record,
  // taking the keys from the credential store, and rewrites the file at once when normalising
  // changed the record or the file held a key in clear text (settings.cpp).
  base::Status LoadSettingsFile();
  // Writes next to the settings file: the credential entries first (put back if anything later
  // fails), then the file, atomically with mode 0600. previous is what the file and the entries
  // hold now. Called with settings_mu_ held; does not touch settings_.
  base::Status writeSettingsLocked(const base::Context& ctx, const domain::Settings& previous,
                                   const domain::Settings& next);
  // Gives stored employees their own runtime configuration once per database and sets
  // user_version to 3 (employee_migration.cpp).
  base::Status migrateEmployeeRuntimeConfigs();

  // Raises stream_version_ by the stream rows the writer wrote while it lived: made at the start of
  // a WithConnection job and at the end of a shared transaction, after its COMMIT or ROLLBACK.
  class StreamWritesPublisher {
   public:
    explicit StreamWritesPublisher(SQLiteStore& store) : store_(store) {}
    ~StreamWritesPublisher() {
      if (store_.unpublished_stream_writes_ > 0)
        store_.stream_version_.fetch_add(std::exchange(store_.unpublished_stream_writes_, 0));
    }
    StreamWritesPublisher(const StreamWritesPublisher&) = delete;
    StreamWritesPublisher& operator=(const StreamWritesPublisher&) = delete;

   private:
    SQLiteStore& store_;
  };

  // Opens the read connections on the file at path (none for an in-memory database).
  base::Status openReaders(const std::string& path);

  // How the writer's queue begins, commits and rolls back the transactions that WithTransaction's
  // bodies share on conn_; its end publishes the stream writes made inside it.
  SharedTransaction writerTransaction();

  // Serialises every use of conn_: each statement, and each transaction for its whole length.
  WriterQueue writer_{writerTransaction()};
  Connection conn_;  // the writer; closed until opened
  // The stream rows conn_'s row-write hook saw since the writer's job began (used by one job at a
  // time, as conn_ is).
  uint64_t unpublished_stream_writes_ = 0;
  // ConversationStreamVersion: raised when a writer's job that wrote stream rows ends, and by
  // Close; read without any lock.
  std::atomic<uint64_t> stream_version_ = 0;
  // Raised inside every write that removes or rewrites stored messages (a deleted conversation, a
  // rewritten turn, a cut history), before it commits; read on the writer (ReadAgentMessagesSince),
  // so a read sees it together with the rows of the same state.
  std::atomic<uint64_t> message_revision_ = 0;
  // Tells this store's revisions apart from those of a store opened before it on the same file,
  // whose marks must not be read on from.
  static uint64_t newMessageRevisionOrigin();
  const uint64_t message_revision_origin_ = newMessageRevisionOrigin();
  // The read connections, fixed once the store is open (empty for an in-memory database); each
  // guarded by its own lock.
  // The read connections (none for an in-memory database); after Close, reads fail as the writer's
  // closed connection does.
  ReaderPool readers_{ErrDatabaseClosed};
  bool has_readers_ = false;  // set once by openReaders, before the store is shared
  // Checkpoints the log off the writer (none for an in-memory database); told by conn_'s log
  // commit hook, stopped by Close before the writer closes.
  std::unique_ptr<LogCheckpointer> checkpointer_;
  // The settings file path, unchanged from opening; empty means there is no settings file.
  std::string config_path_;

  // Serialises every read, read-modify-write and file write of the settings record; guards
  // settings_, known_secrets_ and settings_write_hook_. Held across the credential store calls and
  // the file write, as a settings write must be one step. Never taken inside a writer's job, and
  // no writer's job is submitted while it is held.
  std::mutex settings_mu_;
  domain::Settings settings_ = domain::DefaultSettings();  // the one in-memory record, keys included
  std::shared_ptr<platform::CredentialStore> credentials_;  // keeps the settings' keys; may be null
  const base::Clock* clock_ = &base::SystemClock();         // "now" of every stamp and default; borrowed
  // What the credential store holds for each settings entry, as far as this store knows (nullopt:
  // no entry): spares the store a write per unchanged key on every settings write.
  std::map<std::string, std::optional<std::string>> known_secrets_;
  std::function<base::Status(const std::string&)> settings_write_hook_;
};

// Queues the clean-up of a removed scope in the outbox, inside the caller's open transaction, with a
// new "obs-cleanup" ID and the time queued_at; returns the insert's error (which must fail the
// caller's transaction). Empty IDs are stored as empty text. Callers: the deletion of a conversation
// (naming only it) and the rewrite of a cancelled turn (naming only the replaced turn).
base::Status appendObservabilityCleanup(const base::Context& ctx, Transaction& tx, std::string_view run_id,
                                        std::string_view turn_id, std::string_view conversation_id,
                                        const base::Time& queued_at);

}  // namespace velmar::store
