/*
 * Passes each store operation to the method of the same name on inner_ and returns its result as
 * it is. Errors are not wrapped or translated, so base::Is and checks of the kind work as they do
 * on the inner store. Nothing is cached, locked, retried or validated here, which leaves
 * atomicity, ordering and cancellation through the context to the inner store. inner_ is
 * dereferenced without a check and must be set before the first call. Operations that belong
 * together, such as a claim and its later release, are linked only by the IDs the caller passes.
 */
#include "internal/store/forwarding_store.h"

namespace velmar::store {

base::Result<domain::Settings> ForwardingStore::GetSettings(const base::Context& ctx) {
  return inner_->GetSettings(ctx);
}

base::Status ForwardingStore::SaveSettings(const base::Context& ctx, const domain::Settings& settings) {
  return inner_->SaveSettings(ctx, settings);
}

// Forwarded as one call on purpose. Built here from GetSettings and SaveSettings, it would let
// another writer save between the two, and that save would be lost.
base::Result<domain::Settings> ForwardingStore::UpdateSettings(const base::Context& ctx,
                                                               const SettingsChange& change) {
  return inner_->UpdateSettings(ctx, change);
}

// A duplicate ID is not looked for here; the inner store's refusal comes back untouched. With
// SQLiteStore that is a constraint error.
base::Status ForwardingStore::CreateEmployee(const base::Context& ctx, const domain::Employee& employee) {
  return inner_->CreateEmployee(ctx, employee);
}

// With SQLiteStore a missing ID gives ErrNotFound, which the caller can still recognise by
// identity because nothing is added to it.
base::Result<domain::Employee> ForwardingStore::GetEmployee(const base::Context& ctx, std::string_view id) {
  return inner_->GetEmployee(ctx, id);
}

// Keeps the inner store's order, which for SQLiteStore is creation time and then ID. Callers that
// take the first match depend on it, so do not reorder the list here.
base::Result<std::vector<domain::Employee>> ForwardingStore::ListEmployees(const base::Context& ctx) {
  return inner_->ListEmployees(ctx);
}

base::Status ForwardingStore::UpdateEmployee(const base::Context& ctx, const domain::Employee& employee) {
  return inner_->UpdateEmployee(ctx, employee);
}

// Deleting is not made idempotent: with SQLiteStore a second delete of the same ID returns
// ErrNotFound, and that reaches the caller.
base::Status ForwardingStore::DeleteEmployee(const base::Context& ctx, std::string_view id) {
  return inner_->DeleteEmployee(ctx, id);
}

base::Status ForwardingStore::CreateConversation(const base::Context& ctx,
                                                 const domain::Conversation& conversation) {
  return inner_->CreateConversation(ctx, conversation);
}

base::Result<domain::Conversation> ForwardingStore::GetConversation(const base::Context& ctx,
                                                                    std::string_view id) {
  return inner_->GetConversation(ctx, id);
}

base::Result<std::vector<domain::Conversation>> ForwardingStore::ListConversations(const base::Context& ctx) {
  return inner_->ListConversations(ctx);
}

// Takes the whole conversation, so a caller that read it earlier sends back all the fields it
// read, including any that have changed since.
base::Status ForwardingStore::UpdateConversation(const base::Context& ctx,
                                                 const domain::Conversation& conversation) {
  return inner_->UpdateConversation(ctx, conversation);
}

// Takes only the ID and a change, so the caller need not send a full and perhaps outdated
// conversation as UpdateConversation requires.
base::Status ForwardingStore::UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                                             const ConversationChange& change) {
  return inner_->UpdateConversationParticipants(ctx, id, change);
}

// Makes this single call and no others; in particular it does not call
// DeleteTeamTasksByConversation. Whatever else goes with a conversation is decided by the inner
// store or requested by the caller.
base::Status ForwardingStore::DeleteConversation(const base::Context& ctx, std::string_view id) {
  return inner_->DeleteConversation(ctx, id);
}

base::Status ForwardingStore::AddMessage(const base::Context& ctx, const domain::Message& message) {
  return inner_->AddMessage(ctx, message);
}

base::Result<std::vector<domain::Message>> ForwardingStore::ListMessages(const base::Context& ctx,
                                                                         std::string_view conversation_id) {
  return inner_->ListMessages(ctx, conversation_id);
}

