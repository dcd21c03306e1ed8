/*
 * Folds a list of notices into one Summary in a single pass: each notice raises the total and the
 * count of its target, and its target type picks which other counters rise. Targets gather in a
 * sorted map and move into the result at the end.
 */
#include "internal/notices/unread_summary.h"

namespace velmar::notices {

Summary summarizeUnread(const std::vector<domain::MessageNotice>& unread) {
  Summary summary;
  // Keyed by (conversation, target type, target ID): the map's order is the answer's order.
  std::map<std::tuple<std::string, std::string, std::string>, TargetCount> targets;
  for (const domain::MessageNotice& notice : unread) {
    ++summary.TotalUnread;
    if (!notice.ConversationID.empty()) ++summary.ByConversation[notice.ConversationID];

    // The first notice of a target creates its entry with Count 0. Scope is not in the key, so
    // notices differing only in scope share one count and keep the last one's scope.
    TargetCount& target = targets[{notice.ConversationID, notice.TargetType, notice.TargetID}];
    target.Scope = notice.Scope;
    target.ConversationID = notice.ConversationID;
    target.TargetType = notice.TargetType;
    target.TargetID = notice.TargetID;
    ++target.Count;

    if (notice.TargetType == domain::kNoticeTargetAgent) {
      ++summary.CompanyCommunicationUnread;
      // Both IDs are needed, so no empty key enters the nested map.
      if (!notice.ConversationID.empty() && !notice.TargetID.empty()) {
        ++summary.ConversationAgentTargetUnread[notice.ConversationID][notice.TargetID];
      }
    } else if (notice.TargetType == domain::kNoticeTargetGroup) {
      ++summary.CompanyCommunicationUnread;
      if (!notice.ConversationID.empty()) ++summary.ConversationTargetUnread[notice.ConversationID];
    } else if (notice.TargetType == domain::kNoticeTargetTeamManagement) {
      ++summary.TeamManagementUnread;
    } else if (notice.TargetType == domain::kNoticeTargetCompanyCommunication) {
      ++summary.CompanyCommunicationUnread;
    }
  }
  for (auto& [key, target] : targets) summary.ByTarget.push_back(std::move(target));
  return summary;
}

}  // namespace velmar::notices
