// An employee: one hired agent of a team, with its own copy of its position's configuration
// (RuntimeConfig), so that later edits of the position leave it unchanged. Stored whole as JSON
// in the employees table of the state store; hiring, moving, renaming, reconfiguring and
// dismissing are the organisation services' business.
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/employee_enums.h"
#include "internal/domain/id.h"

namespace velmar::domain {

struct Employee {
  domain::ID ID;
  std::string AgentType;  // ID of the position hired from
  // The employee's own configuration; every stored employee has one once the store has migrated
  // its database.
  std::optional<EmployeeRuntimeConfig> RuntimeConfig;
  std::string ParticipantID;  // its participant ID in the team conversation
  domain::ID ConversationID;  // the team conversation
  std::string WorkspacePath;  // the team's workspace folder
  std::string TeamID;         // the team's number
  std::string TeamName;
  std::string Name;
  std::string Title;
  EmployeeRole Role;                  // kEmployeeRole*
  EmployeeStatus Status;              // kEmployeeStatus*
  std::string Appearance;             // appearance ID
  std::string CustomAppearanceImage;  // a "data:image/" URL chosen by the user
  EmployeeGender Gender;
  std::string Personality;  // personality text of the employee's prompt
  // Older forms of the model choice and a changed toolbox, moved into RuntimeConfig by the
  // migration and empty afterwards.
  std::string ModelName;
  std::optional<AgentToolboxConfig> ToolboxOverride;
  std::string Description;
  base::Time CreatedAt;  // set by the caller, as UpdatedAt
  base::Time UpdatedAt;

  bool operator==(const Employee&) const = default;
};

constexpr auto JsonFields(std::type_identity<Employee>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Employee::ID),
                    JsonField("agentType", &Employee::AgentType),
                    JsonField("runtimeConfig", &Employee::RuntimeConfig, kEmpty),
                    JsonField("participantId", &Employee::ParticipantID, kEmpty),
                    JsonField("conversationId", &Employee::ConversationID, kEmpty),
                    JsonField("workspacePath", &Employee::WorkspacePath, kEmpty),
                    JsonField("teamId", &Employee::TeamID, kEmpty),
                    JsonField("teamName", &Employee::TeamName, kEmpty),
                    JsonField("name", &Employee::Name),
                    JsonField("title", &Employee::Title),
                    JsonField("role", &Employee::Role),
                    JsonField("status", &Employee::Status),
                    JsonField("appearance", &Employee::Appearance, kEmpty),
                    JsonField("customAppearanceImage", &Employee::CustomAppearanceImage, kEmpty),
                    JsonField("gender", &Employee::Gender, kEmpty),
                    JsonField("personality", &Employee::Personality, kEmpty),
                    JsonField("modelName", &Employee::ModelName, kEmpty),
                    JsonField("toolboxOverride", &Employee::ToolboxOverride, kEmpty),
                    JsonField("description", &Employee::Description, kEmpty),
                    JsonField("createdAt", &Employee::CreatedAt),
                    JsonField("updatedAt", &Employee::UpdatedAt)};
}

}  // namespace velmar::domain