// conversation_id and agent_id have the same type, so swapping them would compile and ask for the
// wrong messages. The same care is needed in the other methods that take several IDs.
base::Result<std::vector<domain::Message>> ForwardingStore::ListAgentMessages(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id) {
  return inner_->ListAgentMessages(ctx, conversation_id, agent_id);
}

// The turn and its message travel in one call. Writing them separately, with AddMessage for the
// second, could leave a turn without its message when the second write fails.
base::Status ForwardingStore::CreateConversationTurnWithMessage(const base::Context& ctx,
                                                                const domain::ConversationTurn& turn,
                                                                const domain::Message& message) {
  return inner_->CreateConversationTurnWithMessage(ctx, turn, message);
}

base::Result<domain::ConversationTurn> ForwardingStore::GetConversationTurn(const base::Context& ctx,
                                                                            std::string_view id) {
  return inner_->GetConversationTurn(ctx, id);
}

base::Status ForwardingStore::UpdateConversationTurn(const base::Context& ctx,
                                                     const domain::ConversationTurn& turn) {
  return inner_->UpdateConversationTurn(ctx, turn);
}

// Success with an empty optional is different from an error, so callers have to check both layers.
// The time comes from the caller, and no clock is read here, so a fixed time in a test reaches the
// inner store exactly.
base::Result<std::optional<domain::ConversationTurn>> ForwardingStore::ClaimNextConversationTurn(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    const base::Time& now) {
  return inner_->ClaimNextConversationTurn(ctx, conversation_id, agent_id, now);
}

// A failed append is returned and not tried again. If the event had been written before the error
// arose, a retry here could record it twice.
base::Status ForwardingStore::AppendEvent(const base::Context& ctx, const domain::Event& event) {
  return inner_->AppendEvent(ctx, event);
}

base::Result<std::vector<domain::Event>> ForwardingStore::ListRunEvents(const base::Context& ctx,
                                                                        std::string_view run_id) {
  return inner_->ListRunEvents(ctx, run_id);
}

base::Status ForwardingStore::CreateRun(const base::Context& ctx, const domain::Run& run) {
  return inner_->CreateRun(ctx, run);
}

base::Result<domain::Run> ForwardingStore::GetRun(const base::Context& ctx, std::string_view id) {
  return inner_->GetRun(ctx, id);
}

// The run is sent as given; it is not compared with the stored one, and no change of state is
// checked at this level.
base::Status ForwardingStore::UpdateRun(const base::Context& ctx, const domain::Run& run) {
  return inner_->UpdateRun(ctx, run);
}

base::Result<std::vector<domain::Run>> ForwardingStore::ListRunsByConversation(
    const base::Context& ctx, std::string_view conversation_id) {
  return inner_->ListRunsByConversation(ctx, conversation_id);
}

base::Result<std::vector<domain::Run>> ForwardingStore::ListActiveRuns(const base::Context& ctx) {
  return inner_->ListActiveRuns(ctx);
}

base::Result<std::vector<domain::ID>> ForwardingStore::ListConversationsToRecover(const base::Context& ctx) {
  return inner_->ListConversationsToRecover(ctx);
}

// Takes no context and returns no Result, so it cannot report an error or be cancelled through
// one. An empty optional means that no version was given, which is not the same as version 0.
std::optional<uint64_t> ForwardingStore::ConversationStreamVersion() { return inner_->ConversationStreamVersion(); }

// The position is passed without adding or subtracting 1. Adjusting it here as well as in the
// inner store would skip or repeat an event at the boundary.
base::Result<std::vector<domain::Event>> ForwardingStore::ListConversationEventsAfter(
    const base::Context& ctx, std::string_view conversation_id, int64_t after) {
  return inner_->ListConversationEventsAfter(ctx, conversation_id, after);
}

// The options are neither clamped nor filled in here, so out-of-range values reach the inner store
// as they are.
base::Result<domain::ConversationTurnPage> ForwardingStore::ListConversationTurnPage(
    const base::Context& ctx, std::string_view conversation_id,
    const domain::ConversationTurnPageOptions& options) {
  return inner_->ListConversationTurnPage(ctx, conversation_id, options);
}

