// The board tools every team member works its own tasks with: team_task_list, team_task_read,
// team_task_plan_update, team_task_claim, team_task_submit and team_task_block (board_tool.h for
// what they share). The listing and the reading answer with JSON; the three status actions with
// "看板已更新：<title>（<status>, revision: <n>）".
//
// Thread-safety: as BoardTool.
#pragma once

#include "internal/tools/teamtasks/board_tool.h"

namespace velmar::tools::teamtasks {

// The tasks of the caller's team, or for the executive assistant of every team or the one it
// names; archived and cancelled tasks only with "include_archived" the JSON value true. Each comes
// with its progress.
class TeamTaskListTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// One task with its participants' plans and its progress; any identified employee may read.
class TeamTaskReadTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Replaces the caller's own plan on a task with a full snapshot; not for the executive assistant.
class TeamTaskPlanUpdateTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

class TeamTaskClaimTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

// Submits for acceptance and hands the task to its reviewer.
class TeamTaskSubmitTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

class TeamTaskBlockTool final : public BoardTool {
 public:
  using BoardTool::BoardTool;
  base::Result<domain::ToolResult> Execute(const base::Context& ctx,
                                           const toolapi::Execution& execution) const override;
  toolapi::Spec Spec() const override;
};

}  // namespace velmar::tools::teamtasks
