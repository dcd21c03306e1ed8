// The prompt sections shared by several positions (bundled_prompts/*.md): coding standards, the
// conduct common to every employee, the output style. The front-matter key "appliesTo" names the
// positions a section is for ("001,004"); empty, missing or exactly "all" means every position.
//
// Thread-safety: pure functions over immutable embedded data; nothing is cached.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/resources/embedded_files.h"

namespace velmar::resources {

// The trimmed bodies of the sections that apply to the position ID (compared exactly), in file
// path order; an empty ID takes every section. Files without a body are passed over, and an
// unreadable folder gives an empty list.
std::vector<std::string> CommonAgentPromptSectionsFor(const EmbeddedFS& fs, std::string_view agent_id);
std::vector<std::string> CommonAgentPromptSectionsFor(std::string_view agent_id);

}  // namespace velmar::resources
