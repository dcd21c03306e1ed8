// Which rollouts stand behind a line of a memory file: what memory_read cites and what a search
// match reports, so the agent's citation names the conversations a piece of memory came from.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::longmemory {

// For path (exactly as given, not normalised), its text and a 1-based line:
// - "rollout_summaries/<name>": the one ID <name> without ".md";
// - "MEMORY.md": the rollouts referenced in the Task Group block holding the line (before the first
//   header, the lines above it), trimmed, unique, sorted;
// - "skills/...": the "memory-source-rollout-ids" of the text's front matter, trimmed, unique and
//   sorted; nothing when the front matter does not read;
// - anything else: nothing.
// Nothing is distinct from an empty list: the handbook and a readable front matter always answer a
// list.
std::optional<std::vector<std::string>> sourceIDsForLine(std::string_view path, std::string_view text,
                                                         int64_t line);

}  // namespace velmar::longmemory
