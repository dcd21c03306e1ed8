/*
 * Answers the two listing tools as plain text, one line per position, group or employee. Each
 * Execute resolves the caller through currentEmployee, and employeeVisibleTo then bounds which
 * employees are counted or listed. A team leader takes a separate path in list_positions, which
 * reads the team's staff list and the enabled positions instead of employees. Missing rights and
 * empty results become ordinary content, while store failures are passed up through the
 * assign-or-return macros.
 */
#include "internal/tools/team/roster_tools.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "internal/agentmanager/manager.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/team/group_target.h"
#include "internal/tools/team/roster.h"

namespace velmar::tools::team {
namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

// One line per distinct normalised title and role of the visible employees; the title shown is that
// of the last employee counted under it.
std::vector<std::string> renderEmployeePositionSummaries(const std::vector<domain::Employee>& employees,
                                                         const domain::Employee& viewer) {
  struct Summary {
    std::string title;
    std::string role;
    int count = 0;
  };
  // Title and role together form the key: " QA Lead " and "qa lead" under one role count as 2 on
  // one line, while the same title under two roles gives two lines.
  std::map<std::string, Summary> summaries;
  for (const domain::Employee& employee : employees) {
    if (!employeeVisibleTo(viewer, employee)) continue;
    std::string title(base::TrimSpace(employee.Title));
    // Employees without a title are counted together with those actually titled 员工 in the same
    // role.
    if (title.empty()) title = "员工";
    Summary& summary = summaries[base::LowerTrimmed(title) + "|" + employee.Role];
    summary.title = title;
    summary.role = employee.Role;
    ++summary.count;
  }
  std::vector<std::string> lines;
  for (const auto& [key, s] : summaries) lines.push_back("- title=" + s.title + "; role=" + s.role + "; count=" + std::to_string(s.count));
  // The map is ordered by lower-cased key, not by the text shown. Titles "b" and "C" leave the map
  // in that order, but in byte order the line with "C" comes first.
  std::ranges::sort(lines);
  return lines;
}

base::Result<std::string> listEmployeePositions(const base::Context& ctx, store::EmployeeStore& store,
                                                const domain::Employee& caller) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> employees, store.ListEmployees(ctx));
  const std::vector<std::string> lines = renderEmployeePositionSummaries(employees, caller);
  return lines.empty() ? "当前没有可查询的岗位。" : JoinLines(lines);
}

base::Result<std::string> listTeamRecruitablePositions(const base::Context& ctx,
                                                       const OrganisationStores& stores,
                                                       const toolapi::Execution& execution) {
  // The staff list is read from the store by ID, not from the conversation carried in the
  // execution, so a staffing change stored in the meantime is seen.
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation conversation,
                          stores.Conversations->GetConversation(ctx, execution.Conversation.ID));
  const agentmanager::Manager positions(stores.Settings.get());
  std::vector<std::string> lines;
  for (const domain::TeamAgentConfig& entry : conversation.Team.AgentTypes) {
    const std::string type(base::TrimSpace(entry.Type));
    // These two types are also refused to a leader by recruit_employee, so listing them would
    // offer hires that cannot succeed.
    if (type.empty() || type == "001" || type == "005") continue;
    // A failed lookup drops the one position and the listing goes on, so a disabled position does
    // not turn the call into an error.
    auto position = positions.FindEnabled(ctx, type);
    if (!position || !domain::AgentRecruitableByTeamLeader(*position)) continue;
    std::string title(base::TrimSpace(position->Name));
    if (title.empty()) title = type;
    lines.push_back("- title=" + title + "; position_type=" + type + "; max_count=" + std::to_string(entry.MaxCount) +
                    "; auto_join=" + (entry.AutoJoin ? "true" : "false"));
  }
  std::ranges::sort(lines);
  return lines.empty() ? "当前团队没有可招聘岗位。" : JoinLines(lines);
}

std::string EmployeeLine(const domain::Employee& e) {
  return "- target_id=" + e.ID + "; type=employee; employee_id=" + e.ID + "; name=" + e.Name + "; title=" + e.Title +
         "; role=" + e.Role + "; team_id=" + e.TeamID + "; team_name=" + e.TeamName +
         "; work_directory=" + e.WorkspacePath + "; agent_id=" + e.ParticipantID;
}

// The fields must already be lower-cased and trimmed, because Accept normalises only the
// employee's side. An empty field matches everything, and the fields that are set must all match.
struct EmployeeFilters {
  std::string role;
  std::string title;
  std::string team_name;

  bool None() const { return role.empty() && title.empty() && team_name.empty(); }
  bool Accept(const domain::Employee& e) const {
    return (role.empty() || base::LowerTrimmed(e.Role) == role) &&
           (title.empty() || base::LowerTrimmed(e.Title) == title) &&
           (team_name.empty() || base::LowerTrimmed(e.TeamName) == team_name);
  }
};

}  // namespace

