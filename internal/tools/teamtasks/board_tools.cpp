/*
 * Makes one shared, immutable instance of each board tool over the same collaborators.
 */
#include "internal/tools/teamtasks/board_tools.h"

#include "internal/tools/teamtasks/manager_tools.h"
#include "internal/tools/teamtasks/member_tools.h"

namespace velmar::tools::teamtasks {
namespace {

template <class... Tools>
toolapi::ToolList made(const BoardToolDeps& deps) {
  // Braced pack expansion keeps the order of the template arguments, so the type list in
  // BoardTools fixes the order of the result. A new tool needs its place there.
  return {std::make_shared<const Tools>(deps)...};
}

}  // namespace

toolapi::ToolList BoardTools(const BoardToolDeps& deps) {
  return made<TeamTaskListTool, TeamTaskReadTool, TeamTaskPlanUpdateTool, TeamTaskClaimTool, TeamTaskSubmitTool,
              TeamTaskBlockTool, TeamTaskManageCreateTool, TeamTaskUpdateTool, TeamTaskDependenciesUpdateTool,
              TeamTaskAssignTool, TeamTaskAcceptTool, TeamTaskRejectTool, TeamTaskResumeTool, TeamTaskArchiveTool,
              TeamTaskRetryDispatchTool, TeamTaskCollaboratorsUpdateTool, TeamTaskCancelTool,
              CompanyTeamTaskCreateTool>(deps);
}

}  // namespace velmar::tools::teamtasks
