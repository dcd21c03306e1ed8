// ForwardingStore: a Store that hands every operation to another store unchanged, the base of a
// wrapper that changes a few operations (the self-review's store, which keeps the reviewed agent's
// answer out of the conversation) and keeps the rest.
//
// Ownership: it shares the store it forwards to. Side views of that store (self_review_store.h and
// the others outside Store) are not forwarded: a caller that needs one asks the inner store.
//
// Thread-safety: as the inner store's.
#pragma once

#include <memory>
#include <utility>

#include "internal/store/store.h"

namespace velmar::store {

// Overrides the operations of Store over one shared inner store, so that a derived wrapper writes
// only the operations it changes. A call on the wrapper goes by virtual dispatch to the wrapper's
// own version if it has one, and otherwise to the version here, which hands it on. An override
// that still needs the plain behaviour calls ForwardingStore's version by its qualified name.
// Calls that the inner store makes on itself do not come back through the wrapper, so changing one
// operation leaves the others that touch the same records as they were.
class ForwardingStore : public Store {
 public:
  // Taking the pointer by value lets the caller either copy it and go on sharing the store, or
  // move it in. It must point to a store, since the calls are handed to it without a check here.
  explicit ForwardingStore(std::shared_ptr<Store> inner) : inner_(std::move(inner)) {}

