/*
 * Reads the text of the handbook into checked memory items, and writes items back as the handbook
 * and the navigation summary. For reading, splitBlocks cuts the text at its header lines and
 * readBlock takes scope, folder and sources from each block; the first failure ends the read, so a
 * caller gets the full list or an error. For writing, renderBlock puts the item's scope lines
 * under its header and adds a source list where the body cites nothing. Both directions find
 * evidence through rolloutReferences, so one pattern decides what counts as a citation.
 */
#include "internal/longmemory/memory_artifact.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "internal/base/text.h"
#include "internal/longmemory/safe_name.h"
#include "internal/longmemory/unique_strings.h"

namespace velmar::longmemory {
namespace {

constexpr std::string_view kHeaderPrefix = "# Task Group:";
constexpr std::string_view kEmptyHandbook = "# Velmar Long-term Memory";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

const RE2& rolloutReference() {
  // Compiled on first use and shared by later calls. An ID starts with a letter or digit and
  // cannot hold a slash, so a reference stays directly inside the one folder.
  static const RE2 pattern(R"(rollout_summaries/([A-Za-z0-9][A-Za-z0-9._-]*)\.md)");
  return pattern;
}

// One block of the handbook: its lines and its title.
struct Block {
  std::string Title;
  std::vector<std::string_view> Lines;  // from the header line to the next block
};

// The blocks' lines are views into text, which must outlive them; the titles are copies.
std::vector<Block> splitBlocks(std::string_view text) {
  const std::vector<std::string_view> lines = base::Split(text, '\n');
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!startsWith(lines[i], kHeaderPrefix)) {
      if (!blocks.empty()) blocks.back().Lines.push_back(lines[i]);
      continue;
    }
    Block block{.Title = std::string(base::TrimSpace(lines[i].substr(kHeaderPrefix.size()))), .Lines = {lines[i]}};
    if (block.Title.empty()) {
      // A title on the line below the header belongs to this block, even when it looks like a
      // header itself.
      size_t j = i + 1;
      while (j < lines.size() && base::TrimSpace(lines[j]).empty()) block.Lines.push_back(lines[j++]);
      // "# Task Group:", a blank line and "Deploy" give the title "Deploy" and a block of three
      // lines. When the text ends first, the title stays empty and parseMemoryArtifact refuses the
      // block.
      if (j < lines.size()) {
        block.Title = std::string(base::TrimSpace(lines[j]));
        block.Lines.push_back(lines[j]);
      }
      // Points at the last line consumed, because the loop's own step moves past it.
      i = j < lines.size() ? j : lines.size() - 1;
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

std::string taskGroupID(const std::string& title) {
  std::string id = safeName(title);
  if (!id.empty()) return id;
  // Reached when safeName leaves nothing of the title. The digest depends on the title alone, so
  // the same title gets the same ID on every read.
  return "task-" + base::HexEncode(base::SHA256(title).substr(0, 6));
}

// The scope of the first line that is exactly "scope:" with a valid value (blanks allowed around
// the value), or "" when there is none.
std::string scopeOf(const std::vector<std::string_view>& lines) {
  constexpr std::string_view kScopeKey = "scope:";
  for (std::string_view line : lines) {
    if (!startsWith(line, kScopeKey)) continue;
    const std::string_view value = base::TrimSpace(line.substr(kScopeKey.size()));
    // An invalid value does not end the search: "scope: other" followed by "scope: project" gives
    // "project".
    if (value == kScopeProject || value == kScopeBossPreference) return std::string(value);
  }
  return {};
}

std::string appliesToOf(const std::vector<std::string_view>& lines) {
  constexpr std::string_view kAppliesToKey = "applies_to:";
  for (std::string_view line : lines) {
    // Here the first matching line decides even when its value is blank, and a project block then
    // fails in readBlock.
    if (startsWith(line, kAppliesToKey)) return std::string(base::TrimSpace(line.substr(kAppliesToKey.size())));
  }
  return {};
}

base::Result<MemoryItem> readBlock(const Block& block, const std::map<std::string, Rollout>& rollouts, base::Time now) {
  const std::string& title = block.Title;
  MemoryItem item{.ID = taskGroupID(title),
                  .Scope = scopeOf(block.Lines),
                  .WorkspacePath = appliesToOf(block.Lines),
                  .Content = std::string(base::TrimSpace(joinLines(block.Lines))),
                  .CreatedAt = now,
                  .UpdatedAt = now};
  if (item.Scope.empty()) return base::Fail("Task Group " + title + " 缺少有效 scope");
  if (item.Scope == kScopeProject && item.WorkspacePath.empty()) {
    return base::Fail("项目 Task Group " + title + " 缺少 applies_to");
  }
  std::vector<std::string> cited;
  for (const std::string& reference : rolloutReferences(item.Content)) {
    std::string id(base::TrimSpace(reference));
    // One unknown reference fails the block, so the lookup by ID further down finds every source.
    if (!rollouts.contains(id)) return base::Fail("Task Group " + title + " 引用了未知 rollout " + id);
    cited.push_back(std::move(id));
  }
  item.SourceRolloutIDs = uniqueStrings(cited);
  if (item.SourceRolloutIDs.empty()) return base::Fail("Task Group " + title + " 缺少 rollout_summary_files 来源");
  if (item.Scope == kScopeBossPreference) {
    std::vector<std::string> human;
    for (const std::string& id : item.SourceRolloutIDs) {
      const Rollout& source = rollouts.at(id);
      // Each source must qualify; one without human evidence fails the block even when the others
      // have it. Project blocks skip this check and carry no message IDs.
      if (!BossPreferenceEligible(source)) {
        return base::Fail("老板偏好 Task Group " + title + " 的来源 " + id + " 缺少真人证据");
      }
      human.insert(human.end(), source.DirectHumanMessageIDs.begin(), source.DirectHumanMessageIDs.end());
    }
    item.DirectHumanMessageIDs = uniqueStrings(human);
  }
  return item;
}

std::string scopeLines(const MemoryItem& item) {
  std::string out = "scope: " + item.Scope + "\n";
  if (item.Scope == kScopeProject) out += "applies_to: " + item.WorkspacePath + "\n";
  return out;
}

std::string renderBlock(const MemoryItem& item) {
  const std::string content(base::TrimSpace(item.Content));
  std::string block;
  if (startsWith(content, kHeaderPrefix)) {
    const size_t line_end = std::min(content.find('\n'), content.size());
    // The item's scope lines go ahead of any the body still holds. As scopeOf and appliesToOf take
    // the first match, a project's fields win over older lines on the next read.
    block = content.substr(0, line_end) + "\n\n" + scopeLines(item) + "\n" +
            std::string(base::TrimSpace(std::string_view(content).substr(line_end)));
  } else {
    // Content without a header gets one made from the ID, which becomes its title when read again.
    block = "# Task Group: " + item.ID + "\n\n" + scopeLines(item) + "\n## Reusable knowledge\n\n" + content;
  }
  // Tests the finished block, since readBlock refuses one that cites nothing. A body with at least
  // one reference gets no list.
  if (rolloutReferences(block).empty()) {
    block += "\n\n## Task 1: Consolidated memory\n\n### rollout_summary_files\n";
    for (const std::string& id : item.SourceRolloutIDs) block += "\n- rollout_summaries/" + id + ".md";
  }
  return block;
}

}  // namespace

std::vector<std::string> rolloutReferences(std::string_view text) {
  std::vector<std::string> ids;
  // A view that each match moves forward, which ends the loop; citing a, b and a again yields
  // three IDs.
  re2::StringPiece rest(text.data(), text.size());
  std::string id;
  while (RE2::FindAndConsume(&rest, rolloutReference(), &id)) ids.push_back(id);
  return ids;
}

base::Result<std::vector<MemoryItem>> parseMemoryArtifact(std::string_view text,
                                                          const std::map<std::string, Rollout>& rollouts,
                                                          base::Time now) {
  const std::vector<Block> blocks = splitBlocks(text);
  if (blocks.empty()) {
    const std::string_view trimmed = base::TrimSpace(text);
    if (trimmed.empty() || trimmed == kEmptyHandbook) return std::vector<MemoryItem>{};
    return base::Fail("MEMORY.md 缺少 # Task Group");
  }
  std::vector<MemoryItem> items;
  // Holds IDs, not titles, so two different titles that come to the same ID count as duplicates.
  std::set<std::string> seen;
  for (const Block& block : blocks) {
    // An empty title cannot be told apart from another empty one, nor found by a reader.
    if (block.Title.empty() || !seen.insert(taskGroupID(block.Title)).second) {
      return base::Fail("MEMORY.md Task Group 标题为空或重复: " + block.Title);
    }
    VELMAR_ASSIGN_OR_RETURN(MemoryItem item, readBlock(block, rollouts, now));
    items.push_back(std::move(item));
  }
  return items;
}

std::string renderMemoryArtifact(const std::vector<MemoryItem>& items) {
  std::vector<MemoryItem> sorted = items;
  // Compared as plain strings, so "boss_preference" blocks come before "project" ones. Items equal
  // in all three keys keep their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MemoryItem& a, const MemoryItem& b) {
    return std::tie(a.Scope, a.WorkspacePath, a.ID) < std::tie(b.Scope, b.WorkspacePath, b.ID);
  });
  std::string out;
  for (const MemoryItem& item : sorted) out += renderBlock(item) + "\n\n";
  return out;
}

std::string renderSummaryArtifact(const std::vector<MemoryItem>& items) {
  std::string out = "v1\n\n## User Profile\n\n## User preferences\n\n## General Tips\n\n## What's in Memory\n";
  for (const MemoryItem& item : items) {
    // The heading is written per item, so two items of one folder repeat it.
    const std::string heading = item.Scope == kScopeBossPreference ? "Boss preferences" : item.WorkspacePath;
    std::string title = taskGroupTitle(item);
    if (title.empty()) title = item.ID;
    out += "\n### " + heading + "\n\n- " + title + "\n";
  }
  return out;
}

std::string taskGroupTitle(const MemoryItem& item) {
  std::string_view first = item.Content;
  first = first.substr(0, std::min(first.find('\n'), first.size()));
  // The prefix has 13 characters, so a bare header line passes and leaves an empty title, for
  // which renderSummaryArtifact shows the ID. "# Task Group: Release plan" gives "Release plan".
  if (first.size() > 12 && startsWith(first, kHeaderPrefix)) first.remove_prefix(kHeaderPrefix.size());
  return std::string(base::TrimSpace(first));
}

}  // namespace velmar::longmemory
