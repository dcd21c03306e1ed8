/*
 * Turns a creation request into a stored team conversation whose members are employees. Create
 * settles the name, mode, staff entries, roster and numbers in turn, all under one hold of the
 * organisation lock, and passes the finished conversation to StoreTeam, which writes it and undoes
 * the employee records on failure. The name helpers read the stored conversations afresh, so their
 * answers hold only as long as that lock is kept.
 */
#include "internal/application/teamcreation/creation.h"

#include <set>
#include <utility>

#include "internal/agentmanager/manager.h"
#include "internal/base/error_join.h"
#include "internal/base/text.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/id.h"
#include "internal/employees/binding.h"
#include "internal/employees/organisation_lock.h"
#include "internal/groups/group_ids.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/errors.h"
#include "internal/store/settings_store.h"
#include "internal/teammanager/manager.h"
#include "internal/teams/errors.h"
#include "internal/teams/team_ids.h"

namespace velmar::application::teamcreation {

// EnsureUniqueTeamName returns this wrapped in a longer text, so callers have to match the error
// value and not compare texts.
const base::Error ErrTeamNameExists =
    base::Error::Sentinel("团队名称已存在", base::ErrorKind::kAlreadyExists);
const base::Error ErrTeamNameRequired =
    base::Error::Sentinel("请输入团队名称", base::ErrorKind::kInvalidArgument);
const base::Error ErrHiddenTeamTemplate =
    base::Error::Sentinel("创建团队不能选择隐藏团队模版", base::ErrorKind::kInvalidArgument);

namespace {

constexpr std::string_view kLeaderPosition = domain::kBuiltInKeyLeader;
constexpr std::string_view kAssistantPosition = domain::kBuiltInKeyExecutiveAssistant;

// A creation request that cannot be served as asked: the caller must change it.
base::Error refusal(std::string text) {
  // The kind separates these refusals from settings and store errors, which are passed on as they
  // came.
  return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument);
}

// The staff entry every team starts with.
domain::TeamAgentConfig LeaderEntry() {
  // A maximum and a starting count of 1 give the roster its one leader.
  return {.Type = std::string(kLeaderPosition), .MaxCount = 1, .InitialCount = 1, .AutoJoin = true};
}

// Whatever is not the company office counts, not only conversations of kind "team"; automatic
// numbering and the name check both rely on this.
bool OutsideOffice(const domain::Conversation& conversation) {
  return conversation.Kind != domain::kConversationKindCompany;
}

// The team is led by "001", whose fixed entry stands first; "001" and "005" stand nowhere else.
domain::ConversationTeam withMandatoryTeamLeader(domain::ConversationTeam team) {
  // Adding the leader before the loop puts it first wherever the template lists it. A template's
  // own "001" entry is dropped along with its counts: " 001 ", "003", "" and "005" become "001",
  // "003".
  std::vector<domain::TeamAgentConfig> entries = {LeaderEntry()};
  for (domain::TeamAgentConfig& entry : team.AgentTypes) {
    const std::string_view type = base::TrimSpace(entry.Type);
    if (type.empty() || type == kLeaderPosition || type == kAssistantPosition) continue;
    entry.Type = type;
    entries.push_back(std::move(entry));
  }
  team.LeaderAgentType = kLeaderPosition;
  team.AgentTypes = std::move(entries);
  return team;
}

// A blank ID is refused before the settings are read.
base::Result<domain::ConversationTeam> TemplateTeam(const base::Context& ctx, store::SettingsReader& settings,
                                                    std::string_view template_id) {
  const std::string id(base::TrimSpace(template_id));
  if (id.empty()) return base::Fail(refusal("请选择团队模版"));
  const teammanager::Manager manager(&settings);
  base::Result<domain::TeamConfig> config = manager.Resolve(ctx, id);
  if (!config) {
    // Only a missing template is the requester's mistake; other failures keep their own error.
    if (base::Is(config.error(), store::ErrNotFound)) return base::Fail(refusal("未知团队模版: " + id));
    return base::Fail(config.error());
  }
  // Checked once the template is found, so hidden and unknown templates get different errors.
  if (config->UserVisible == false) return base::Fail(ErrHiddenTeamTemplate);
  return manager.ConversationTeamFromConfig(ctx, *config);
}

// An empty team may staff every position a team leader may recruit.
base::Result<domain::ConversationTeam> EmptyTeam(const base::Context& ctx, store::SettingsReader& settings) {
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings current, settings.GetSettings(ctx));
  domain::ConversationTeam team;
  for (const domain::AgentConfig& position : current.Agents.Items) {
    if (domain::AgentRecruitableByTeamLeader(position)) {
      // Only the position is filled in, and the counts keep their defaults. The leader with its
      // starting count comes later, from withMandatoryTeamLeader.
      team.AgentTypes.push_back({.Type = std::string(base::TrimSpace(position.ID))});
    }
  }
  return team;
}