// The refusals ErrTurnNotCancelled, ErrTurnNotHuman and ErrTurnNotLatest all have the kind
// kFailedPrecondition. Returning the status unwrapped and unmapped lets the caller tell which one
// applied. The new turn and message go along in the same call, so there is no step between them at
// which this layer could fail.
base::Status ForwardingStore::RewriteCancelledTurn(const base::Context& ctx, std::string_view conversation_id,
                                                   std::string_view turn_id,
                                                   const domain::ConversationTurn& new_turn,
                                                   const domain::Message& new_message) {
  return inner_->RewriteCancelledTurn(ctx, conversation_id, turn_id, new_turn, new_message);
}

// Three string views follow one another: conversation, agent, message. The compiler does not
// notice a wrong order. The replacement goes in the same call, because removing first and adding
// later could lose messages if the second step failed.
base::Status ForwardingStore::ReplaceAgentMessagesFrom(const base::Context& ctx,
                                                       std::string_view conversation_id,
                                                       std::string_view agent_id, std::string_view message_id,
                                                       const domain::Message& replacement) {
  return inner_->ReplaceAgentMessagesFrom(ctx, conversation_id, agent_id, message_id, replacement);
}

base::Status ForwardingStore::EnqueueAgentInboxMessage(const base::Context& ctx,
                                                       const domain::AgentInboxMessage& message) {
  return inner_->EnqueueAgentInboxMessage(ctx, message);
}

// The answer can be out of date by the time it is used, since nothing is held between this call
// and a later claim. Callers should go by what ClaimAgentInboxMessages returns, not by an earlier
// true.
base::Result<bool> ForwardingStore::HasAgentInboxMessages(const base::Context& ctx,
                                                          std::string_view conversation_id,
                                                          std::string_view agent_id, std::string_view mode,
                                                          const base::Time& now) {
  return inner_->HasAgentInboxMessages(ctx, conversation_id, agent_id, mode, now);
}

base::Result<domain::AgentInboxBatch> ForwardingStore::ClaimAgentInboxMessages(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    std::string_view mode, const base::Time& now) {
  return inner_->ClaimAgentInboxMessages(ctx, conversation_id, agent_id, mode, now);
}

// The claim is identified by its ID alone, and this layer keeps no list of open claims. An ID it
// has not seen is therefore passed on like any other, and the inner store decides the outcome.
base::Status ForwardingStore::AckAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) {
  return inner_->AckAgentInboxClaim(ctx, claim_id);
}

base::Status ForwardingStore::ReleaseAgentInboxClaim(const base::Context& ctx, std::string_view claim_id) {
  return inner_->ReleaseAgentInboxClaim(ctx, claim_id);
}

// No empty compaction is made up when there is none; what the inner store reports for that case is
// what the caller gets.
base::Result<domain::AgentContextCompaction> ForwardingStore::GetAgentContextCompaction(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id) {
  return inner_->GetAgentContextCompaction(ctx, conversation_id, agent_id);
}

base::Status ForwardingStore::UpsertAgentContextCompaction(const base::Context& ctx,
                                                           const domain::AgentContextCompaction& compaction) {
  return inner_->UpsertAgentContextCompaction(ctx, compaction);
}

// The span only refers to the caller's strings, which must stay alive and unchanged until the call
// returns. Message and recipients go together, so there is no moment at this level when the
// message exists but its recipients are still to be added.
base::Status ForwardingStore::CreateMailboxMessage(const base::Context& ctx,
                                                   const domain::MailboxMessage& message,
                                                   std::span<const std::string> recipient_agent_ids) {
  return inner_->CreateMailboxMessage(ctx, message, recipient_agent_ids);
}

// An empty span of IDs is passed on as it is. Returning early for it here would take the decision
// on what it means away from the inner store.
base::Result<domain::MailboxReadBatch> ForwardingStore::ClaimMailboxMessages(
    const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
    std::span<const std::string> message_ids, const base::Time& now) {
  return inner_->ClaimMailboxMessages(ctx, conversation_id, agent_id, message_ids, now);
}

// Needs the time as well as the claim ID, unlike ReleaseMailboxReadClaim, so the two cannot be
// swapped by changing the name alone.
base::Status ForwardingStore::FinalizeMailboxReadClaim(const base::Context& ctx, std::string_view claim_id,
                                                       const base::Time& now) {
  return inner_->FinalizeMailboxReadClaim(ctx, claim_id, now);
}

