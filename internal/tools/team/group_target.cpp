/*
 * Reads the group number and display name off a conversation, trimming the stored values at each
 * use.
 */
#include "internal/tools/team/group_target.h"

#include "internal/base/text.h"
#include "internal/groups/group_ids.h"

namespace velmar::tools::team {

base::Result<std::string> groupTargetID(const domain::Conversation& conversation) {
  const std::string_view group_id = base::TrimSpace(conversation.GroupID);
  if (group_id.empty()) return base::Fail("当前会话缺少群号");
  return std::string(group_id);
}

bool isCurrentGroupTargetID(std::string_view target, const domain::Conversation& conversation) {
  const std::string_view group_id = base::TrimSpace(conversation.GroupID);
  // Without a group number nothing matches, not even an empty target.
  if (group_id.empty() || !groups::IsGroupID(target)) return false;
  // Both sides are lowered, so letter case does not count in the comparison.
  return base::LowerTrimmed(target) == base::ToLowerASCII(group_id);
}

std::string conversationGroupName(const domain::Conversation& conversation) {
  std::string_view name = base::TrimSpace(conversation.Team.Name);
  if (name.empty()) name = base::TrimSpace(conversation.Title);
  // Returned whole, as it already ends in the suffix added below.
  if (name.empty()) return "当前群聊";
  return std::string(name) + "群聊";
}

}  // namespace velmar::tools::team
