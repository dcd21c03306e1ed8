// Which models accept a reasoning effort.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmar::modelcatalog {

// "provider/model" split at its first "/", both parts trimmed; a name without "/" gives two empty
// parts.
std::pair<std::string, std::string> SplitQualifiedModelName(std::string_view name);

// For the qualified name "provider/model", compared without case: provider "openai-codex" with
// any model; provider "openai" with "o1", "o3", "o4", "gpt-5" or one of them followed by "-" or
// "."; nothing else.
bool SupportsReasoningEffort(std::string_view qualified_name);

}  // namespace velmar::modelcatalog
