/*
 * Resolves recipients by indexing the members by employee ID and then walking the recipients in
 * their order.
 */
#include "internal/gateway/group_recipients.h"

#include <map>
#include <set>
#include <string>

namespace velmar::gateway {

base::Result<std::vector<domain::ConversationAgent>> resolveLocalGroupRecipients(
    const std::vector<domain::ConversationAgent>& members, const std::vector<domain::MessageRecipient>& recipients) {
  if (recipients.empty()) return std::vector<domain::ConversationAgent>();
  // "all" next to another recipient does not match here and fails the kind check in the loop.
  if (recipients.size() == 1 && recipients.front().Kind == domain::kRecipientAll) return members;

  std::map<std::string, const domain::ConversationAgent*> by_employee;
  for (const domain::ConversationAgent& member : members) {
    // Members without an employee ID stay out of the index, so a recipient with an empty ID finds
    // nobody.
    if (!member.EmployeeID.empty()) by_employee[member.EmployeeID] = &member;
  }
  std::vector<domain::ConversationAgent> named;
  std::set<const domain::ConversationAgent*> taken;
  for (const domain::MessageRecipient& recipient : recipients) {
    if (recipient.Kind != domain::kRecipientEmployee) return base::Fail("本地公司群只支持 employee 或 all 收件人");
    auto found = by_employee.find(recipient.EmployeeID);
    if (found == by_employee.end()) return base::Fail("收件人不在当前群聊");
    // insert reports whether the member is new, so naming "0002" twice adds it once.
    if (taken.insert(found->second).second) named.push_back(*found->second);
  }
  return named;
}

}  // namespace velmar::gateway