// Binds the roster and stores the conversation; when either fails, the records stored for it go
// again, so a failed creation leaves no employee behind.
base::Result<domain::Conversation> StoreTeam(const base::Context& ctx, store::SettingsReader& settings,
                                             store::ConversationStore& conversations,
                                             store::EmployeeStore& records, base::Time now,
                                             const domain::Conversation& conversation) {
  // Binding may fail after some records have been stored, which is why a failure here goes through
  // the clean-up below too.
  base::Result<domain::Conversation> bound =
      employees::BindConversationParticipants(ctx, settings, records, now, conversation);
  // A failed binding skips the conversation and carries its error into stored, so both kinds of
  // failure share one path.
  base::Status stored =
      bound ? conversations.CreateConversation(ctx, *bound) : base::Status(base::Fail(bound.error()));
  // The bound conversation is what was stored, so it is returned rather than the argument.
  if (stored) return bound;
  // The clean-up must run even when the caller's context has just ended.
  base::Status cleaned =
      employees::DeleteConversationEmployees(base::WithoutCancel(ctx), records, conversation.ID);
  // Joined so that the caller learns both why the creation failed and that records may remain.
  if (!cleaned) return base::Fail(*base::JoinErrors({stored.error(), cleaned.error()}));
  return base::Fail(stored.error());
}

}  // namespace

base::Result<domain::Conversation> Create(const base::Context& ctx, store::SettingsReader* settings,
                                          store::ConversationStore* conversations,
                                          store::EmployeeStore* employees, TeamCreationInput input,
                                          const base::Clock& clock) {
  // Comes first because the pointers are dereferenced from here on.
  if (settings == nullptr || conversations == nullptr || employees == nullptr) {
    return base::Fail(teams::ErrTeamStoreMissing);
  }
  // Kept in a local until Create returns. Were it released between the name check and the storing,
  // two requests could both find the same name free.
  auto organisation = employees::HoldOrganisationLock();

  std::string name(base::TrimSpace(input.Name));
  std::string_view name_source = domain::kNameSourceManual;
  // A name of blanks only counts as none, since it was trimmed above.
  if (name.empty()) {
    if (!input.AllowAutomaticName) return base::Fail(ErrTeamNameRequired);
    VELMAR_ASSIGN_OR_RETURN(name, NextAutomaticTeamName(ctx, *conversations));
    name_source = domain::kNameSourceAutoPending;
  }
  VELMAR_ASSIGN_OR_RETURN(const std::string mode, NormalizeCreationMode(input.Mode));
  const std::string workspace(base::TrimSpace(input.WorkspacePath));
  // Automatic names pass through here too; they were chosen as free across all folders, so one
  // folder cannot hold them.
  VELMAR_TRY(EnsureUniqueTeamName(ctx, *conversations, workspace, name));
  // Read once, so the roster, the employee records and both timestamps of the conversation agree.
  const base::Time now = clock.Now().UTC();

  // Only the chosen branch runs, so a template ID sent with mode "empty" is ignored.
  VELMAR_ASSIGN_OR_RETURN(domain::ConversationTeam team, mode == kCreationModeTemplate
                                                             ? TemplateTeam(ctx, *settings, input.TemplateID)
                                                             : EmptyTeam(ctx, *settings));
  if (!agentmanager::Manager(settings).FindEnabled(ctx, kLeaderPosition)) {
    return base::Fail(refusal("内置负责人岗位当前不可用"));
  }
  // Has to precede InitialParticipants, which draws the roster from these entries and would
  // otherwise miss the fixed leader.
  team = withMandatoryTeamLeader(std::move(team));
  VELMAR_ASSIGN_OR_RETURN(std::vector<domain::ConversationAgent> roster,
                          teammanager::Manager(settings).InitialParticipants(ctx, now, team));
  // Replaces a name brought along by the template. Later name checks read Team.Name, so it must
  // equal the title.
  team.Name = name;

  // The team and roster are moved in here; from this point they are reached only through the
  // conversation.
  domain::Conversation conversation{
      .ID = domain::NewID("conv"),
      .Kind = std::string(domain::kConversationKindTeam),
      .Title = name,
      .NameSource = std::string(name_source),
      .ThreadID = domain::NewID("thread"),
      .Team = std::move(team),
      .Participants = std::move(roster),
      .WorkspacePath = workspace,
      .WorkspaceRoots = std::move(input.WorkspaceRoots),
      .CreatedAt = now,
      .UpdatedAt = now,
  };
  // Both numbers are set before StoreTeam, so the conversation is stored with them already in
  // place.
  VELMAR_ASSIGN_OR_RETURN(conversation,
                          groups::AssignConversationGroupID(ctx, *conversations, std::move(conversation)));
  VELMAR_ASSIGN_OR_RETURN(conversation,
                          teams::AssignTeamID(ctx, *conversations, *employees, std::move(conversation)));
  return StoreTeam(ctx, *settings, *conversations, *employees, now, conversation);
}

