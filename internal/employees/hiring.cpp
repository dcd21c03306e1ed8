/*
 * Hires an employee in two stored steps under the organisation lock: the roster update, then the
 * employee record. AddParticipant runs inside the update and hands the participant, the record and
 * a RosterChange back through references. If the record cannot be stored, RemoveParticipant uses
 * that RosterChange in a second update to take back what the first one added. The used numbers are
 * read before the update, because its callback works from the conversation it is given and does
 * not call the store.
 */
#include "internal/employees/hiring.h"

#include <algorithm>
#include <optional>

#include "internal/base/error_join.h"
#include "internal/base/text.h"
#include "internal/employees/employee_numbers.h"
#include "internal/employees/employee_record.h"
#include "internal/employees/organisation_lock.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/teammanager/participant.h"

namespace velmar::employees {
namespace {

// Both sides are trimmed and lowered, so " ALICE " clashes with a member called "alice".
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return base::LowerTrimmed(a) == base::LowerTrimmed(b);
}

// What a hire changed in the conversation beyond appending its participant, so a failed hire can
// take it back.
struct RosterChange {
  std::string participant_id;
  // An empty string and an unset value differ: a team without a leader type gives a set but empty
  // value, which the undo must still write back.
  std::optional<std::string> former_leader_type;     // set when the hire became the leader
  std::optional<domain::TeamAgentConfig> added_entry;  // set when the hire added a staff entry
};

// Replaces drawn values only where the input has something after trimming. A gender other than the
// two accepted values is ignored without an error.
void ApplyOverrides(const HireInput& input, domain::ConversationAgent& participant) {
  if (const std::string_view title = base::TrimSpace(input.Title); !title.empty()) participant.Title = title;
  if (const std::string_view text = base::TrimSpace(input.Description); !text.empty()) participant.Description = text;
  if (const std::string_view gender = base::TrimSpace(input.Gender);
      gender == domain::kEmployeeGenderMale || gender == domain::kEmployeeGenderFemale) {
    participant.Gender = gender;
  }
  // The drawn gender stays: a chosen appearance says nothing certain about it.
  if (const std::string_view look = base::TrimSpace(input.Appearance); !look.empty()) participant.Appearance = look;
}

// The change made inside the roster update: builds the participant and its numbered record from the
// conversation as read, appends the participant and reports both through the out-parameters.
base::Result<domain::Conversation> AddParticipant(domain::Conversation conversation, const HireInput& input,
                                                  base::Time now, const domain::NumberSet& stored_ids,
                                                  domain::ConversationAgent& participant, domain::Employee& employee,
                                                  RosterChange& change) {
  if (conversation.Kind == domain::kConversationKindCompany) return base::Fail("董事长办公室不能添加普通员工");
  // Runs before anything is built or changed, so it sees the roster without the new participant;
  // an empty function is skipped.
  if (input.Validate) VELMAR_TRY(input.Validate(conversation));

  participant = teammanager::NewParticipant(conversation.Participants, now, input.Config);
  if (const std::string_view name = base::TrimSpace(input.Name); !name.empty()) {
    for (const domain::ConversationAgent& member : conversation.Participants) {
      if (SameNameIgnoringCase(member.Name, name)) return base::Fail("团队中已存在员工：" + std::string(name));
    }
    participant.Name = name;
  }
  ApplyOverrides(input, participant);

  // Starts from a fresh value, so both optionals are unset unless the steps below set them.
  change = RosterChange{.participant_id = participant.ID};
  // Has to come before the participant is appended, or the roster would never be empty here, and
  // before NewEmployee, which reads IsLeader to choose the role.
  if (conversation.Participants.empty()) {
    participant.IsLeader = true;
    change.former_leader_type = conversation.Team.LeaderAgentType;
    conversation.Team.LeaderAgentType = participant.Type;
  }
  const std::string source(base::TrimSpace(input.SourceTemplateID));
  // A blank source means a custom employee and adds no entry. A second hire from 003 finds the
  // entry of the first and adds none.
  if (!source.empty() && !teamHasAgentType(conversation.Team.AgentTypes, source)) {
    change.added_entry = domain::TeamAgentConfig{.Type = source};
    conversation.Team.AgentTypes.push_back(*change.added_entry);
  }

  // Built only after the overrides and the leader flag are in place, because the record copies the
  // name, title, gender and appearance and takes its role from the flag.
  employee = NewEmployee(now, conversation, participant, input.Config);
  // Replaces the participant's type that NewEmployee put here: the record names the position hired
  // from, which is blank for a custom employee, while the participant keeps the configuration's
  // ID.
  employee.AgentType = source;
  employee.Personality = base::TrimSpace(input.Personality);

  // A roster member can bear a number that no stored record has. With 0001 only in the roster and
  // no records, the new employee gets 0002.
  domain::NumberSet used = stored_ids;
  for (const domain::ConversationAgent& member : conversation.Participants) {
    if (const std::string_view id = base::TrimSpace(member.EmployeeID); !id.empty()) used.emplace(id);
  }
  VELMAR_ASSIGN_OR_RETURN(employee.ID, NextEmployeeIDFromUsed(employee.Role, used));
  // The number and role are set before the append, so the roster's copy and the participant handed
  // back to the caller are the same.
  participant.EmployeeID = employee.ID;
  participant.Role = employee.Role;
  conversation.Participants.push_back(participant);
  conversation.UpdatedAt = now;
  return conversation;
}

// Takes a hire's participant out of the conversation again, with the leader type and staff entry it
// brought (where nothing changed them since).
base::Result<domain::Conversation> RemoveParticipant(domain::Conversation conversation, const RosterChange& change,
                                                     const std::string& leader_type) {
  // Matches by ID instead of restoring the old roster, so members that joined or changed in
  // between are kept.
  std::erase_if(conversation.Participants,
                [&](const domain::ConversationAgent& member) { return member.ID == change.participant_id; });
  // Goes back only while the leader type is still the one this hire set. If it went from blank to
  // 003 and then to 001, 001 stays.
  if (change.former_leader_type && conversation.Team.LeaderAgentType == leader_type) {
    conversation.Team.LeaderAgentType = *change.former_leader_type;
  }
  if (change.added_entry) {
    auto& entries = conversation.Team.AgentTypes;
    // The entry was appended, so the search runs from the end to find the latest equal one. A
    // reverse iterator's base() lies one past its element, hence the step: for 003 in [001, 003],
    // next(it).base() points at 003 itself.
    if (auto it = std::find(entries.rbegin(), entries.rend(), *change.added_entry); it != entries.rend()) {
      entries.erase(std::next(it).base());
    }
  }
  return conversation;
}

}  // namespace

