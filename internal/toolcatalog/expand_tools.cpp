#include "internal/toolcatalog/expand_tools.h"

#include <set>

#include "internal/base/text.h"
#include "internal/toolcatalog/catalog.h"

namespace velmar::toolcatalog {

std::vector<std::string> ExpandTools(const std::vector<std::string>& groups,
                                     const std::vector<std::string>& tools,
                                     const std::vector<std::string>& disabled) {
  const auto catalog = Tools();
  std::set<std::string, std::less<>> chosen;

  for (const std::string& entry : groups) {
    const std::string_view group = base::TrimSpace(entry);
    if (group.empty()) continue;
    for (const ToolMeta& row : catalog) {
      if (row.Group == group) chosen.insert(row.Name);
    }
  }

  bool wildcard = false;
  for (const std::string& entry : tools) {
    const std::string_view name = base::TrimSpace(entry);
    if (name.empty()) continue;
    if (name == kAllTools) {
      wildcard = true;
    } else {
      chosen.insert(std::string(name));
    }
  }

  if (wildcard) {
    // An untouched wildcard stays a wildcard, so that tools registered later (MCP, plugins) are
    // covered too; only a wildcard with exceptions has to be spelled out.
    if (disabled.empty()) return {std::string(kAllTools)};
    for (const ToolMeta& row : catalog) chosen.insert(row.Name);
  }

  for (const std::string& entry : disabled) {
    const std::string_view name = base::TrimSpace(entry);
    if (name.empty()) continue;
    if (auto it = chosen.find(name); it != chosen.end()) chosen.erase(it);
  }

  std::vector<std::string> out;
  for (const ToolMeta& row : catalog) {
    if (auto it = chosen.find(row.Name); it != chosen.end()) {
      out.push_back(row.Name);
      chosen.erase(it);
    }
  }
  for (const std::string& entry : tools) {
    const std::string_view name = base::TrimSpace(entry);
    if (auto it = chosen.find(name); it != chosen.end()) {
      out.emplace_back(name);
      chosen.erase(it);
    }
  }
  return out;
}

}  // namespace velmar::toolcatalog
