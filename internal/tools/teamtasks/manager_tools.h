// The board tools with which team leaders manage their team's board and the executive assistant
// the company's (board_tool.h for what they share): creating tasks (team_task_manage_create in the
// leader's own team, company_team_task_create by the assistant in a named team, with the
// chairman's origin), editing a task's definition, its dependencies and its collaborators, and the
// status actions assign, accept, reject, resume, archive, retry_dispatch and cancel.
//
// Who may call: the creation in a team and the collaborators only a team leader; the company
// creation only the executive assistant; everything else a leader or the assistant, except accept,
// which the assistant may not (a task of the chairman's origin is the chairman's to accept).
//
// Thread-safety: as BoardTool.
#pragma once

#include <string_view>

#include "internal/tools/teamtasks/board_tool.h"

namespace velmar::tools::teamtasks {

class TeamTaskManageCreateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

class CompanyTeamTaskCreateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Title, detail, acceptance criteria, priority and due time, each only when its key is given (an
// empty due time clears it); the assignee is told to read the task again.
class TeamTaskUpdateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Replaces the upstream tasks: a task that can start is handed out again, one whose new upstream
// is unfinished waits; the assignee is told unless the hand-over told it.
class TeamTaskDependenciesUpdateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

class TeamTaskCollaboratorsUpdateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// One managing status action of the board; the tools below are its rows.
struct ManagerAction {
  std::string_view Name;         // the tool's name
  std::string_view Action;       // the board's action
  std::string_view Description;  // what the model is told
  bool AdmitsAssistant = true;
  std::string_view ArgumentKey;  // the action's own argument, or empty
  std::string_view ArgumentDescription;
  bool ArgumentRequired = false;
};

class TeamTaskStatusActionTool : public BoardTool {
 public:
  TeamTaskStatusActionTool(BoardToolDeps deps, const ManagerAction& action)
      : BoardTool(std::move(deps)), action_(action) {}
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;

 private:
  const ManagerAction& action_;
};

class TeamTaskAssignTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskAssignTool(BoardToolDeps deps);
};
class TeamTaskAcceptTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskAcceptTool(BoardToolDeps deps);
};
class TeamTaskRejectTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskRejectTool(BoardToolDeps deps);
};
class TeamTaskResumeTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskResumeTool(BoardToolDeps deps);
};
class TeamTaskArchiveTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskArchiveTool(BoardToolDeps deps);
};
class TeamTaskRetryDispatchTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskRetryDispatchTool(BoardToolDeps deps);
};
class TeamTaskCancelTool final : public TeamTaskStatusActionTool {
 public:
  explicit TeamTaskCancelTool(BoardToolDeps deps);
};

}  // namespace velmar::tools::teamtasks