base::Status ForwardingStore::ReleaseMailboxReadClaim(const base::Context& ctx, std::string_view claim_id) {
  return inner_->ReleaseMailboxReadClaim(ctx, claim_id);
}

base::Status ForwardingStore::CreatePermissionRecord(const base::Context& ctx,
                                                     const domain::PermissionRecord& record) {
  return inner_->CreatePermissionRecord(ctx, record);
}

base::Result<domain::PermissionRecord> ForwardingStore::GetPermissionRecord(const base::Context& ctx,
                                                                            std::string_view id) {
  return inner_->GetPermissionRecord(ctx, id);
}

// The state is handed on as text without checking it against known values, and an empty one is not
// treated specially.
base::Result<std::vector<domain::PermissionRecord>> ForwardingStore::ListPermissionRecords(
    const base::Context& ctx, std::string_view state) {
  return inner_->ListPermissionRecords(ctx, state);
}

base::Status ForwardingStore::UpdatePermissionRecord(const base::Context& ctx,
                                                     const domain::PermissionRecord& record) {
  return inner_->UpdatePermissionRecord(ctx, record);
}

base::Status ForwardingStore::CreateMessageNotice(const base::Context& ctx,
                                                  const domain::MessageNotice& notice) {
  return inner_->CreateMessageNotice(ctx, notice);
}

base::Result<std::vector<domain::MessageNotice>> ForwardingStore::ListMessageNotices(
    const base::Context& ctx, const domain::MessageNoticeFilter& filter) {
  return inner_->ListMessageNotices(ctx, filter);
}

// Listing and marking are two calls with nothing held between them, so the notices marked need not
// be exactly those listed before, even with an equal filter. A result of 0 is a success; failure
// is reported only through the error side of the Result.
base::Result<int64_t> ForwardingStore::MarkMessageNoticesRead(const base::Context& ctx,
                                                              const domain::MessageNoticeFilter& filter,
                                                              const base::Time& read_at) {
  return inner_->MarkMessageNoticesRead(ctx, filter, read_at);
}

base::Status ForwardingStore::CreateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) {
  return inner_->CreateChairmanTodo(ctx, todo);
}

base::Result<domain::ChairmanTodo> ForwardingStore::GetChairmanTodo(const base::Context& ctx,
                                                                    std::string_view id) {
  return inner_->GetChairmanTodo(ctx, id);
}

// All filtering is left to the inner store. Dropping entries from the result here would make the
// list disagree with the filter the caller passed.
base::Result<std::vector<domain::ChairmanTodo>> ForwardingStore::ListChairmanTodos(
    const base::Context& ctx, const domain::ChairmanTodoFilter& filter) {
  return inner_->ListChairmanTodos(ctx, filter);
}

base::Status ForwardingStore::UpdateChairmanTodo(const base::Context& ctx, const domain::ChairmanTodo& todo) {
  return inner_->UpdateChairmanTodo(ctx, todo);
}

base::Status ForwardingStore::CreateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) {
  return inner_->CreateReminderTask(ctx, task);
}

base::Result<domain::ReminderTask> ForwardingStore::GetReminderTask(const base::Context& ctx,
                                                                    std::string_view id) {
  return inner_->GetReminderTask(ctx, id);
}

base::Result<std::vector<domain::ReminderTask>> ForwardingStore::ListReminderTasks(
    const base::Context& ctx, const domain::ReminderTaskFilter& filter) {
  return inner_->ListReminderTasks(ctx, filter);
}

// What counts as due is measured against the time passed in, so a caller can use one time for the
// whole of a pass over the tasks.
base::Result<std::vector<domain::ReminderTask>> ForwardingStore::ListDueReminderTasks(
    const base::Context& ctx, const base::Time& now) {
  return inner_->ListDueReminderTasks(ctx, now);
}

base::Status ForwardingStore::UpdateReminderTask(const base::Context& ctx, const domain::ReminderTask& task) {
  return inner_->UpdateReminderTask(ctx, task);
}

base::Status ForwardingStore::CreateTeamTask(const base::Context& ctx, const domain::TeamTask& task) {
  return inner_->CreateTeamTask(ctx, task);
}

