#include "internal/tools/builtins.h"

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "internal/tools/businesscircle/business_circle_tools.h"
#include "internal/tools/chairmantodo/chairman_todo_tools.h"
#include "internal/tools/messaging/read_messages_tool.h"
#include "internal/tools/messaging/send_message_tool.h"
#include "internal/tools/perception/capture_tools.h"
#include "internal/tools/recording/audio_recording_tools.h"
#include "internal/tools/reminders/reminder_tools.h"
#include "internal/tools/team/read_employee_tool.h"
#include "internal/tools/team/recruit_employee_tool.h"
#include "internal/tools/team/roster_tools.h"
#include "internal/tools/team/team_management.h"
#include "internal/tools/teamtasks/manager_tools.h"
#include "internal/tools/teamtasks/member_tools.h"
#include "internal/tools/voice/speak_text_tool.h"

#include "internal/tools/files/edit_tool.h"
#include "internal/tools/files/glob_tool.h"
#include "internal/tools/files/grep_tool.h"
#include "internal/tools/files/read_tool.h"
#include "internal/tools/files/write_tool.h"
#include "internal/tools/shell/bash_tool.h"
#include "internal/tools/skills/invoke_skill_tool.h"
#include "internal/tools/web/web_fetch_tool.h"
#include "internal/tools/web/web_search_tool.h"

