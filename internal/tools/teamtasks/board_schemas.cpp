/*
 * Builds the JSON schemas and specs that describe the board tools to the model. The small property
 * builders return fragments, the task builders gather them into a property map, boardSchema wraps
 * such a map into a full object schema, and boardSpec puts the result into a Spec.
 */
#include "internal/tools/teamtasks/board_schemas.h"

#include "internal/base/json.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::tools::teamtasks {

base::AnyJson stringProperty(std::string_view description) {
  base::AnyJson property = {{"type", "string"}};
  // With an empty description the key is left out, not written as "".
  if (!description.empty()) property["description"] = description;
  return property;
}

base::AnyJson stringListProperty(std::string_view description) {
  base::AnyJson property = {{"type", "array"}, {"items", {{"type", "string"}}}};
  if (!description.empty()) property["description"] = description;
  return property;
}

base::AnyJson integerProperty(int minimum) { return {{"type", "integer"}, {"minimum", minimum}}; }

base::AnyJson priorityProperty() {
  return {{"type", "string"}, {"enum", {"low", "normal", "high", "urgent"}}};
}

base::AnyJson taskRevisionProperties() {
  // A revision starts at 1, so 0 does not fit the schema.
  return {{"id", stringProperty()}, {"expected_revision", integerProperty(1)}};
}

base::AnyJson teamTaskCreateSchema(bool with_team) {
  // Nothing is marked as required here; the caller names the required keys to boardSchema.
  base::AnyJson properties = {
      {"parent_task_id", stringProperty()},
      {"title", stringProperty()},
      {"detail", stringProperty()},
      {"dependency_task_ids", stringListProperty("同一根任务流中必须先完成的上游任务 ID；负责人可在创建后调整。")},
      {"acceptance_criteria", stringProperty()},
      {"priority", priorityProperty()},
      {"assignee_employee_id", stringProperty()},
      {"due_at", stringProperty("RFC3339 时间")}};
  if (with_team) properties["team_id"] = stringProperty();
  return properties;
}

std::map<std::string, base::JsonValue> boardSchema(const base::AnyJson& properties,
                                                   std::initializer_list<std::string_view> required) {
  // With no required keys the schema is written without a "required" member, but it still rejects
  // unknown arguments through additionalProperties.
  if (required.size() == 0) {
    return {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  }
  return toolapi::objectSchema(properties, required);
}

toolapi::Spec boardSpec(std::string_view name, std::string_view description,
                        std::map<std::string, base::JsonValue> parameters, std::string_view mode) {
  // The Spec fields not named here keep their defaults.
  return {.Name = std::string(name),
          .Description = std::string(description),
          .Parameters = std::move(parameters),
          .PermissionMode = std::string(mode)};
}

}  // namespace velmar::tools::teamtasks
