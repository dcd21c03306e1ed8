// The tools a position's toolbox can name, as the settings screens list them: each tool with its
// display name, group and the role rules that decide it. The mobile companion's capability list is
// built from the same entries.
// Thread-safety: pure functions over the fixed catalogs; the registry is only read.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/employee_enums.h"
#include "internal/domain/settings.h"
#include "internal/toolapi/registry.h"
#include "internal/toolapi/tool_description.h"
#include "internal/toolcatalog/catalog.h"

namespace velmar::api::settings {

// Why a memory tool cannot be used while long-term memory is off.
inline constexpr std::string_view kLongMemoryOffReason = "长期记忆未开启";

struct ToolOptionPayload {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string PermissionMode;
  std::string GroupID;
  std::string GroupName;
  std::string GroupDescription;
  bool SystemManaged = false;  // the role policy alone decides who has it
  std::vector<domain::EmployeeRole> RequiredRoles;
  std::vector<domain::EmployeeRole> AllowedRoles;
  bool Available = false;
  std::string UnavailableReason;
};

constexpr auto JsonFields(std::type_identity<ToolOptionPayload>) {
  using base::JsonField;
  using enum base::Omit;
  using T = ToolOptionPayload;
  return std::tuple{JsonField("name", &T::Name),
                    JsonField("displayName", &T::DisplayName),
                    JsonField("description", &T::Description),
                    JsonField("permissionMode", &T::PermissionMode),
                    JsonField("groupId", &T::GroupID),
                    JsonField("groupName", &T::GroupName),
                    JsonField("groupDescription", &T::GroupDescription),
                    JsonField("systemManaged", &T::SystemManaged),
                    JsonField("requiredRoles", &T::RequiredRoles, kEmpty),
                    JsonField("allowedRoles", &T::AllowedRoles, kEmpty),
                    JsonField("available", &T::Available),
                    JsonField("unavailableReason", &T::UnavailableReason, kEmpty)};
}

// The catalog's groups by ID.
std::map<std::string, toolcatalog::ToolGroup, std::less<>> toolGroupsByID();

// The entry of one tool: names and group from the catalog (the spec's own where the catalog has
// none), the role rules where the policy has a row, and unavailable for a "memory" tool while
// long-term memory is off.
ToolOptionPayload toolOptionFromSpec(const std::map<std::string, toolcatalog::ToolGroup, std::less<>>& groups,
                                     bool long_memory_enabled, const toolapi::Spec& spec);

// The registry's tools sorted by name, without MCP tools and without the MCP tool names of the
// installed plugins; without a registry, the built-in tools sorted by name.
std::vector<ToolOptionPayload> listToolOptions(const domain::Settings& settings,
                                               const toolapi::Registry* registry);

}  // namespace velmar::api::settings
