/*
 * Looks a team up by scanning the full conversation list, comparing numbers trimmed and in upper
 * case on both sides. The cheap refusals come first, before the store is read.
 */
#include "internal/teams/find.h"

#include <string>
#include <vector>

#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"
#include "internal/teams/errors.h"

namespace velmar::teams {

base::Result<domain::Conversation> FindByTeamID(const base::Context& ctx,
                                                store::ConversationStore* conversations,
                                                std::string_view team_id) {
  if (conversations == nullptr) return base::Fail(ErrTeamStoreMissing);
  const std::string wanted = base::ToUpperASCII(base::TrimSpace(team_id));
  if (wanted.empty()) return base::Fail(ErrTeamIDRequired);
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::Conversation> stored, conversations->ListConversations(ctx));
  for (domain::Conversation& conversation : stored) {
    if (base::ToUpperASCII(base::TrimSpace(conversation.TeamID)) != wanted) continue;
    // Tested after the number has matched, so the office gets its own refusal instead of "not
    // found".
    if (conversation.Kind != domain::kConversationKindTeam) return base::Fail(ErrCompanyOfficeNotDeletable);
    return std::move(conversation);
  }
  // Shows the number trimmed but in the caller's letter case; wrapping keeps the store error
  // recognisable.
  return base::Fail(base::Error::WrapWithText(
      store::ErrNotFound.Text() + ": 找不到团队 " + std::string(base::TrimSpace(team_id)), store::ErrNotFound));
}

}  // namespace velmar::teams
