/*
 * Finds the rollouts behind a line by the kind of file: a summary's name is itself the ID, the
 * handbook is searched block by block, and a skill declares its sources in its front matter. Only
 * the handbook uses the line number.
 */
#include "internal/longmemory/memory_sources.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/longmemory/memory_artifact.h"
#include "internal/longmemory/memory_skills.h"
#include "internal/longmemory/unique_strings.h"

namespace velmar::longmemory {
namespace {

constexpr std::string_view kRolloutSummariesPrefix = "rollout_summaries/";
constexpr std::string_view kHeaderPrefix = "# Task Group:";

std::vector<std::string> handbookBlockSources(std::string_view text, int64_t line) {
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  const int64_t count = static_cast<int64_t>(lines.size());
  // Out-of-range lines are clamped: in a text of ten lines, 0 gives index 0 and 99 gives index 9.
  const int64_t at = std::min(std::max<int64_t>(line - 1, 0), count - 1);
  int64_t first = 0;
  for (int64_t i = at; i >= 0; --i) {
    if (lines[i].starts_with(kHeaderPrefix)) {
      first = i;
      break;
    }
  }
  int64_t end = count;
  // The search starts after the line itself, so a line that is a header opens its own block
  // instead of ending it.
  for (int64_t i = at + 1; i < count; ++i) {
    if (lines[i].starts_with(kHeaderPrefix)) {
      end = i;
      break;
    }
  }
  std::string block;
  for (int64_t i = first; i < end; ++i) {
    block.append(lines[i]);
    block += '\n';
  }
  return uniqueStrings(rolloutReferences(block));
}

}  // namespace

std::optional<std::vector<std::string>> sourceIDsForLine(std::string_view path, std::string_view text,
                                                         int64_t line) {
  if (path.starts_with(kRolloutSummariesPrefix)) {
    // The prefix guarantees a slash, so rfind finds one; "rollout_summaries/x/r1.md" gives "r1".
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".md")) name.remove_suffix(3);
    return std::vector<std::string>{std::string(name)};
  }
  if (path == "MEMORY.md") return handbookBlockSources(text, line);
  if (path.starts_with("skills/")) {
    auto front = parseMemorySkillFrontmatter(std::string(text));
    if (!front) return std::nullopt;
    return uniqueStrings(front->MemorySourceRolloutIDs);
  }
  return std::nullopt;
}

}  // namespace velmar::longmemory
