// The paths by which the memory tools and the memory page address the files of a published
// generation: relative to the generation's folder, with "/" separators, and only
// "MEMORY.md", "memory_summary.md", "raw_memories.md" or a path below "rollout_summaries/" or
// "skills/". No segment may be empty or begin with ".", so hidden files, the phase-two markers,
// write leftovers and "." or ".." never pass, whatever the caller typed.
//
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::longmemory {

// The normalised path, or nothing when it is not allowed. The text is trimmed, "\" is taken as
// "/", and the path is cleaned lexically first, so " skills\deploy\SKILL.md " reads as
// "skills/deploy/SKILL.md" and "rollout_summaries/../MEMORY.md" as "MEMORY.md"; "", ".", "..",
// "../x", "/MEMORY.md", "C:\MEMORY.md", ".phase2_base_generation", "skills/.cache/x.md" and
// "rollout_summaries" itself are refused.
std::optional<std::string> validMemoryRelativePath(std::string_view path);

}  // namespace velmar::longmemory
