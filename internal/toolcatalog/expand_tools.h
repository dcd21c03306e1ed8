// Turning a toolbox's group names, tool names and withheld tools into the list of tool names an
// agent may use, in catalog order.
//
// Thread-safety: a pure function of its arguments and the fixed catalog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::toolcatalog {

// The tool name that stands for the whole catalog.
inline constexpr std::string_view kAllTools = "*";

// The tools of the named groups plus the named tools, less the disabled ones. Every entry is
// trimmed and blank entries are ignored; a group the catalog does not use adds nothing. A "*" among
// the tools stands for the whole catalog: with an empty disabled list the answer is just ["*"]
// (whatever the groups), otherwise every catalog tool joins. The answer lists the catalog tools
// first, in catalog order, then the named tools the catalog does not know, in the order given;
// every name appears once. It cannot fail.
std::vector<std::string> ExpandTools(const std::vector<std::string>& groups,
                                     const std::vector<std::string>& tools,
                                     const std::vector<std::string>& disabled);

}  // namespace velmar::toolcatalog
