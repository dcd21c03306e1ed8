// Applying the role policy to a stored toolbox.
//
// EffectiveToolbox is what an employee of the role really gets: the stored choice cut to what the
// role may use, plus everything it must have. EditableToolbox is what is worth storing: the choice
// stripped of the policy's tools, which the role decides anyway.
//
// Both keep a "*" toolbox as a wildcard with a list of withheld tools, and spell any other toolbox
// out as tool names (groups expanded through the tool catalog). Skills and withheld MCP servers
// are copied unchanged. Neither can fail.
//
// Thread-safety: pure functions of their arguments and the fixed tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/agent_config.h"

namespace velmar::roletools {

// With a "*" among the tools (trimmed): Tools ["*"]; DisabledTools the given disabled names
// (trimmed, blank ones and those the role requires left out), then every policy tool the role may
// not have, in table order, each once.
// Otherwise: Tools the expansion of groups, tools and disabled names that the role may have, then
// every policy tool the role requires, in table order, each once; no groups, nothing disabled.
domain::AgentToolboxConfig EffectiveToolbox(std::string_view role, const std::vector<std::string>& groups,
                                            const std::vector<std::string>& tools,
                                            const std::vector<std::string>& disabled,
                                            const std::vector<std::string>& skills,
                                            const std::vector<std::string>& disabled_mcp_servers);

// With a "*" among the tools (trimmed): Tools ["*"]; DisabledTools the given disabled names,
// trimmed, that are not blank and that the user may configure for the role, each once, in the
// given order.
// Otherwise: Tools the expansion of groups, tools and disabled names that the user may configure
// for the role; no groups, nothing disabled.
domain::AgentToolboxConfig EditableToolbox(std::string_view role, const std::vector<std::string>& groups,
                                           const std::vector<std::string>& tools,
                                           const std::vector<std::string>& disabled,
                                           const std::vector<std::string>& skills,
                                           const std::vector<std::string>& disabled_mcp_servers);

}  // namespace velmar::roletools
