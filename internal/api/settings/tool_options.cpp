/*
 * Turns tool specs into the entries that the settings screens show. listToolOptions gathers specs
 * from the registry, or from the built-in tools when there is none, sorts them and passes each to
 * toolOptionFromSpec. That function joins the spec with its catalog row, its group and its role
 * policy. The group map and the memory switch are read once per listing and handed to every entry.
 */
#include "internal/api/settings/tool_options.h"

#include <algorithm>
#include <set>

#include "internal/base/text.h"
#include "internal/roletools/policy.h"
#include "internal/tools/builtins.h"

namespace velmar::api::settings {
namespace {

constexpr std::string_view kMemoryGroup = "memory";

std::string orFallback(std::string_view value, std::string_view fallback) {
  const std::string_view trimmed = base::TrimSpace(value);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// Names are trimmed on the way in, so " plugin_lookup " in an installation still matches the tool
// "plugin_lookup".
std::set<std::string, std::less<>> pluginMCPToolNames(const domain::Settings& settings) {
  std::set<std::string, std::less<>> names;
  for (const domain::PluginInstallation& plugin : settings.Plugins.Installations) {
    for (const std::string& name : plugin.MCPToolNames) names.emplace(base::TrimSpace(name));
  }
  return names;
}

}  // namespace

std::map<std::string, toolcatalog::ToolGroup, std::less<>> toolGroupsByID() {
  std::map<std::string, toolcatalog::ToolGroup, std::less<>> groups;
  for (const toolcatalog::ToolGroup& group : toolcatalog::Groups()) groups.emplace(group.ID, group);
  return groups;
}

ToolOptionPayload toolOptionFromSpec(const std::map<std::string, toolcatalog::ToolGroup, std::less<>>& groups,
                                     bool long_memory_enabled, const toolapi::Spec& spec) {
  const toolcatalog::ToolMeta meta = toolcatalog::Meta(spec.Name);
  ToolOptionPayload option{
      .Name = spec.Name,
      .DisplayName = orFallback(meta.Label, spec.Name),
      .Description = orFallback(meta.Description, spec.Description),
      .PermissionMode = spec.PermissionMode,
      .GroupID = meta.Group,
      .Available = true,
  };
  // A group ID that the map lacks is no error: the entry keeps the ID and leaves the group's name
  // and description empty.
  if (auto group = groups.find(meta.Group); group != groups.end()) {
    option.GroupName = group->second.Name;
    option.GroupDescription = group->second.Description;
  }
  // The tool stays in the list, marked unavailable with a reason, instead of being dropped.
  if (option.GroupID == kMemoryGroup && !long_memory_enabled) {
    option.Available = false;
    option.UnavailableReason = std::string(kLongMemoryOffReason);
  }
  if (std::optional<roletools::Policy> policy = roletools::Lookup(spec.Name)) {
    option.SystemManaged = true;
    option.RequiredRoles = policy->RequiredRoles;
    option.AllowedRoles = policy->AllowedRoles;
  }
  return option;
}

std::vector<ToolOptionPayload> listToolOptions(const domain::Settings& settings,
                                               const toolapi::Registry* registry) {
  const auto groups = toolGroupsByID();
  const bool memory = settings.Company.LongMemory.Enabled;
  std::vector<toolapi::Spec> specs;
  if (registry != nullptr) {
    const auto plugin_tools = pluginMCPToolNames(settings);
    for (toolapi::Spec& spec : registry->List()) {
      // Both tests are needed: a plugin's tool whose spec does not name MCP as its source can be
      // recognised only by its name.
      if (spec.Source == toolapi::kToolSourceMCP || plugin_tools.contains(spec.Name)) continue;
      specs.push_back(std::move(spec));
    }
  } else {
    for (const auto& tool : tools::Builtins({})) specs.push_back(tool->Spec());
  }
  // Sorts after either branch, so both sources give the same order. It compares plain strings, so
  // capitals come before small letters.
  std::sort(specs.begin(), specs.end(),
            [](const toolapi::Spec& a, const toolapi::Spec& b) { return a.Name < b.Name; });
  std::vector<ToolOptionPayload> options;
  options.reserve(specs.size());
  for (const toolapi::Spec& spec : specs) options.push_back(toolOptionFromSpec(groups, memory, spec));
  return options;
}

}  // namespace velmar::api::settings
