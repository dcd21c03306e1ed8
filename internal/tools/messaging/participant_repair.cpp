#include "internal/tools/messaging/participant_repair.h"

#include "internal/agentmanager/manager.h"
#include "internal/base/time.h"
#include "internal/employees/hiring.h"
#include "internal/store/store.h"

namespace velmar::tools::messaging {
namespace {

// The refusal of a repair that found the roster filled by another call; never leaves this file.
const base::Error kRosterFilledMeanwhile =
    base::Error::Sentinel("conversation already has participants", base::ErrorKind::kConflict);

}  // namespace

base::Result<domain::Conversation> ensureConversationParticipants(const base::Context& ctx,
                                                                  store::Store& store,
                                                                  domain::Conversation conversation) {
  if (!conversation.Participants.empty()) return conversation;
  VELMAR_ASSIGN_OR_RETURN(const domain::AgentConfig leader,
                          agentmanager::Manager(&store).FindEnabled(ctx, conversation.Team.LeaderAgentType));
  auto hired = employees::HireEmployee(ctx, &store, conversation.ID,
                                       {.Config = leader,
                                        .SourceTemplateID = leader.ID,
                                        .Now = base::Time::Now().UTC(),
                                        .Validate = [](const domain::Conversation& stored) -> base::Status {
                                          if (!stored.Participants.empty())
                                            return base::Fail(kRosterFilledMeanwhile);
                                          return base::Ok();
                                        }});
  if (hired) return std::move(hired->Conversation);
  if (base::Is(hired.error(), kRosterFilledMeanwhile)) return store.GetConversation(ctx, conversation.ID);
  return base::Fail(hired.error());
}

}  // namespace velmar::tools::messaging
