#include "internal/tools/chairmantodo/chairman_todo_tools.h"

#include <string>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/chairmantodo/todo_arguments.h"
#include "internal/tools/chairmantodo/todo_list_text.h"

namespace velmar::tools::chairmantodo {
namespace {

constexpr std::string_view kMissingID = "缺少待办 ID";

base::AnyJson textProperty(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}

// The properties that chairman_todo_create and chairman_todo_update share.
base::AnyJson editableProperties() {
  // due_at is left out because create and update word it differently, and id because a create
  // takes none.
  return {{"title", textProperty("待办标题")},
          {"detail", textProperty("待办详情")},
          {"status", textProperty("pending、in_progress、blocked、completed 或 archived")},
          {"priority", textProperty("low、normal、high 或 urgent")},
          {"assignee_employee_id", textProperty("负责人或处理人的员工工号")},
          {"related_conversation_id", textProperty("关联会话 ID")},
          {"related_employee_id", textProperty("关联员工工号")},
          {"tags", {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "标签列表"}}}};
}

// An absent key and a blank value both come out empty, which lets callers test with empty(). The
// result is a copy because the trimmed text may be a view into a temporary.
std::string trimmedArg(const toolapi::ToolArguments& arguments,
                       std::initializer_list<std::string_view> keys) {
  return std::string(base::TrimSpace(toolapi::stringArgAny(arguments, keys)));
}

// The final true marks the result as an error; callers return it as a successful Result, so the
// model reads the text and the call itself does not fail.
domain::ToolResult refusal(const toolapi::Execution& execution, std::string text) {
  return toolapi::callResult(execution.Call, std::move(text), true);
}

}  // namespace

toolapi::Spec ChairmanTodoListTool::Spec() const {
  // Written out in full because nothing is required: the schema then carries no required key at
  // all.
  const base::AnyJson properties = {
      {"status", textProperty("可选：pending、in_progress、blocked、completed、archived")},
      {"priority", textProperty("可选：low、normal、high、urgent")},
      {"assignee_employee_id", textProperty("可选：负责人或处理人的员工工号")},
      {"include_archived", {{"type", "boolean"}, {"description", "是否包含已归档待办"}}}};
  return {.Name = "chairman_todo_list",
          .Description = "读取全局董事长待办列表。默认不返回已归档待办，可按状态、优先级或负责人筛选。",
          .Parameters = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}},
          .PermissionMode = std::string(toolapi::kPermissionReadonly)};
}

base::Result<domain::ToolResult> ChairmanTodoListTool::Execute(const base::Context& ctx,
                                                               const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  const domain::ChairmanTodoFilter filter{
      .Status = trimmedArg(args, {"status"}),
      .Priority = trimmedArg(args, {"priority"}),
      .AssigneeEmployeeID = trimmedArg(args, {"assignee_employee_id", "assigneeEmployeeId"}),
      .IncludeArchived = toolapi::boolArgAny(args, {"include_archived", "includeArchived"}).value_or(false)};
  auto todos = todos_.List(ctx, filter);
  if (!todos) return refusal(execution, todos.error().Text());
  return toolapi::callResult(execution.Call, renderChairmanTodos(*todos));
}

toolapi::Spec ChairmanTodoCreateTool::Spec() const {
  base::AnyJson properties = editableProperties();
  // Replaces the shared wording, since the title is mandatory here and optional in an update.
  properties["title"] = textProperty("待办标题，必填");
  properties["due_at"] = textProperty("截止时间，RFC3339 格式，例如 2026-07-02T18:00:00+08:00");
  return {.Name = "chairman_todo_create",
          .Description = "创建一条全局董事长待办，用于记录需要董事长确认、跟进或拍板的事项。",
          .Parameters = toolapi::objectSchema(properties, {"title"}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ChairmanTodoCreateTool::Execute(const base::Context& ctx,
                                                                 const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  auto due = chairmanTodoDueAt(args);
  if (!due) return refusal(execution, due.error().Text());
  const std::string& caller = execution.AgentConfig.ID;
  auto created = todos_.Create(
      ctx, {.Title = toolapi::stringArgAny(args, {"title"}),
            .Detail = toolapi::stringArgAny(args, {"detail"}),
            .Status = trimmedArg(args, {"status"}),
            .Priority = trimmedArg(args, {"priority"}),
            .AssigneeEmployeeID = trimmedArg(args, {"assignee_employee_id", "assigneeEmployeeId"}),
            .RelatedConversationID = trimmedArg(args, {"related_conversation_id", "relatedConversationId"}),
            .RelatedEmployeeID = trimmedArg(args, {"related_employee_id", "relatedEmployeeId"}),
            .Tags = tagsArg(args).value_or(std::vector<std::string>{}),
            .Source = std::string(domain::kTodoSourceTool),
            .SourceAgentID = caller,
            .SourceEmployeeID = caller,
            .DueAt = *due});
  if (!created) return refusal(execution, created.error().Text());
  return toolapi::callResult(execution.Call,
                             "已加入董事长待办：" + created->Title + "（ID: " + created->ID + "）");
}

toolapi::Spec ChairmanTodoUpdateTool::Spec() const {
  base::AnyJson properties = editableProperties();
  properties["id"] = textProperty("待办 ID，必填");
  properties["due_at"] = textProperty("截止时间，RFC3339 格式");
  return {
      .Name = "chairman_todo_update",
      .Description = "更新一条全局董事长待办的标题、详情、状态、优先级、负责人、关联信息、标签或截止时间。",
      .Parameters = toolapi::objectSchema(properties, {"id"}),
      .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ChairmanTodoUpdateTool::Execute(const base::Context& ctx,
                                                                 const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  const toolapi::ToolArguments& args = execution.Call.Arguments;
  // The ID is checked ahead of the other fields, so a call with no ID and a bad due time answers
  // with the missing ID.
  const std::string id = trimmedArg(args, {"id"});
  if (id.empty()) return refusal(execution, std::string(kMissingID));
  // An absent key has to stay unset in the changes, or the update would overwrite a stored value
  // that the call never named.
  auto changes = chairmanTodoUpdateInput(args);
  if (!changes) return refusal(execution, changes.error().Text());
  auto updated = todos_.Update(ctx, id, *changes);
  if (!updated) return refusal(execution, updated.error().Text());
  return toolapi::callResult(execution.Call,
                             "已更新董事长待办：" + updated->Title + "（" + updated->Status + "）");
}

toolapi::Spec ChairmanTodoArchiveTool::Spec() const {
  return {.Name = "chairman_todo_archive",
          .Description = "归档一条全局董事长待办。归档后默认列表不会再显示它。",
          .Parameters = toolapi::objectSchema(base::AnyJson{{"id", textProperty("待办 ID，必填")}}, {"id"}),
          .PermissionMode = std::string(toolapi::kPermissionNone)};
}

base::Result<domain::ToolResult> ChairmanTodoArchiveTool::Execute(const base::Context& ctx,
                                                                  const toolapi::Execution& execution) const {
  if (const auto ended = ctx.Err()) return base::Fail(*ended);
  const std::string id = trimmedArg(execution.Call.Arguments, {"id"});
  if (id.empty()) return refusal(execution, std::string(kMissingID));
  // The other fields stay unset, which is what leaves title, tags and due time as they were.
  auto archived = todos_.Update(ctx, id, {.Status = std::string(domain::kTodoArchived)});
  if (!archived) return refusal(execution, archived.error().Text());
  return toolapi::callResult(execution.Call, "已归档董事长待办：" + archived->Title);
}

}  // namespace velmar::tools::chairmantodo
