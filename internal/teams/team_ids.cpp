/*
 * Finds the smallest unused team number by collecting the numbers on stored conversations and
 * employee records into one set and searching it. AssignTeamID hands back a conversation that
 * already has a number and otherwise asks NextTeamID, which lists both stores and passes the set
 * from UsedTeamIDs to NextTeamIDFromUsed. A returned number is not reserved, so repeated calls
 * with no store write between them yield the same one.
 */
#include "internal/teams/team_ids.h"

#include <string_view>

#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"

namespace velmar::teams {
namespace {

constexpr std::string_view kTeamPrefix = "T";

void AddUsed(domain::NumberSet& used, std::string_view team_id) {
  team_id = base::TrimSpace(team_id);
  // Upper-casing makes "t0004" and "T0004" one entry, in the form the search for a free "T" number
  // compares with. A blank value takes no number.
  if (!team_id.empty()) used.insert(base::ToUpperASCII(team_id));
}

}  // namespace

base::Result<domain::Conversation> AssignTeamID(const base::Context& ctx,
                                                store::ConversationStore& conversations,
                                                store::EmployeeStore& employees,
                                                domain::Conversation conversation) {
  // Trimming serves the test alone: " t0001 " counts as numbered and is returned with its spaces,
  // before either store is read.
  if (!base::TrimSpace(conversation.TeamID).empty()) return conversation;
  VELMAR_ASSIGN_OR_RETURN(conversation.TeamID, NextTeamID(ctx, conversations, employees));
  return conversation;
}

base::Result<std::string> NextTeamID(const base::Context& ctx, store::ConversationStore& conversations,
                                     store::EmployeeStore& employees) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> teams,
                          conversations.ListConversations(ctx));
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> records, employees.ListEmployees(ctx));
  return NextTeamIDFromUsed(UsedTeamIDs(teams, records));
}

domain::NumberSet UsedTeamIDs(const std::vector<domain::Conversation>& conversations,
                              const std::vector<domain::Employee>& employees) {
  domain::NumberSet used;
  for (const domain::Conversation& conversation : conversations) AddUsed(used, conversation.TeamID);
  for (const domain::Employee& employee : employees) AddUsed(used, employee.TeamID);
  return used;
}

base::Result<std::string> NextTeamIDFromUsed(const domain::NumberSet& used) {
  std::optional<std::string> id = domain::SmallestFreeNumber(kTeamPrefix, used, kTeamIDLimit);
  if (!id) return base::Fail("团队编号已用尽（T0001~T9999），如需扩展请修改 teamIDLimit 常量并重新编译");
  return *std::move(id);
}

}  // namespace velmar::teams