toolapi::Spec ListPositionsTool::Spec() const {
  return {.Name = "list_positions",
          .Description =
              "按权限列出当前员工可查询的岗位和权限角色。需要按岗位查询员工前先用它确认 title 或 role。",
          .Parameters = {{"type", "object"}, {"properties", base::AnyJson::object()}},
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ListPositionsTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  // With incomplete stores the constructor leaves Employees null, which yields no caller here. The
  // dereferences of stores_ further down are therefore reached only with a full set and carry no
  // null test of their own.
  const auto caller =
      currentEmployee(ctx, stores_.Employees.get(), execution.AgentConfig.ID, execution.Conversation);
  if (!caller) return toolapi::callResult(execution.Call, "当前员工尚未绑定工号，不能查询岗位。");
  const std::string& role = caller->Role;
  if (role == domain::kEmployeeRoleTeamLeader) {
    VELMAR_ASSIGN_OR_RETURN(std::string text, listTeamRecruitablePositions(ctx, stores_, execution));
    return toolapi::callResult(execution.Call, std::move(text));
  }
  if (role == domain::kEmployeeRoleChairman || role == domain::kEmployeeRoleExecutiveAssistant ||
      role == domain::kEmployeeRoleEmployee) {
    VELMAR_ASSIGN_OR_RETURN(std::string text, listEmployeePositions(ctx, *stores_.Employees, *caller));
    return toolapi::callResult(execution.Call, std::move(text));
  }
  return toolapi::callResult(execution.Call, "当前权限不能查询岗位。");
}

toolapi::Spec ListEmployeesTool::Spec() const {
  // Execute also takes "position" for title and "teamName" for team_name; these spellings are
  // accepted without being advertised.
  const base::AnyJson properties = {
      {"role", {{"type", "string"}, {"description", "按权限角色过滤，例如 team_leader、employee、executive_assistant。"}}},
      {"title", {{"type", "string"}, {"description", "按岗位过滤，例如 后端工程师、产品经理、董事长助理。"}}},
      {"team_name", {{"type", "string"}, {"description", "按团队名称过滤。普通员工只能看到本团队员工。"}}}};
  return {.Name = "list_employees",
          .Description =
              "按权限列出当前员工可发送消息的目标，包含当前群聊群号和员工工号、团队编号、工位路径。可用 "
              "role、title、"
              "team_name 缩小员工范围；发送消息前先用它确认 target_id。",
          .Parameters = {{"type", "object"}, {"properties", properties}},
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ListEmployeesTool::Execute(const base::Context& ctx,
                                                            const toolapi::Execution& execution) const {
  if (!employees_) return base::Fail("missing store");
  // Loaded before the caller is resolved, so a store failure is reported as an error even to an
  // agent without an employee record.
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Employee> employees, employees_->ListEmployees(ctx));
  const auto caller =
      currentEmployee(ctx, employees_.get(), execution.AgentConfig.ID, execution.Conversation);
  if (!caller) return toolapi::callResult(execution.Call, "当前员工尚未绑定工号，不能查询员工。");
  const toolapi::ToolArguments& arguments = execution.Call.Arguments;
  const EmployeeFilters filters{
      .role = base::LowerTrimmed(toolapi::stringArgAny(arguments, {"role"})),
      .title = base::LowerTrimmed(toolapi::stringArgAny(arguments, {"title", "position"})),
      .team_name = base::LowerTrimmed(toolapi::stringArgAny(arguments, {"team_name", "teamName"}))};
  std::vector<std::string> lines;
  // The group has no role or title to match, so any filter leaves it out. That also means a
  // conversation without a group number fails only the unfiltered call; a filtered one still lists
  // employees.
  if (filters.None()) {
    VELMAR_ASSIGN_OR_RETURN(const std::string group_id, groupTargetID(execution.Conversation));
    lines.push_back("- target_id=" + group_id + "; type=group; name=" + conversationGroupName(execution.Conversation));
  }
  for (const domain::Employee& employee : employees) {
    // Visibility is tested apart from the filters, so a filter can narrow the list but cannot
    // reach another team's employees.
    if (employeeVisibleTo(*caller, employee) && filters.Accept(employee)) lines.push_back(EmployeeLine(employee));
  }
  // Reached only with a filter set, since an unfiltered call has already added the group line or
  // returned an error.
  if (lines.empty()) return toolapi::callResult(execution.Call, "当前没有可联系的员工。");
  return toolapi::callResult(execution.Call, JoinLines(lines));
}

}  // namespace velmar::tools::team