base::Result<domain::TeamTask> ForwardingStore::GetTeamTask(const base::Context& ctx, std::string_view id) {
  return inner_->GetTeamTask(ctx, id);
}

base::Result<std::vector<domain::TeamTask>> ForwardingStore::ListTeamTasks(
    const base::Context& ctx, const domain::TeamTaskFilter& filter) {
  return inner_->ListTeamTasks(ctx, filter);
}

// The expected revision must be the one the caller read. Say two callers both read revision 4 and
// the first write moves the task to 5: the second still expects 4 and gets ErrConflict. The
// conflict is returned and not retried here, because retrying with a fresh revision would
// overwrite the first caller's change.
base::Status ForwardingStore::UpdateTeamTask(const base::Context& ctx, const domain::TeamTask& task,
                                             int64_t expected_revision) {
  return inner_->UpdateTeamTask(ctx, task, expected_revision);
}

// The whole batch goes in one call. A loop over UpdateTeamTask could stop after, say, two of three
// updates and leave the first two written.
base::Status ForwardingStore::UpdateTeamTasks(const base::Context& ctx,
                                              std::span<const domain::TeamTaskUpdate> updates) {
  return inner_->UpdateTeamTasks(ctx, updates);
}

base::Status ForwardingStore::DeleteTeamTasksByConversation(const base::Context& ctx,
                                                            std::string_view conversation_id) {
  return inner_->DeleteTeamTasksByConversation(ctx, conversation_id);
}

// A plan is addressed by task and employee together, both plain string views, so keep the task
// first.
base::Result<domain::TeamTaskAgentPlan> ForwardingStore::GetTeamTaskAgentPlan(const base::Context& ctx,
                                                                              std::string_view task_id,
                                                                              std::string_view employee_id) {
  return inner_->GetTeamTaskAgentPlan(ctx, task_id, employee_id);
}

base::Result<std::vector<domain::TeamTaskAgentPlan>> ForwardingStore::ListTeamTaskAgentPlans(
    const base::Context& ctx, std::string_view task_id) {
  return inner_->ListTeamTaskAgentPlans(ctx, task_id);
}

// The revision belongs to the plan, not to its task, so pass the one read with the plan. As with
// UpdateTeamTask, a mismatch goes back to the caller, who has to read again before deciding what
// to write.
base::Status ForwardingStore::SaveTeamTaskAgentPlan(const base::Context& ctx,
                                                    const domain::TeamTaskAgentPlan& plan,
                                                    int64_t expected_revision) {
  return inner_->SaveTeamTaskAgentPlan(ctx, plan, expected_revision);
}

base::Status ForwardingStore::CreateAudioRecording(const base::Context& ctx,
                                                   const domain::AudioRecording& recording) {
  return inner_->CreateAudioRecording(ctx, recording);
}

base::Result<domain::AudioRecording> ForwardingStore::GetAudioRecording(const base::Context& ctx,
                                                                        std::string_view id) {
  return inner_->GetAudioRecording(ctx, id);
}

base::Result<std::vector<domain::AudioRecording>> ForwardingStore::ListAudioRecordings(
    const base::Context& ctx, const domain::AudioRecordingFilter& filter) {
  return inner_->ListAudioRecordings(ctx, filter);
}

base::Status ForwardingStore::UpdateAudioRecording(const base::Context& ctx,
                                                   const domain::AudioRecording& recording) {
  return inner_->UpdateAudioRecording(ctx, recording);
}

// Only the segment is sent; the recording itself is not updated along with it here. A caller that
// also changes the recording makes a separate UpdateAudioRecording call, and either of the two can
// fail alone.
base::Status ForwardingStore::AddAudioRecordingSegment(const base::Context& ctx,
                                                       const domain::AudioRecordingSegment& segment) {
  return inner_->AddAudioRecordingSegment(ctx, segment);
}

base::Result<std::vector<domain::AudioRecordingSegment>> ForwardingStore::ListAudioRecordingSegments(
    const base::Context& ctx, std::string_view recording_id) {
  return inner_->ListAudioRecordingSegments(ctx, recording_id);
}

// Closes the inner store itself, not just this layer, so anyone else using that store finds it
// closed as well. inner_ is kept, so later calls, a second Close included, are still forwarded.
base::Status ForwardingStore::Close() { return inner_->Close(); }
}  // namespace velmar::store
