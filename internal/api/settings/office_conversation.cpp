/*
 * Finds the assistant's office among the stored conversations or builds one, and keeps the
 * assistant's personality in its employee record. ensureAssistantConversation drives the work: it
 * settles the position ID, asks findOffice for a match, and otherwise passes a conversation
 * through newOffice, the group and team numbering and storeOffice. The order matters, because the
 * personality can be written only once the participant has an employee ID, and the conversation is
 * stored only after that. Both paths end in saveGeneratedAssistantPersonality, so an existing
 * office also takes on the profile's current personality.
 */
#include "internal/api/settings/office_conversation.h"

#include <optional>
#include <vector>

#include "internal/base/error_join.h"
#include "internal/base/text.h"
#include "internal/domain/assistant_personality.h"
#include "internal/domain/id.h"
#include "internal/employees/binding.h"
#include "internal/employees/organisation_lock.h"
#include "internal/groups/group_ids.h"
#include "internal/resources/appearance.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"
#include "internal/teammanager/manager.h"
#include "internal/teams/team_ids.h"

namespace velmar::api::settings {
namespace {

// Returns a copy of the first match, or nullopt when no company conversation has such a
// participant. Other kinds are skipped even if the assistant takes part in them.
std::optional<domain::Conversation> findOffice(const std::vector<domain::Conversation>& conversations,
                                               std::string_view position_id) {
  for (const domain::Conversation& conversation : conversations) {
    if (conversation.Kind != domain::kConversationKindCompany) continue;
    for (const domain::ConversationAgent& participant : conversation.Participants) {
      // newOffice guarantees the type match for the offices it builds; the ID is accepted as well.
      if (participant.ID == position_id || participant.Type == position_id) return conversation;
    }
  }
  return std::nullopt;
}

// The new office, not yet numbered or stored.
base::Result<domain::Conversation> newOffice(const base::Context& ctx, store::SettingsReader& settings,
                                             base::Time now, std::string_view workspace_path,
                                             std::string_view position_id,
                                             const domain::AssistantProfile& profile) {
  // Borrows settings by pointer, which is enough because the manager does not outlive this call.
  const teammanager::Manager manager(&settings);
  base::Result<domain::TeamConfig> config = manager.Resolve(ctx, kCompanyOfficeTemplateID);
  if (!config) return base::Fail(base::Error::Wrap("董事长办公室团队模板不可用", config.error()));
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTeam team, manager.ConversationTeamFromConfig(ctx, *config));
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationAgent> participants,
                          manager.InitialParticipants(ctx, now, team));
  // The size is tested first, so participants[0] is not touched when the list is empty. Requiring
  // the type to equal position_id also lets findOffice recognise this office on the next call;
  // without it each call could build another one.
  if (participants.size() != 1 || participants[0].Type != position_id) {
    return base::Fail("董事长办公室团队模板必须只包含董事长助理岗位");
  }
  // A reference into participants, so the edits below land in the list that is moved into the
  // conversation at the end.
  domain::ConversationAgent& assistant = participants[0];
  const std::string_view name = base::TrimSpace(profile.Name);
  // A blank profile name gives way to the default title, while the title is copied as it stands. A
  // profile with the name "  " thus yields an assistant named kDefaultAssistantTitle.
  assistant.Name = std::string(name.empty() ? domain::kDefaultAssistantTitle : name);
  assistant.Title = profile.Title;
  assistant.Description = profile.Title;
  assistant.Appearance = resources::ValidAssistantAppearance(profile.Appearance);
  // Derived from the appearance after validation, so gender and appearance agree even when the
  // profile's own value was replaced.
  assistant.Gender = resources::EmployeeGenderFromAppearance(assistant.Appearance);
  assistant.JoinedAt = now;
  // Carries no group or team number yet; ensureAssistantConversation assigns both before storing.
  return domain::Conversation{
      .ID = domain::NewID("conv"),
      .Kind = std::string(domain::kConversationKindCompany),
      .Title = config->Name,
      .ThreadID = domain::NewID("thread"),
      .Team = std::move(team),
      .Participants = std::move(participants),
      .WorkspacePath = std::string(workspace_path),
      .CreatedAt = now,
      .UpdatedAt = now,
  };
}

// Binds the assistant's employee record, gives it the personality and stores the office; when any
// of it fails, the records made for the office go again.
base::Status storeOffice(const base::Context& ctx, store::SettingsReader& settings,
                         store::ConversationStore& conversations, store::EmployeeStore& records,
                         base::Time now, domain::Conversation& office,
                         const domain::AssistantPersonality& personality) {
  // The lambda gives the three steps one exit: the macros return from it and not from storeOffice,
  // so a failure in any step reaches the clean-up below.
  base::Status stored = [&]() -> base::Status {
    // Must come first, since the personality is saved by way of the employee ID that binding gives
    // the participant. The bound version replaces the caller's office.
    VELMAR_ASSIGN_OR_RETURN(office,
                            employees::BindConversationParticipants(ctx, settings, records, now, office));
    VELMAR_TRY(saveGeneratedAssistantPersonality(ctx, records, office, personality, now));
    // Stored last, so a conversation is not written unless its assistant's record and personality
    // are in place.
    return conversations.CreateConversation(ctx, office);
  }();
  if (stored) return stored;
  // The clean-up must run even when the caller's context has just ended.
  base::Status cleaned = employees::DeleteConversationEmployees(base::WithoutCancel(ctx), records, office.ID);
  // When the clean-up fails too, both errors are reported; otherwise the caller gets the error
  // that stopped the store.
  if (!cleaned) return base::Fail(*base::JoinErrors({stored.error(), cleaned.error()}));
  return stored;
}

}  // namespace

