/*
 * Lists team templates and teams, creates a team from a template and deletes one, answering in
 * JSON. The tools chain through their answers: a template ID from the first list goes into
 * creation, and a team ID from the second list or from creation goes into deletion. Creation and
 * deletion check their arguments here and leave the actual work to the application layer. Deletion
 * also ends the team's unfinished runs and session through optional callbacks, and it depends on a
 * strict order of steps.
 */
#include "internal/tools/team/team_management.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "internal/application/teamcreation/creation.h"
#include "internal/application/teamdeletion/deletion.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/run_store.h"
#include "internal/store/settings_store.h"
#include "internal/teams/errors.h"
#include "internal/teams/find.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/json_tool_result.h"

namespace velmar::tools::team {
namespace {

// One template as the model sees it; it carries just what is needed to choose one and pass its ID
// on.
struct teamTemplateSummary {
  std::string TeamTemplateID;
  std::string Name;
  std::string Description;
  bool IsDefault = false;
};

// Binds the JSON keys to the members. The key team_template_id is also the argument name that
// create_team reads, so the two must change together.
constexpr auto JsonFields(std::type_identity<teamTemplateSummary>) {
  using base::JsonField;
  using S = teamTemplateSummary;
  return std::tuple{JsonField("team_template_id", &S::TeamTemplateID), JsonField("name", &S::Name),
                    JsonField("description", &S::Description), JsonField("is_default", &S::IsDefault)};
}

struct teamSummary {
  std::string TeamID;
  std::string TeamName;
  std::string TeamTemplateID;
  std::string WorkspacePath;
};

// The key team_id matches the argument of delete_team, which lets the model copy the value
// straight across.
constexpr auto JsonFields(std::type_identity<teamSummary>) {
  using base::JsonField;
  using S = teamSummary;
  return std::tuple{JsonField("team_id", &S::TeamID), JsonField("team_name", &S::TeamName),
                    JsonField("team_template_id", &S::TeamTemplateID), JsonField("workspace_path", &S::WorkspacePath)};
}

// Shared by the list, create and delete answers, so a team has the same shape in each of them.
teamSummary summarizeTeam(const domain::Conversation& conversation) {
  return {.TeamID = std::string(base::TrimSpace(conversation.TeamID)),
          .TeamName = std::string(base::TrimSpace(conversation.Team.Name)),
          .TeamTemplateID = std::string(base::TrimSpace(conversation.Team.TeamTemplateID)),
          .WorkspacePath = std::string(base::TrimSpace(conversation.WorkspacePath))};
}

// An object schema of string parameters (name, description), all listed as required.
std::map<std::string, base::JsonValue> StringParameters(
    std::initializer_list<std::pair<const char*, const char*>> parameters) {
  base::AnyJson properties = base::AnyJson::object();
  base::AnyJson required = base::AnyJson::array();
  for (const auto& [name, description] : parameters) {
    properties[name] = {{"type", "string"}, {"description", description}};
    required.push_back(name);
  }
  std::map<std::string, base::JsonValue> schema = {
      {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  // A tool without parameters, such as the two lists, gets no "required" key at all instead of an
  // empty array.
  if (!required.empty()) schema.emplace("required", std::move(required));
  return schema;
}

// The trimmed text of a string argument; blank when it is missing or not a string.
std::string StringArgument(const toolapi::Execution& execution, const std::string& key) {
  const auto it = execution.Call.Arguments.find(key);
  // A value of another type, such as the number 1, reads as blank, so the caller reports it just
  // like a missing argument. The string access below is reached only for strings.
  if (it == execution.Call.Arguments.end() || !it->second.Get().is_string()) return "";
  return std::string(base::TrimSpace(it->second.Get().get_ref<const std::string&>()));
}

// The IDs of the conversation's runs that have not ended.
base::Result<std::vector<domain::ID>> UnfinishedRunIDs(const base::Context& ctx, store::RunStore& store,
                                                       std::string_view conversation_id) {
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Run> runs, store.ListRunsByConversation(ctx, conversation_id));
  std::vector<domain::ID> ids;
  for (const domain::Run& run : runs) {
    if (!domain::RunStatusFinal(run.Status)) ids.push_back(run.ID);
  }
  return ids;
}

}  // namespace

toolapi::Spec ListTeamTemplatesTool::Spec() const {
  return {.Name = "list_team_templates",
          .Description =
              "查询人已经设计、启用且允许使用的团队模版。创建团队前先调用此工具取得 team_template_id。",
          .Parameters = StringParameters({}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ListTeamTemplatesTool::Execute(const base::Context& ctx,
                                                                const toolapi::Execution& execution) const {
  if (!settings_) return base::Fail(teams::ErrTeamStoreMissing);
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings settings, settings_->GetSettings(ctx));
  // This view and the id in the loop point into settings, which must therefore stay alive until
  // the summaries have copied their text.
  const std::string_view default_id = base::TrimSpace(settings.Teams.DefaultTeamTemplateID);
  std::vector<teamTemplateSummary> summaries;
  for (const domain::TeamConfig& config : settings.Teams.Items) {
    const std::string_view id = base::TrimSpace(config.ID);
    // A template with a blank ID could not be chosen, because create_team refuses a blank one.
    // Skipping it also means that a blank default ID marks no template as the default.
    if (!config.Enabled || config.UserVisible == false || id.empty()) continue;
    summaries.push_back({.TeamTemplateID = std::string(id),
                         .Name = std::string(base::TrimSpace(config.Name)),
                         .Description = std::string(base::TrimSpace(config.Description)),
                         .IsDefault = id == default_id});
  }
  // Templates that share an ID keep their order from the settings, as the sort is stable.
  std::ranges::stable_sort(summaries, {}, &teamTemplateSummary::TeamTemplateID);
  return toolapi::jsonToolResult(execution.Call, base::Json{{"team_templates", base::ToJson(summaries)}});
}

toolapi::Spec ListTeamsTool::Spec() const {
  return {.Name = "list_teams",
          .Description = "查询当前已经创建的普通团队，返回团队编号、名称、来源模版和工作路径。",
          .Parameters = StringParameters({}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ListTeamsTool::Execute(const base::Context& ctx,
                                                        const toolapi::Execution& execution) const {
  if (!conversations_) return base::Fail(teams::ErrTeamStoreMissing);
  VELMAR_ASSIGN_OR_RETURN(const std::vector<domain::Conversation> conversations,
                          conversations_->ListConversations(ctx));
  std::vector<teamSummary> summaries;
  for (const domain::Conversation& conversation : conversations) {
    // Conversations of other kinds share the same store and are left out, so they do not appear as
    // teams.
    if (conversation.Kind == domain::kConversationKindTeam) summaries.push_back(summarizeTeam(conversation));
  }
  // The name decides between teams whose trimmed IDs are equal, for example when both are blank.
  // The tie holds references into the element being compared, so nothing is copied.
  std::ranges::stable_sort(summaries, {}, [](const teamSummary& s) { return std::tie(s.TeamID, s.TeamName); });
  return toolapi::jsonToolResult(execution.Call, base::Json{{"teams", base::ToJson(summaries)}});
}

toolapi::Spec CreateTeamTool::Spec() const {
  return {.Name = "create_team",
          .Description =
              "按已有团队模版创建一个普通团队。team_template_id 必须来自 list_team_templates，"
              "团队名称和工作路径必须明确提供。",
          .Parameters = StringParameters({{"team_template_id", "list_team_templates 返回的团队模版 ID。"},
                                          {"team_name", "新团队名称。"},
                                          {"workspace_path", "新团队使用的工作目录。"}}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> CreateTeamTool::Execute(const base::Context& ctx,
                                                         const toolapi::Execution& execution) const {
  const std::string template_id = StringArgument(execution, "team_template_id");
  const std::string name = StringArgument(execution, "team_name");
  const std::string workspace = StringArgument(execution, "workspace_path");
  // The three checks run before any store is used, and their order decides which message is given
  // when several arguments are missing.
  if (template_id.empty()) return base::Fail("请选择团队模版");
  if (name.empty()) return base::Fail(application::teamcreation::ErrTeamNameRequired);
  if (workspace.empty()) return base::Fail("请输入团队工作路径");
  // Automatic naming is switched off to match the check above: a team gets the name the caller
  // gave or is not created.
  VELMAR_ASSIGN_OR_RETURN(
      const domain::Conversation team,
      application::teamcreation::Create(
          ctx, stores_.Settings.get(), stores_.Conversations.get(), stores_.Employees.get(),
          {.WorkspacePath = workspace,
           .Name = name,
           .AllowAutomaticName = false,
           .Mode = std::string(application::teamcreation::kCreationModeTemplate),
           .TemplateID = template_id},
          *stores_.Clock));
  // The summary comes from the conversation that Create returned, not from the arguments, so it
  // includes the team ID, which the caller did not supply.
  return toolapi::jsonToolResult(execution.Call, base::Json{{"team", base::ToJson(summarizeTeam(team))}});
}

toolapi::Spec DeleteTeamTool::Spec() const {
  // The only tool here that carries kPermissionAsk; listing and creating use kPermissionNone.
  return {.Name = "delete_team",
          .Description =
              "按 team_id 永久删除普通团队、聊天记录、运行记录和事件，并停用团队员工。删除前先用 list_teams "
              "确认团队编号。",
          .Parameters = StringParameters({{"team_id", "list_teams 返回的团队编号，例如 T0001。"}}),
          .PermissionMode = std::string(toolapi::kPermissionAsk)};
}

base::Result<domain::ToolResult> DeleteTeamTool::Execute(const base::Context& ctx,
                                                         const toolapi::Execution& execution) const {
  const std::string team_id = StringArgument(execution, "team_id");
  if (team_id.empty()) return base::Fail(teams::ErrTeamIDRequired);
  if (!deps_.Conversations || !deps_.Employees || !deps_.Runs) return base::Fail(teams::ErrTeamStoreMissing);
  // The caller knows the team ID, whereas runs, session and deletion go by conversation ID, so the
  // team is looked up first and team.ID is used from here on.
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation team,
                          teams::FindByTeamID(ctx, deps_.Conversations.get(), team_id));
  // Deleting the team of the current conversation would remove the very conversation this call
  // runs in and cancel its unfinished runs. The check stands before the first change, so a refusal
  // leaves everything as it was.
  if (team.ID == execution.Conversation.ID) {
    return base::Fail("不能在当前团队会话中删除自身团队，请从其他会话执行");
  }
  // The runs are read before the delete removes them, and cancelled only once it has succeeded.
  std::vector<domain::ID> unfinished_runs;
  // The run IDs serve only the cancel callback, so they are not read when none is set. If reading
  // them fails, the call ends before anything is deleted.
  if (deps_.CancelConversationRuns) {
    VELMAR_ASSIGN_OR_RETURN(unfinished_runs, UnfinishedRunIDs(ctx, *deps_.Runs, team.ID));
  }
  VELMAR_ASSIGN_OR_RETURN(const domain::Conversation deleted,
                          application::teamdeletion::DeleteByConversationID(ctx, deps_.Conversations.get(),
                                                                            deps_.Employees.get(), team.ID));
  // Reached only after a successful delete; on failure the macro has already returned and the team
  // keeps its session and its runs. Each callback may be unset on its own.
  if (deps_.DropSession) deps_.DropSession(deleted.ID);
  if (deps_.CancelConversationRuns) deps_.CancelConversationRuns(deleted.ID, unfinished_runs);
  // The answer is built from the record the delete returned, so it needs no further read of a team
  // that has just been removed.
  return toolapi::jsonToolResult(
      execution.Call, base::Json{{"deleted", true}, {"team", base::ToJson(summarizeTeam(deleted))}});
}

}  // namespace velmar::tools::team
