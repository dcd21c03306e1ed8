#include "internal/tools/builtins.h"

#include <array>
#include <map>
#include <memory>

#include "internal/tools/read_employee_tool.h"
#include "internal/tools/read_messages_tool.h"
#include "internal/tools/recruit_employee_tool.h"
#include "internal/tools/roster_tools.h"
#include "internal/tools/send_message_tool.h"
#include "internal/tools/team_management.h"

#include "internal/tools/bash_tool.h"
#include "internal/tools/edit_tool.h"
#include "internal/tools/glob_tool.h"
#include "internal/tools/grep_tool.h"
#include "internal/tools/invoke_skill_tool.h"
#include "internal/tools/read_tool.h"
#include "internal/tools/web_fetch_tool.h"
#include "internal/tools/web_search_tool.h"
#include "internal/tools/write_tool.h"

namespace velmar::tools {
namespace {

constexpr std::array<BuiltinTool, 60> kBuiltinTable = {{
    {"list_team_templates", kPermissionNone},
    {"list_teams", kPermissionNone},
    {"create_team", kPermissionNone},
    {"delete_team", kPermissionAsk},
    {"recruit_employee", kPermissionNone},
    {"send_message", kPermissionNone},
    {"read_messages", kPermissionNone},
    {"list_positions", kPermissionNone},
    {"list_employees", kPermissionNone},
    {"read_employee", kPermissionReadonly},
    {"team_task_list", kPermissionReadonly},
    {"team_task_read", kPermissionReadonly},
    {"team_task_plan_update", kPermissionNone},
    {"team_task_claim", kPermissionNone},
    {"team_task_submit", kPermissionNone},
    {"team_task_block", kPermissionNone},
    {"team_task_manage_create", kPermissionNone},
    {"team_task_update", kPermissionNone},
    {"team_task_dependencies_update", kPermissionNone},
    {"team_task_assign", kPermissionNone},
    {"team_task_accept", kPermissionNone},
    {"team_task_reject", kPermissionNone},
    {"team_task_resume", kPermissionNone},
    {"team_task_archive", kPermissionNone},
    {"team_task_retry_dispatch", kPermissionNone},
    {"team_task_collaborators_update", kPermissionNone},
    {"team_task_cancel", kPermissionNone},
    {"company_team_task_create", kPermissionNone},
    {"read", kPermissionReadonly},
    {"write", kPermissionNone},
    {"edit", kPermissionNone},
    {"glob", kPermissionReadonly},
    {"grep", kPermissionReadonly},
    {"bash", kPermissionNone},
    {"web_search", kPermissionReadonly},
    {"web_fetch", kPermissionReadonly},
    {"capture_screen", kPermissionReadonly},
    {"capture_camera", kPermissionReadonly},
    {"chairman_todo_list", kPermissionReadonly},
    {"chairman_todo_create", kPermissionNone},
    {"chairman_todo_update", kPermissionNone},
    {"chairman_todo_archive", kPermissionNone},
    {"invoke_skill", kPermissionReadonly},
    {"register_reminder", kPermissionNone},
    {"list_reminders", kPermissionReadonly},
    {"cancel_reminder", kPermissionNone},
    {"pause_reminder", kPermissionNone},
    {"resume_reminder", kPermissionNone},
    {"archive_reminder", kPermissionNone},
    {"start_audio_recording", kPermissionAsk},
    {"audio_recording_status", kPermissionReadonly},
    {"stop_audio_recording", kPermissionAsk},
    {"read_audio_transcript", kPermissionReadonly},
    {"speak_text", kPermissionNone},
    {"list_business_circle_posts", kPermissionReadonly},
    {"read_business_circle_post", kPermissionReadonly},
    {"publish_business_circle_post", kPermissionAsk},
    {"comment_business_circle_post", kPermissionAsk},
    {"react_business_circle_content", kPermissionNone},
    {"delete_business_circle_content", kPermissionAsk},
}};

using NewTool = std::shared_ptr<const Tool> (*)();

template <class T>
std::shared_ptr<const Tool> Make() {
  return std::make_shared<const T>();
}

// How each built-in tool that has been written is made, by table name. A tool joins here when it is
// written; Builtins() takes the table's order whatever the order here.
const std::map<std::string_view, NewTool>& Constructors() {
  static const std::map<std::string_view, NewTool> constructors = {
      {"list_team_templates", &Make<ListTeamTemplatesTool>},
      {"list_teams", &Make<ListTeamsTool>},
      {"create_team", &Make<CreateTeamTool>},
      {"delete_team", &Make<DeleteTeamTool>},
      {"recruit_employee", &Make<RecruitEmployeeTool>},
      {"send_message", &Make<SendMessageTool>},
      {"read_messages", &Make<ReadMessagesTool>},
      {"list_positions", &Make<ListPositionsTool>},
      {"list_employees", &Make<ListEmployeesTool>},
      {"read_employee", &Make<ReadEmployeeTool>},
      {"read", &Make<ReadTool>},
      {"write", &Make<WriteTool>},
      {"edit", &Make<EditTool>},
      {"web_search", &Make<WebSearchTool>},
      {"web_fetch", &Make<WebFetchTool>},
      {"glob", &Make<GlobTool>},
      {"grep", &Make<GrepTool>},
      {"bash", &Make<BashTool>},
      {"invoke_skill", &Make<InvokeSkillTool>},
  };
  return constructors;
}

}  // namespace

std::span<const BuiltinTool> BuiltinTable() { return kBuiltinTable; }

ToolList Builtins() {
  ToolList tools;
  for (const BuiltinTool& row : kBuiltinTable) {
    if (auto it = Constructors().find(row.Name); it != Constructors().end()) tools.push_back(it->second());
  }
  return tools;
}

}  // namespace velmar::tools