// A blank type would match a blank entry, so AddParticipant rules out a blank source before
// asking.
bool teamHasAgentType(const std::vector<domain::TeamAgentConfig>& agent_types, std::string_view type) {
  const std::string_view wanted = base::TrimSpace(type);
  return std::ranges::any_of(agent_types,
                             [&](const domain::TeamAgentConfig& entry) { return base::TrimSpace(entry.Type) == wanted; });
}

base::Result<Hire> HireEmployee(const base::Context& ctx, store::ConversationStore* conversations,
                                store::EmployeeStore* employees, std::string_view conversation_id,
                                HireInput input, const base::Clock& clock) {
  if (conversations == nullptr || employees == nullptr) return base::Fail("缺少员工存储");
  if (base::TrimSpace(input.Config.ID).empty()) return base::Fail("员工运行配置 ID 不能为空");
  const base::Time now = clock.Now().UTC();

  // Kept in a named variable so that it lasts to the end of the function, which covers the undo as
  // well. Taking it after the listing would let two hires see the same free number.
  auto organisation = HoldOrganisationLock();
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> stored, employees->ListEmployees(ctx));
  const domain::NumberSet stored_ids = UsedEmployeeIDs(stored);

  // Filled by the callback through references; they hold the hire's values only once the update
  // has succeeded.
  domain::ConversationAgent participant;
  domain::Employee employee;
  RosterChange change;
  VELMAR_TRY(conversations->UpdateConversationParticipants(
      ctx, conversation_id, [&](domain::Conversation conversation) {
        return AddParticipant(std::move(conversation), input, now, stored_ids, participant, employee, change);
      }));

  if (base::Status created = employees->CreateEmployee(ctx, employee); !created) {
    // The undo must run even when the caller's context has just ended.
    base::Status undone = conversations->UpdateConversationParticipants(
        base::WithoutCancel(ctx), conversation_id, [&](domain::Conversation conversation) {
          return RemoveParticipant(std::move(conversation), change, participant.Type);
        });
    if (!undone) return base::Fail(*base::JoinErrors({created.error(), undone.error()}));
    return base::Fail(created.error());
  }
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          conversations->GetConversation(ctx, conversation_id));
  return Hire{.Participant = std::move(participant), .Employee = std::move(employee),
              .Conversation = std::move(conversation)};
}

}  // namespace velmar::employees
