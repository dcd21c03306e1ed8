#include "internal/tools/messaging/participant_repair.h"

#include "internal/agentmanager/manager.h"
#include "internal/base/time.h"
#include "internal/employees/hiring.h"
#include "internal/store/store.h"

namespace velmar::tools::messaging {
namespace {

// The refusal of a repair that found the roster filled by another call; never leaves this file.
const base::Error kRosterFilledMeanwhile = base::Error::Sentinel("conversation already has participants");

}  // namespace

base::Result<domain::Conversation> ensureConversationParticipants(const base::Context& ctx,
                                                                  const toolapi::Execution& execution,
                                                                  domain::Conversation conversation) {
  if (!conversation.Participants.empty()) return conversation;
  if (execution.Store == nullptr) return base::Fail("missing store");
  VELMAR_ASSIGN_OR_RETURN(const domain::AgentConfig leader,
                          agentmanager::Manager(execution.Store).FindEnabled(ctx, conversation.Team.LeaderAgentType));
  auto hired = employees::HireEmployee(
      ctx, execution.Store, conversation.ID,
      {.Config = leader,
       .SourceTemplateID = leader.ID,
       .Now = base::Time::Now().UTC(),
       .Validate = [](const domain::Conversation& stored) -> base::Status {
         if (!stored.Participants.empty()) return base::Fail(kRosterFilledMeanwhile);
         return base::Ok();
       }});
  if (hired) return std::move(hired->Conversation);
  if (base::Is(hired.error(), kRosterFilledMeanwhile)) return execution.Store->GetConversation(ctx, conversation.ID);
  return base::Fail(hired.error());
}

}  // namespace velmar::tools::messaging
