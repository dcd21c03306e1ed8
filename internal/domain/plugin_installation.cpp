/*
 * Merges plugin tools and skills into a copy of a toolbox in two passes: the first withholds the
 * tools of every plugin, the second lets each enabled plugin lift and offer its own.
 */
#include "internal/domain/plugin_installation.h"

#include <algorithm>
#include <string_view>

#include "internal/base/text.h"

namespace velmar::domain {
namespace {

void UniqueAppend(std::vector<std::string>& list, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    const std::string_view v = base::TrimSpace(value);
    if (v.empty()) continue;
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const std::string& e) { return base::TrimSpace(e) == v; });
    if (!present) list.emplace_back(v);
  }
}

void Remove(std::vector<std::string>& list, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    const std::string_view v = base::TrimSpace(value);
    if (v.empty()) continue;
    // Removes all matching entries, so both "y" and " y " go when the value is "y".
    std::erase_if(list, [&](const std::string& e) { return base::TrimSpace(e) == v; });
  }
}

}  // namespace

AgentToolboxConfig ApplyPluginCapabilities(const AgentToolboxConfig& toolbox,
                                           const std::vector<PluginInstallation>& installations) {
  AgentToolboxConfig out = toolbox;
  // Enabled plugins are included here too. This pass must finish first, so that a tool shared with
  // a disabled plugin ends up offered in either plugin order.
  for (const PluginInstallation& plugin : installations) UniqueAppend(out.DisabledTools, plugin.MCPToolNames);
  for (const PluginInstallation& plugin : installations) {
    if (!plugin.Enabled) continue;
    Remove(out.DisabledTools, plugin.MCPToolNames);
    UniqueAppend(out.Tools, plugin.MCPToolNames);
    UniqueAppend(out.Skills, plugin.Skills);
  }
  return out;
}

}  // namespace velmar::domain
