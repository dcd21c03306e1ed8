// The executive assistant's team tools: list the team templates it may use, list the teams, create
// a team from a template and delete a team. The role policy gives them to the executive assistant
// alone, always.
//
// The tools hold nothing: the store, the calling conversation and the run engine's hooks come with
// each call's Execution. Every refusal and failure is returned as the call's error, whose text the
// run engine hands to the model; a success is a jsonToolResult.
//
// Thread-safety: one tool value serves any number of calls at once.
#pragma once

#include "internal/toolapi/tool.h"

namespace velmar::tools::team {

// "list_team_templates": {"team_templates": [{team_template_id, name, description, is_default}]}
// for every enabled, visible template with a non-blank ID, sorted by ID.
class ListTeamTemplatesTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// "list_teams": {"teams": [{team_id, team_name, team_template_id, workspace_path}]} for every
// conversation of kind "team" (never the chairman's office), sorted by team number, then name.
class ListTeamsTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// "create_team": creates a team from the template team_template_id named team_name in the folder
// workspace_path (all three required; no automatic name) and answers {"team": its summary}.
class CreateTeamTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// "delete_team" (asks the user first): deletes the team numbered team_id (letter case ignored) with
// its employees and records, unless it is the conversation the call runs in; then drops the run
// engine's session of it (DeleteSession) and cancels its runs that had not ended
// (CancelConversationRuns), each when the hook is there. Answers {"deleted": true, "team": its
// summary}.
class DeleteTeamTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

}  // namespace velmar::tools::team