  base::Result<domain::Settings> GetSettings(const base::Context& ctx) override;
  base::Status SaveSettings(const base::Context& ctx, const domain::Settings& settings) override;
  // Returns settings as GetSettings does, so a wrapper that alters settings on their way out has
  // to cover both results.
  base::Result<domain::Settings> UpdateSettings(const base::Context& ctx,
                                                const SettingsChange& change) override;
  base::Status CreateEmployee(const base::Context& ctx, const domain::Employee& employee) override;
  base::Result<domain::Employee> GetEmployee(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::Employee>> ListEmployees(const base::Context& ctx) override;
  base::Status UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) override;
  base::Status DeleteEmployee(const base::Context& ctx, std::string_view id) override;
  base::Status CreateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override;
  base::Result<domain::Conversation> GetConversation(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::Conversation>> ListConversations(const base::Context& ctx) override;
  base::Status UpdateConversation(const base::Context& ctx,
                                  const domain::Conversation& conversation) override;
  // Carries a ConversationChange for an ID, where UpdateConversation takes the whole record. The
  // two are forwarded separately, so a wrapper that watches writes to conversations must override
  // both.
  base::Status UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                              const ConversationChange& change) override;
  base::Status DeleteConversation(const base::Context& ctx, std::string_view id) override;
  // One of four operations here that take a domain::Message, with
  // CreateConversationTurnWithMessage, RewriteCancelledTurn and ReplaceAgentMessagesFrom. A
  // wrapper that keeps certain messages out of the store has to consider each of them, because
  // overriding this one does not affect the other three.
  base::Status AddMessage(const base::Context& ctx, const domain::Message& message) override;
  base::Result<std::vector<domain::Message>> ListMessages(const base::Context& ctx,
                                                          std::string_view conversation_id) override;
  // Forwarded on its own and not built on ListMessages, so a wrapper that hides or adds messages
  // in one list must do the same in the other for the two to agree.
  base::Result<std::vector<domain::Message>> ListAgentMessages(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view agent_id) override;
  // Turn and message travel in one call so that the store can write both in one transaction. An
  // override that split this into separate writes could leave one stored without the other when
  // the second fails.
  base::Status CreateConversationTurnWithMessage(const base::Context& ctx,
                                                 const domain::ConversationTurn& turn,
                                                 const domain::Message& message) override;
  base::Result<domain::ConversationTurn> GetConversationTurn(const base::Context& ctx,
                                                             std::string_view id) override;
  base::Status UpdateConversationTurn(const base::Context& ctx,
                                      const domain::ConversationTurn& turn) override;
  // There are three outcomes: an error, success with an empty optional, and success with a turn. A
  // caller tests the Result first and then the optional, and an override must keep an empty
  // success distinct from a failure.
  base::Result<std::optional<domain::ConversationTurn>> ClaimNextConversationTurn(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const base::Time& now) override;
  base::Status AppendEvent(const base::Context& ctx, const domain::Event& event) override;
  // Events are read back by run here and by conversation in ListConversationEventsAfter. A wrapper
  // that filters events has to cover both paths.
  base::Result<std::vector<domain::Event>> ListRunEvents(const base::Context& ctx,
                                                         std::string_view run_id) override;
  base::Status CreateRun(const base::Context& ctx, const domain::Run& run) override;
  base::Result<domain::Run> GetRun(const base::Context& ctx, std::string_view id) override;
  base::Status UpdateRun(const base::Context& ctx, const domain::Run& run) override;
  base::Result<std::vector<domain::Run>> ListRunsByConversation(const base::Context& ctx,
                                                                std::string_view conversation_id) override;
  base::Result<std::vector<domain::Run>> ListActiveRuns(const base::Context& ctx) override;
  base::Result<std::vector<domain::ID>> ListConversationsToRecover(const base::Context& ctx) override;
  // Takes no context and returns no Result, unlike its neighbours, so an empty optional is the
  // only way to say that there is no version to give. A version of 0 is a value and must not be
  // treated as empty.
  std::optional<uint64_t> ConversationStreamVersion() override;
  base::Result<std::vector<domain::Event>> ListConversationEventsAfter(const base::Context& ctx,
                                                                       std::string_view conversation_id,
                                                                       int64_t after) override;
  base::Result<domain::ConversationTurnPage> ListConversationTurnPage(
      const base::Context& ctx, std::string_view conversation_id,
      const domain::ConversationTurnPageOptions& options) override;
  // The turn ID and the new turn are separate arguments, so new_turn may carry an ID of its own.
  // An override passes both on as given and does not derive one from the other.
  base::Status RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                    std::string_view turn_id, const domain::ConversationTurn& new_turn,
                                    const domain::Message& new_message) override;
  base::Status ReplaceAgentMessagesFrom(const base::Context& ctx, std::string_view conversation_id,
                                        std::string_view agent_id, std::string_view message_id,
                                        const domain::Message& replacement) override;
  base::Status EnqueueAgentInboxMessage(const base::Context& ctx,
                                        const domain::AgentInboxMessage& message) override;
  // Takes the same conversation, agent, mode and time as ClaimAgentInboxMessages, so a wrapper
  // that changes one of these for the check must change it for the claim too. The two calls share
  // no transaction: a true answer here does not promise that a later claim still finds a message.
  base::Result<bool> HasAgentInboxMessages(const base::Context& ctx, std::string_view conversation_id,
                                           std::string_view agent_id, std::string_view mode,
                                           const base::Time& now) override;
  base::Result<domain::AgentInboxBatch> ClaimAgentInboxMessages(const base::Context& ctx,
                                                                std::string_view conversation_id,
                                                                std::string_view agent_id,
                                                                std::string_view mode,
                                                                const base::Time& now) override;
  // Only the claim ID comes back, without conversation, agent or mode. A wrapper that alters the
  // claiming call must therefore let the claim ID through unchanged.
  base::Status AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) override;
  base::Status ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) override;
  base::Result<domain::AgentContextCompaction> GetAgentContextCompaction(const base::Context& ctx,
                                                                         std::string_view conversation_id,
                                                                         std::string_view agent_id) override;
  base::Status UpsertAgentContextCompaction(const base::Context& ctx,
                                            const domain::AgentContextCompaction& compaction) override;
  // SQLiteStore fills a missing ID in a copy of its own and returns only a Status. A wrapper that
  // needs to know the stored ID must set message.ID before it forwards.
  base::Status CreateMailboxMessage(const base::Context& ctx, const domain::MailboxMessage& message,
                                    std::span<const std::string> recipient_agent_ids) override;
  // An empty message_ids does not mean "no messages": SQLiteStore then claims every unread one. A
  // wrapper that filters the list must handle a filter that leaves nothing; if it drops both of
  // {m1, m2} and forwards the empty span, the agent's whole unread mailbox in that conversation is
  // claimed.
  base::Result<domain::MailboxReadBatch> ClaimMailboxMessages(const base::Context& ctx,
                                                              std::string_view conversation_id,
                                                              std::string_view agent_id,
                                                              std::span<const std::string> message_ids,
                                                              const base::Time& now) override;
  // SQLiteStore answers Ok even when the claim ID matches no receipt, so success does not show
  // that anything was marked read. An altered ID would go unnoticed, and the receipts would stay
  // claimed until they lapse and the same agent reads that conversation again.
  base::Status FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                        const base::Time& now) override;
  // The alternative to FinalizeMailboxReadClaim for the same claim. In SQLiteStore whichever runs
  // first clears the claim ID from the receipts, so the other then changes nothing.
  base::Status ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) override;
  base::Status CreatePermissionRecord(const base::Context& ctx,
                                      const domain::PermissionRecord& record) override;
  base::Result<domain::PermissionRecord> GetPermissionRecord(const base::Context& ctx,
                                                             std::string_view id) override;
  base::Result<std::vector<domain::PermissionRecord>> ListPermissionRecords(const base::Context& ctx,
                                                                            std::string_view state) override;
  base::Status UpdatePermissionRecord(const base::Context& ctx,
                                      const domain::PermissionRecord& record) override;
  base::Status CreateMessageNotice(const base::Context& ctx, const domain::MessageNotice& notice) override;
  base::Result<std::vector<domain::MessageNotice>> ListMessageNotices(
      const base::Context& ctx, const domain::MessageNoticeFilter& filter) override;
  // Uses the same filter type as ListMessageNotices. A wrapper that narrows the filter for the
  // list should narrow it here as well, or notices it never showed could be marked.
  base::Result<int64_t> MarkMessageNoticesRead(const base::Context& ctx,
                                               const domain::MessageNoticeFilter& filter,
                                               const base::Time& read_at) override;
  base::Status CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) override;
  base::Result<domain::ChairmanTodo> GetChairmanTodo(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::ChairmanTodo>> ListChairmanTodos(
      const base::Context& ctx, const domain::ChairmanTodoFilter& filter) override;
  base::Status UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) override;
  base::Status CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override;
  base::Result<domain::ReminderTask> GetReminderTask(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::ReminderTask>> ListReminderTasks(
      const base::Context& ctx, const domain::ReminderTaskFilter& filter) override;
  // Selects by the caller's time, with no ReminderTaskFilter. Limits that a wrapper puts on
  // ListReminderTasks therefore do not apply here by themselves.
  base::Result<std::vector<domain::ReminderTask>> ListDueReminderTasks(const base::Context& ctx,
                                                                       const base::Time& now) override;
  base::Status UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) override;
  base::Status CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) override;
  base::Result<domain::TeamTask> GetTeamTask(const base::Context& ctx, std::string_view id) override;
  base::Result<std::vector<domain::TeamTask>> ListTeamTasks(const base::Context& ctx,
                                                            const domain::TeamTaskFilter& filter) override;
  // The expected revision travels beside the record. A wrapper passes on the caller's number and
  // not one it has just read, because only the caller knows which revision its change was based
  // on.
  base::Status UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                              int64_t expected_revision) override;
  // Forwarded as one call for the whole span. A loop over UpdateTeamTask in its place would make
  // several writes of it: with five updates and a failure at the third, the first two would stay
  // stored.
  base::Status UpdateTeamTasks(const base::Context& ctx,
                               std::span<const domain::TeamTaskUpdate> updates) override;
  base::Status DeleteTeamTasksByConversation(const base::Context& ctx,
                                             std::string_view conversation_id) override;
  base::Result<domain::TeamTaskAgentPlan> GetTeamTaskAgentPlan(const base::Context& ctx,
                                                               std::string_view task_id,
                                                               std::string_view employee_id) override;
  base::Result<std::vector<domain::TeamTaskAgentPlan>> ListTeamTaskAgentPlans(
      const base::Context& ctx, std::string_view task_id) override;
  base::Status SaveTeamTaskAgentPlan(const base::Context& ctx, const domain::TeamTaskAgentPlan& plan,
                                     int64_t expected_revision) override;
  base::Status CreateAudioRecording(const base::Context& ctx,
                                    const domain::AudioRecording& recording) override;
  base::Result<domain::AudioRecording> GetAudioRecording(const base::Context& ctx,
                                                         std::string_view id) override;
  base::Result<std::vector<domain::AudioRecording>> ListAudioRecordings(
      const base::Context& ctx, const domain::AudioRecordingFilter& filter) override;
  base::Status UpdateAudioRecording(const base::Context& ctx,
                                    const domain::AudioRecording& recording) override;
  // Segments are added and listed apart from the recording record, so an override of
  // GetAudioRecording or UpdateAudioRecording does not see them.
  base::Status AddAudioRecordingSegment(const base::Context& ctx,
                                        const domain::AudioRecordingSegment& segment) override;
  base::Result<std::vector<domain::AudioRecordingSegment>> ListAudioRecordingSegments(
      const base::Context& ctx, std::string_view recording_id) override;
  // Forwarded like the rest, so closing the wrapper closes the inner store for everyone who shares
  // it. A wrapper that lives shorter than the store is simply destroyed, which gives up only its
  // own reference.
  base::Status Close() override;

 private:
  // Keeps the inner store alive at least as long as the wrapper. It is private, so a derived
  // wrapper that needs a side view of the inner store must keep its own copy of the pointer.
  std::shared_ptr<Store> inner_;
};

}  // namespace velmar::store