base::Result<std::string> NextAutomaticTeamName(const base::Context& ctx,
                                                store::ConversationStore& conversations) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> stored,
                          conversations.ListConversations(ctx));
  std::set<std::string, std::less<>> taken;
  std::size_t teams = 0;
  // Names are gathered from all folders, which is stricter than EnsureUniqueTeamName with its
  // single folder.
  for (const domain::Conversation& conversation : stored) {
    if (!OutsideOffice(conversation)) continue;
    ++teams;
    taken.emplace(base::TrimSpace(conversation.Team.Name));
  }
  // Starts above the count, so gaps are not filled: with "团队1" and "团队3" stored, n begins at 3,
  // which is taken, and the result is "团队4". The loop ends because the set of taken names is
  // finite.
  for (std::size_t n = teams + 1;; ++n) {
    std::string name = "团队" + std::to_string(n);
    if (!taken.contains(name)) return name;
  }
}

// The match is exact after trimming: " empty " gives "empty", while "Empty" is refused. The result
// is a copy and does not depend on the caller's buffer.
base::Result<std::string> NormalizeCreationMode(std::string_view mode) {
  const std::string_view trimmed = base::TrimSpace(mode);
  if (trimmed == kCreationModeTemplate || trimmed == kCreationModeEmpty) return std::string(trimmed);
  return base::Fail(refusal("请选择空团队或团队模版"));
}

base::Status EnsureUniqueTeamName(const base::Context& ctx, store::ConversationStore& conversations,
                                  std::string_view workspace_path, std::string_view name) {
  const std::string_view wanted = base::TrimSpace(name);
  // Returns before the store is read, so a blank name passes even when listing would fail.
  if (wanted.empty()) return base::Ok();
  const std::string_view folder = base::TrimSpace(workspace_path);
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> stored,
                          conversations.ListConversations(ctx));
  // The same name in another folder is allowed. Blank workspace paths count as one folder, so two
  // teams without a workspace cannot share a name.
  for (const domain::Conversation& conversation : stored) {
    if (OutsideOffice(conversation) && base::TrimSpace(conversation.WorkspacePath) == folder &&
        base::TrimSpace(conversation.Team.Name) == wanted) {
      return base::Fail(
          base::Error::WrapWithText(ErrTeamNameExists.Text() + "：" + std::string(wanted), ErrTeamNameExists));
    }
  }
  return base::Ok();
}

}  // namespace velmar::application::teamcreation