namespace velmar::tools {
namespace {

constexpr std::array<BuiltinTool, 60> kBuiltinTable = {{
    {"list_team_templates", toolapi::kPermissionNone},
    {"list_teams", toolapi::kPermissionNone},
    {"create_team", toolapi::kPermissionNone},
    {"delete_team", toolapi::kPermissionAsk},
    {"recruit_employee", toolapi::kPermissionNone},
    {"send_message", toolapi::kPermissionNone},
    {"read_messages", toolapi::kPermissionNone},
    {"list_positions", toolapi::kPermissionNone},
    {"list_employees", toolapi::kPermissionNone},
    {"read_employee", toolapi::kPermissionReadonly},
    {"team_task_list", toolapi::kPermissionReadonly},
    {"team_task_read", toolapi::kPermissionReadonly},
    {"team_task_plan_update", toolapi::kPermissionNone},
    {"team_task_claim", toolapi::kPermissionNone},
    {"team_task_submit", toolapi::kPermissionNone},
    {"team_task_block", toolapi::kPermissionNone},
    {"team_task_manage_create", toolapi::kPermissionNone},
    {"team_task_update", toolapi::kPermissionNone},
    {"team_task_dependencies_update", toolapi::kPermissionNone},
    {"team_task_assign", toolapi::kPermissionNone},
    {"team_task_accept", toolapi::kPermissionNone},
    {"team_task_reject", toolapi::kPermissionNone},
    {"team_task_resume", toolapi::kPermissionNone},
    {"team_task_archive", toolapi::kPermissionNone},
    {"team_task_retry_dispatch", toolapi::kPermissionNone},
    {"team_task_collaborators_update", toolapi::kPermissionNone},
    {"team_task_cancel", toolapi::kPermissionNone},
    {"company_team_task_create", toolapi::kPermissionNone},
    {"read", toolapi::kPermissionReadonly},
    {"write", toolapi::kPermissionNone},
    {"edit", toolapi::kPermissionNone},
    {"glob", toolapi::kPermissionReadonly},
    {"grep", toolapi::kPermissionReadonly},
    {"bash", toolapi::kPermissionNone},
    {"web_search", toolapi::kPermissionReadonly},
    {"web_fetch", toolapi::kPermissionReadonly},
    {"capture_screen", toolapi::kPermissionReadonly},
    {"capture_camera", toolapi::kPermissionReadonly},
    {"chairman_todo_list", toolapi::kPermissionReadonly},
    {"chairman_todo_create", toolapi::kPermissionNone},
    {"chairman_todo_update", toolapi::kPermissionNone},
    {"chairman_todo_archive", toolapi::kPermissionNone},
    {"invoke_skill", toolapi::kPermissionReadonly},
    {"register_reminder", toolapi::kPermissionNone},
    {"list_reminders", toolapi::kPermissionReadonly},
    {"cancel_reminder", toolapi::kPermissionNone},
    {"pause_reminder", toolapi::kPermissionNone},
    {"resume_reminder", toolapi::kPermissionNone},
    {"archive_reminder", toolapi::kPermissionNone},
    {"start_audio_recording", toolapi::kPermissionAsk},
    {"audio_recording_status", toolapi::kPermissionReadonly},
    {"stop_audio_recording", toolapi::kPermissionAsk},
    {"read_audio_transcript", toolapi::kPermissionReadonly},
    {"speak_text", toolapi::kPermissionNone},
    {"list_business_circle_posts", toolapi::kPermissionReadonly},
    {"read_business_circle_post", toolapi::kPermissionReadonly},
    {"publish_business_circle_post", toolapi::kPermissionAsk},
    {"comment_business_circle_post", toolapi::kPermissionAsk},
    {"react_business_circle_content", toolapi::kPermissionNone},
    {"delete_business_circle_content", toolapi::kPermissionAsk},
}};

using NewTool = std::shared_ptr<const toolapi::Tool> (*)(const BuiltinServices&);

template <class T>
std::shared_ptr<const toolapi::Tool> Make(const BuiltinServices&) {
  return std::make_shared<const T>();
}

// The views of the organisation (positions, teams, employees), and those of an employee's work.
team::OrganisationStores OrganisationOf(const BuiltinServices& services) {
  const BuiltinStores& s = services.Stores;
  return {.Settings = s.Settings,
          .Conversations = s.Conversations,
          .Employees = s.Employees,
          .Clock = services.Clock};
}
team::ReadEmployeeToolStores EmployeeWorkOf(const BuiltinStores& s) {
  return {.Employees = s.Employees,
          .Conversations = s.Conversations,
          .TurnHistory = s.TurnHistory,
          .Runs = s.Runs};
}

// A tool that takes the store view, or the record of views, that View picks.
template <class T, auto View>
std::shared_ptr<const toolapi::Tool> Over(const BuiltinServices& services) {
  return std::make_shared<const T>(std::invoke(View, services.Stores));
}

// A tool that takes what View picks of the services: store views with the clock.
template <class T, auto View>
std::shared_ptr<const toolapi::Tool> With(const BuiltinServices& services) {
  return std::make_shared<const T>(View(services));
}

std::shared_ptr<const toolapi::Tool> MakeDeleteTeam(const BuiltinServices& services) {
  const BuiltinStores& stores = services.Stores;
  return std::make_shared<const team::DeleteTeamTool>(
      team::DeleteTeamToolDeps{.Conversations = stores.Conversations,
                               .Employees = stores.Employees,
                               .Runs = stores.Runs});
}

// The reminder tools take the reminders, the employees and their conversations.
reminders::ReminderToolDeps RemindersOf(const BuiltinServices& services) {
  const BuiltinStores& s = services.Stores;
  return {.Reminders = s.Reminders,
          .Employees = s.Employees,
          .Conversations = s.Conversations,
          .Clock = services.Clock};
}

// The recording tools take the recordings and the settings; the service is the process's.
recording::AudioRecordingToolDeps RecordingsOf(const BuiltinServices& services) {
  return {.Settings = services.Stores.Settings,
          .Recordings = services.Stores.AudioRecordings,
          .Clock = services.Clock};
}

// The board tools take the board service's views; the hooks are bound by the program.
teamtasks::BoardToolDeps BoardOf(const BuiltinServices& services) {
  const BuiltinStores& s = services.Stores;
  return {.Tasks = s.TeamTasks,
          .Conversations = s.Conversations,
          .Employees = s.Employees,
          .Clock = services.Clock};
}

// Reading claims the messages at the clock's time.
std::shared_ptr<const toolapi::Tool> MakeReadMessages(const BuiltinServices& services) {
  return std::make_shared<const messaging::ReadMessagesTool>(services.Stores.Mailbox, *services.Clock);
}

// The wait for a file's edit lock runs on the clock.
std::shared_ptr<const toolapi::Tool> MakeEdit(const BuiltinServices& services) {
  return std::make_shared<const files::EditTool>(files::kEditLockWait, *services.Clock);
}

// The fetch's time limit runs on the clock.
std::shared_ptr<const toolapi::Tool> MakeWebFetch(const BuiltinServices& services) {
  return std::make_shared<const web::WebFetchTool>(*services.Clock);
}

std::shared_ptr<const toolapi::Tool> MakeBash(const BuiltinServices& services) {
  return std::make_shared<const shell::BashTool>(services.ProgramPrivatePaths);
}

// Without a client until the program binds its own copies.
template <class T>
std::shared_ptr<const toolapi::Tool> MakeBusinessCircle(const BuiltinServices& services) {
  return std::make_shared<const T>(businesscircle::BusinessCircleToolDeps{.Employees = services.Stores.Employees});
}

std::shared_ptr<const toolapi::Tool> MakeSendMessage(const BuiltinServices& services) {
  return std::make_shared<const messaging::SendMessageTool>(
      messaging::SendMessageToolDeps{.Stores = OrganisationOf(services)});
}

// How each built-in tool that has been written is made, by table name. A tool joins here when it is
// written; Builtins() takes the table's order whatever the order here.
const std::map<std::string_view, NewTool>& Constructors() {
  static const std::map<std::string_view, NewTool> constructors = {
      {"list_team_templates", &Over<team::ListTeamTemplatesTool, &BuiltinStores::Settings>},
      {"list_teams", &Over<team::ListTeamsTool, &BuiltinStores::Conversations>},
      {"create_team", &With<team::CreateTeamTool, &OrganisationOf>},
      {"delete_team", &MakeDeleteTeam},
      {"recruit_employee", &With<team::RecruitEmployeeTool, &OrganisationOf>},
      {"send_message", &MakeSendMessage},
      {"read_messages", &MakeReadMessages},
      {"list_positions", &With<team::ListPositionsTool, &OrganisationOf>},
      {"list_employees", &Over<team::ListEmployeesTool, &BuiltinStores::Employees>},
      {"read_employee", &Over<team::ReadEmployeeTool, &EmployeeWorkOf>},
      {"team_task_list", &With<teamtasks::TeamTaskListTool, &BoardOf>},
      {"team_task_read", &With<teamtasks::TeamTaskReadTool, &BoardOf>},
      {"team_task_plan_update", &With<teamtasks::TeamTaskPlanUpdateTool, &BoardOf>},
      {"team_task_claim", &With<teamtasks::TeamTaskClaimTool, &BoardOf>},
      {"team_task_submit", &With<teamtasks::TeamTaskSubmitTool, &BoardOf>},
      {"team_task_block", &With<teamtasks::TeamTaskBlockTool, &BoardOf>},
      {"team_task_manage_create", &With<teamtasks::TeamTaskManageCreateTool, &BoardOf>},
      {"team_task_update", &With<teamtasks::TeamTaskUpdateTool, &BoardOf>},
      {"team_task_dependencies_update", &With<teamtasks::TeamTaskDependenciesUpdateTool, &BoardOf>},
      {"team_task_assign", &With<teamtasks::TeamTaskAssignTool, &BoardOf>},
      {"team_task_accept", &With<teamtasks::TeamTaskAcceptTool, &BoardOf>},
      {"team_task_reject", &With<teamtasks::TeamTaskRejectTool, &BoardOf>},
      {"team_task_resume", &With<teamtasks::TeamTaskResumeTool, &BoardOf>},
      {"team_task_archive", &With<teamtasks::TeamTaskArchiveTool, &BoardOf>},
      {"team_task_retry_dispatch", &With<teamtasks::TeamTaskRetryDispatchTool, &BoardOf>},
      {"team_task_collaborators_update", &With<teamtasks::TeamTaskCollaboratorsUpdateTool, &BoardOf>},
      {"team_task_cancel", &With<teamtasks::TeamTaskCancelTool, &BoardOf>},
      {"company_team_task_create", &With<teamtasks::CompanyTeamTaskCreateTool, &BoardOf>},
      {"read", &Over<files::ReadTool, &BuiltinStores::Conversations>},
      {"write", &Make<files::WriteTool>},
      {"edit", &MakeEdit},
      {"web_search", &Over<web::WebSearchTool, &BuiltinStores::Settings>},
      {"web_fetch", &MakeWebFetch},
      {"glob", &Make<files::GlobTool>},
      {"grep", &Make<files::GrepTool>},
      {"bash", &MakeBash},
      {"capture_screen", &Make<perception::CaptureScreenTool>},
      {"capture_camera", &Make<perception::CaptureCameraTool>},
      {"chairman_todo_list", &Over<chairmantodo::ChairmanTodoListTool, &BuiltinStores::ChairmanTodos>},
      {"chairman_todo_create", &Over<chairmantodo::ChairmanTodoCreateTool, &BuiltinStores::ChairmanTodos>},
      {"chairman_todo_update", &Over<chairmantodo::ChairmanTodoUpdateTool, &BuiltinStores::ChairmanTodos>},
      {"chairman_todo_archive", &Over<chairmantodo::ChairmanTodoArchiveTool, &BuiltinStores::ChairmanTodos>},
      {"invoke_skill", &Make<skills::InvokeSkillTool>},
      {"register_reminder", &With<reminders::RegisterReminderTool, &RemindersOf>},
      {"list_reminders", &With<reminders::ListRemindersTool, &RemindersOf>},
      {"cancel_reminder", &With<reminders::CancelReminderTool, &RemindersOf>},
      {"pause_reminder", &With<reminders::PauseReminderTool, &RemindersOf>},
      {"resume_reminder", &With<reminders::ResumeReminderTool, &RemindersOf>},
      {"archive_reminder", &With<reminders::ArchiveReminderTool, &RemindersOf>},
      {"start_audio_recording", &With<recording::StartAudioRecordingTool, &RecordingsOf>},
      {"audio_recording_status", &With<recording::AudioRecordingStatusTool, &RecordingsOf>},
      {"stop_audio_recording", &With<recording::StopAudioRecordingTool, &RecordingsOf>},
      {"read_audio_transcript", &With<recording::ReadAudioTranscriptTool, &RecordingsOf>},
      {"speak_text", &Over<voice::SpeakTextTool, &BuiltinStores::Settings>},
      {"list_business_circle_posts", &MakeBusinessCircle<businesscircle::ListBusinessCirclePostsTool>},
      {"read_business_circle_post", &MakeBusinessCircle<businesscircle::ReadBusinessCirclePostTool>},
      {"publish_business_circle_post", &MakeBusinessCircle<businesscircle::PublishBusinessCirclePostTool>},
      {"comment_business_circle_post", &MakeBusinessCircle<businesscircle::CommentBusinessCirclePostTool>},
      {"react_business_circle_content", &MakeBusinessCircle<businesscircle::ReactBusinessCircleContentTool>},
      {"delete_business_circle_content",
       &MakeBusinessCircle<businesscircle::DeleteBusinessCircleContentTool>},
  };
  return constructors;
}

}  // namespace

std::span<const BuiltinTool> BuiltinTable() { return kBuiltinTable; }

toolapi::ToolList Builtins(const BuiltinServices& services) {
  toolapi::ToolList tools;
  for (const BuiltinTool& row : kBuiltinTable) {
    if (auto it = Constructors().find(row.Name); it != Constructors().end())
      tools.push_back(it->second(services));
  }
  return tools;
}

}  // namespace velmar::tools