base::Result<std::string> resolveAssistantPositionID(const base::Context& ctx, store::SettingsReader& settings,
                                                     const domain::AssistantProfile& profile) {
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings current, settings.GetSettings(ctx));
  const std::string_view title = base::TrimSpace(profile.Title);
  const std::string wanted(title.empty() ? domain::kDefaultAssistantTitle : title);
  for (const domain::AgentConfig& position : current.Agents.Items) {
    // Disabled positions are passed over, so a disabled one does not hide a later enabled one of
    // the same name. After trimming, the names must match exactly.
    if (position.Enabled && base::TrimSpace(position.Name) == wanted) return position.ID;
  }
  return base::Fail("请先创建并启用“" + wanted + "”岗位");
}

base::Status saveGeneratedAssistantPersonality(const base::Context& ctx, store::EmployeeStore& employees,
                                               const domain::Conversation& conversation,
                                               const domain::AssistantPersonality& personality,
                                               base::Time at) {
  const std::string description = domain::AssistantPersonalityDescription(personality);
  // Tested before the search for the assistant, so a conversation without an assistant record is
  // no error when there is nothing to write.
  if (description.empty()) return base::Ok();
  const domain::ConversationAgent* assistant = nullptr;
  for (const domain::ConversationAgent& participant : conversation.Participants) {
    // Both conditions are needed: an executive assistant not yet bound to an employee has no
    // record to write to.
    if (participant.Role == domain::kEmployeeRoleExecutiveAssistant && !base::TrimSpace(participant.EmployeeID).empty()) {
      assistant = &participant;
      break;
    }
  }
  if (assistant == nullptr) return base::Fail("董事长助理缺少员工档案");
  // The whole record is read, two fields are changed and it is written back, so its other fields
  // keep their values.
  base::Result<domain::Employee> employee =
      employees.GetEmployee(ctx, base::TrimSpace(assistant->EmployeeID));
  if (!employee) return base::Fail(base::Error::Wrap("读取董事长助理员工档案失败", employee.error()));
  employee->Personality = description;
  employee->UpdatedAt = at.UTC();
  if (base::Status saved = employees.UpdateEmployee(ctx, *employee); !saved) {
    return base::Fail(base::Error::Wrap("保存董事长助理性格失败", saved.error()));
  }
  return base::Ok();
}

base::Result<domain::Conversation> ensureAssistantConversation(
    const base::Context& ctx, store::SettingsReader& settings, store::ConversationStore& conversations,
    store::EmployeeStore& records, std::string_view workspace_path, const domain::AssistantProfile& profile,
    const base::Clock& clock) {
  // The named local holds the lock until the function returns. It has to be taken before the
  // listing, or another request could store an office between the search and the store.
  auto organisation = employees::HoldOrganisationLock();
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> stored,
                          conversations.ListConversations(ctx));
  std::string position_id(base::TrimSpace(profile.AgentID));
  // The profile's own agent ID wins; the lookup by title, which reads the settings, runs only when
  // that ID is blank.
  if (position_id.empty()) {
    VELMAR_ASSIGN_OR_RETURN(position_id, resolveAssistantPositionID(ctx, settings, profile));
  }

  // Read once, so the conversation, the participant's joining time and the employee update share
  // the same instant.
  const base::Time now = clock.Now().UTC();
  if (std::optional<domain::Conversation> office = findOffice(stored, position_id)) {
    // A failure here is returned in place of the office, although the office itself exists.
    VELMAR_TRY(saveGeneratedAssistantPersonality(ctx, records, *office, profile.Personality, now));
    return *office;
  }

  VELMAR_ASSIGN_OR_RETURN(
      domain::Conversation office,
      newOffice(ctx, settings, now, base::TrimSpace(workspace_path), position_id, profile));
  // Both numbers are set before storeOffice, which writes the conversation as it stands at that
  // point. Each step consumes office and hands back the numbered version.
  VELMAR_ASSIGN_OR_RETURN(office, groups::AssignConversationGroupID(ctx, conversations, std::move(office)));
  VELMAR_ASSIGN_OR_RETURN(office, teams::AssignTeamID(ctx, conversations, records, std::move(office)));
  // Takes office by reference and leaves the bound version in it, so the value returned below
  // includes the employee binding.
  VELMAR_TRY(storeOffice(ctx, settings, conversations, records, now, office, profile.Personality));
  return office;
}

}  // namespace velmar::api::settings
