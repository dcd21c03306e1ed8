/*
 * Returns a conversation that has participants untouched and turns an empty one into a hire whose
 * validation callback tests the stored roster again. A private sentinel error carries the
 * callback's refusal back out of the hire, where it is told apart from real failures and answered
 * with a fresh read.
 */
#include "internal/tools/messaging/participant_repair.h"

#include "internal/agentmanager/manager.h"
#include "internal/base/time.h"
#include "internal/employees/hiring.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::tools::messaging {
namespace {

// The refusal of a repair that found the roster filled by another call; never leaves this file.
const base::Error kRosterFilledMeanwhile =
    base::Error::Sentinel("conversation already has participants", base::ErrorKind::kConflict);

}  // namespace

base::Result<domain::Conversation> ensureConversationParticipants(const base::Context& ctx,
                                                                  const team::OrganisationStores& stores,
                                                                  domain::Conversation conversation) {
  if (!conversation.Participants.empty()) return conversation;
  // The lookup comes before the hire, so a missing or disabled leader position ends the call with
  // nothing written.
  VELMAR_ASSIGN_OR_RETURN(
      const domain::AgentConfig leader,
      agentmanager::Manager(stores.Settings.get()).FindEnabled(ctx, conversation.Team.LeaderAgentType));
  store::ConversationStore& conversations = *stores.Conversations;
  auto hired = employees::HireEmployee(ctx, &conversations, stores.Employees.get(), conversation.ID,
                                       {.Config = leader,
                                        .SourceTemplateID = leader.ID,
                                        .Validate = [](const domain::Conversation& stored) -> base::Status {
                                          // The test at the top saw the caller's copy, which may
                                          // be stale by now; this one sees the conversation the
                                          // hire hands in.
                                          if (!stored.Participants.empty())
                                            return base::Fail(kRosterFilledMeanwhile);
                                          return base::Ok();
                                        }},
                                       *stores.Clock);
  if (hired) return std::move(hired->Conversation);
  // Losing the race counts as success, but the caller's copy is still empty, so the winner's
  // roster has to be read.
  if (base::Is(hired.error(), kRosterFilledMeanwhile)) return conversations.GetConversation(ctx, conversation.ID);
  return base::Fail(hired.error());
}

}  // namespace velmar::tools::messaging
