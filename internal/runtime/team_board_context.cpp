#include "internal/runtime/team_board_context.h"

#include <optional>
#include <vector>

#include "internal/base/time.h"
#include "internal/domain/employee.h"
#include "internal/domain/team_task.h"
#include "internal/runtime/system_prompt.h"

namespace velmar::runtime {
namespace {

// What the viewer's role is shown of the listing.
store::TeamTaskSelection selectionFor(const domain::Employee& viewer) {
  if (viewer.Role == domain::kEmployeeRoleTeamLeader) return {};
  if (viewer.Role == domain::kEmployeeRoleExecutiveAssistant) {
    return {.Of = store::TeamTaskSelection::Kind::kCompanyAttention};
  }
  return {.Of = store::TeamTaskSelection::Kind::kEmployeeWork, .EmployeeID = viewer.ID};
}

// RFC 3339 with whole seconds, in the time's own offset.
std::string dueText(const std::optional<base::Time>& due) {
  if (!due) return "未设置";
  return base::Time::FromUnix(due->Unix(), 0, due->OffsetSeconds()).FormatRFC3339Nano();
}

std::string taskLine(const domain::TeamTask& task) {
  std::string line = "- ID=" + task.ID + " | 状态=" + task.Status +
                     " | 负责人=" + (task.AssigneeEmployeeID.empty() ? "待认领" : task.AssigneeEmployeeID) +
                     " | 验收标准=" + task.AcceptanceCriteria + " | 截止=" + dueText(task.DueAt) +
                     " | revision=" + std::to_string(task.Revision);
  if (task.DispatchStatus == domain::kDispatchFailed) line += " | 派发失败=" + task.DispatchMessage;
  return line;
}

}  // namespace

std::string renderTeamBoardContext(const base::Context& ctx, store::EmployeeStore& employees,
                                   store::TeamTaskStore& board, const domain::AgentConfig& agent) {
  if (!agentMayUseBoard(agent.Toolbox)) return "";
  // Looked up by its participant: decoding the whole company for one employee would make every run
  // cost more as the company grows.
  auto found = employees.FindActiveEmployeeByParticipant(ctx, agent.ID);
  if (!found || !*found) return "";
  const domain::Employee& viewer = **found;
  domain::TeamTaskFilter filter;
  if (viewer.Role != domain::kEmployeeRoleExecutiveAssistant) filter.TeamID = viewer.TeamID;
  // The store picks the shown tasks and counts the rest, so a run decodes at most the lines it
  // shows, however large the board.
  auto shown = board.ListSelectedTeamTasks(ctx, filter, selectionFor(viewer), kBoardSummaryMaxTasks);
  if (!shown) return "";
  std::vector<std::string> lines = {"# team_board_context（动态摘要）", "以下最多 8 条，完整内容必须调用看板工具读取。"};
  if (viewer.Role == domain::kEmployeeRoleTeamLeader) {
    auto counts = board.CountTeamTasksByStatus(ctx, filter);
    if (!counts) return "";
    const auto count = [&](std::string_view status) {
      auto counted = counts->find(status);
      return std::to_string(counted == counts->end() ? 0 : counted->second);
    };
    lines.push_back("团队汇总：待认领 " + count(domain::kTaskUnclaimed) + "，进行中 " + count(domain::kTaskInProgress) +
                    "，待验收 " + count(domain::kTaskReview) + "，受阻 " + count(domain::kTaskBlocked) + "。");
  }
  for (const domain::TeamTask& task : *shown) lines.push_back(taskLine(task));
  if (shown->empty()) lines.emplace_back("- 当前没有需要关注的看板任务。");

  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace velmar::runtime
