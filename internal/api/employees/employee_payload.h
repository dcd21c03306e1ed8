// employeePayload: an employee as the employee and hiring endpoints answer it, the same 24 keys for
// every employee, in this order: "id", "sourceTemplateId" (the position hired from), "runtimeConfig"
// (null without one), "participantId", "conversationId", "workspacePath", "teamId", "teamName",
// "name", "title", "role", "status", "appearance", "customAppearanceImage", "gender",
// "personality", "modelName" and "reasoningEffort" (of the runtime configuration, "" without one),
// "toolboxOverride" (its toolbox, null without one), "effectiveToolbox" (that toolbox with the
// installed plugins applied, resolved for the role), "lockedToolNames" (the tools the role policy
// requires of the role, in table order), "description", "createdAt", "updatedAt".
//
// Thread-safety: pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/domain/employee.h"
#include "internal/domain/plugin_installation.h"

namespace velmar::api::employees {

// The tools the role policy requires of the role, in the policy table's order.
std::vector<std::string> employeeLockedToolNames(std::string_view role);

// The toolbox of the employee's runtime configuration (an empty one without it) with the installed
// plugins applied, resolved for the employee's role.
domain::AgentToolboxConfig employeeEffectiveToolbox(const std::vector<domain::PluginInstallation>& installations,
                                                    const domain::Employee& employee);

base::Json employeePayload(const std::vector<domain::PluginInstallation>& installations,
                           const domain::Employee& employee);

}  // namespace velmar::api::employees
