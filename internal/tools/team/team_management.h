// The executive assistant's team tools: list the team templates it may use, list the teams, create
// a team from a template and delete a team. The role policy gives them to the executive assistant
// alone, always.
//
// Each tool takes the store views it works on and, for delete_team, the run engine's hooks when it is
// constructed; the calling conversation comes with each call's Execution. A tool built with a view
// missing refuses every call with "缺少团队存储" (teams::ErrTeamStoreMissing). Every refusal and
// failure is returned as the call's error, whose text the run engine hands to the model; a success
// is a jsonToolResult.
//
// Thread-safety: one tool value serves any number of calls at once; the hooks are called from the
// calling run's task.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/domain/id.h"
#include "internal/store/conversation_store.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/tool.h"
#include "internal/tools/team/organisation_stores.h"

namespace velmar::store {
class EmployeeStore;
class RunStore;
}  // namespace velmar::store

namespace velmar::tools::team {

// "list_team_templates": {"team_templates": [{team_template_id, name, description, is_default}]}
// for every enabled, visible template with a non-blank ID, sorted by ID.
class ListTeamTemplatesTool final : public toolapi::Tool {
 public:
  explicit ListTeamTemplatesTool(std::shared_ptr<store::SettingsReader> settings)
      : settings_(std::move(settings)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::SettingsReader> settings_;
};

// "list_teams": {"teams": [{team_id, team_name, team_template_id, workspace_path}]} for every
// conversation of kind "team" (never the chairman's office), sorted by team number, then name.
class ListTeamsTool final : public toolapi::Tool {
 public:
  explicit ListTeamsTool(std::shared_ptr<store::ConversationStore> conversations)
      : conversations_(std::move(conversations)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  std::shared_ptr<store::ConversationStore> conversations_;
};

// "create_team": creates a team from the template team_template_id named team_name in the folder
// workspace_path (all three required; no automatic name) and answers {"team": its summary}.
class CreateTeamTool final : public toolapi::Tool {
 public:
  explicit CreateTeamTool(OrganisationStores stores) : stores_(std::move(stores)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  OrganisationStores stores_;
};

struct DeleteTeamToolDeps {
  std::shared_ptr<store::ConversationStore> Conversations;  // the team and its records
  std::shared_ptr<store::EmployeeStore> Employees;          // the team's employee records
  std::shared_ptr<store::RunStore> Runs;                    // the team's runs that had not ended
  // Drops the run engine's cached session of a conversation, so its next run reloads it.
  std::function<void(std::string_view conversation_id)> DropSession;
  // Cancels the tracked runs of a conversation that has just been deleted; run_ids are its runs that
  // had not ended when they were read, before the delete removed them.
  std::function<void(std::string_view conversation_id, const std::vector<domain::ID>& run_ids)>
      CancelConversationRuns;
};

// "delete_team" (asks the user first): deletes the team numbered team_id (letter case ignored) with
// its employees and records, unless it is the conversation the call runs in; then drops the run
// engine's session of it (DropSession) and cancels its runs that had not ended
// (CancelConversationRuns), each when the hook is there. Answers {"deleted": true, "team": its
// summary}.
class DeleteTeamTool final : public toolapi::Tool {
 public:
  explicit DeleteTeamTool(DeleteTeamToolDeps deps) : deps_(std::move(deps)) {}

  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  DeleteTeamToolDeps deps_;
};

}  // namespace velmar::tools::team
