// The two hand-edited Markdown artifacts of a memory generation.
//
// "MEMORY.md", the handbook, is a run of Task Group blocks. A block begins at a line starting with
// "# Task Group:" (its title follows the colon) and runs to the next such line; it holds a line
// "scope: project" or "scope: boss_preference", for a project an "applies_to: <folder>" line, and
// cites its evidence as "rollout_summaries/<rollout ID>.md" references. Text before the first block
// is ignored. "memory_summary.md", the navigation summary put into agents' prompts, starts with the
// line "v1" and names every Task Group's title under its project folder (or "Boss preferences").
//
// Errors: parseMemoryArtifact returns the first failing block's message alone, as a plain error.
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/base/time.h"
#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

// The two scopes of a Task Group: knowledge of one project folder, or a preference of the chairman
// valid across projects, which needs direct human evidence.
inline constexpr std::string_view kScopeProject = "project";
inline constexpr std::string_view kScopeBossPreference = "boss_preference";

// One Task Group of the handbook.
struct MemoryItem {
  std::string ID;             // the safe name of the title, or "task-" + 12 hex digits of its SHA-256
  std::string Scope;          // kScopeProject or kScopeBossPreference
  std::string WorkspacePath;  // its "applies_to" folder; empty when absent
  std::string Content;        // the whole block, header line included, trimmed
  std::vector<std::string> SourceRolloutIDs;       // unique, sorted
  std::vector<std::string> SupersededRolloutIDs;   // the reader never fills it
  std::vector<std::string> DirectHumanMessageIDs;  // for a boss preference: of all its sources
  base::Time CreatedAt;
  base::Time UpdatedAt;

  bool operator==(const MemoryItem&) const = default;
};

constexpr auto JsonFields(std::type_identity<MemoryItem>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &MemoryItem::ID),
                    JsonField("scope", &MemoryItem::Scope),
                    JsonField("workspace_path", &MemoryItem::WorkspacePath),
                    JsonField("content", &MemoryItem::Content),
                    JsonField("source_rollout_ids", &MemoryItem::SourceRolloutIDs),
                    JsonField("superseded_rollout_ids", &MemoryItem::SupersededRolloutIDs, kEmpty),
                    JsonField("direct_human_message_ids", &MemoryItem::DirectHumanMessageIDs, kEmpty),
                    JsonField("created_at", &MemoryItem::CreatedAt),
                    JsonField("updated_at", &MemoryItem::UpdatedAt)};
}

// Reads the handbook strictly: every block needs a unique, non-empty title, a valid scope, a
// project's applies_to folder, and at least one reference, each to one of rollouts (by ID); a boss
// preference may cite only rollouts eligible as human evidence. An empty handbook, or one holding
// only "# Velmar Long-term Memory", has no items; other text without a block fails with
// "MEMORY.md 缺少 # Task Group". Both times of every item are now.
base::Result<std::vector<MemoryItem>> parseMemoryArtifact(std::string_view text,
                                                          const std::map<std::string, Rollout>& rollouts,
                                                          base::Time now);

// The canonical handbook of the items, sorted by scope, folder and ID; a block without references
// gets a "### rollout_summary_files" list of its sources. No items: the empty text.
std::string renderMemoryArtifact(const std::vector<MemoryItem>& items);

// The canonical summary: "v1", the empty profile sections, and under "## What's in Memory" one entry
// per item in the given order.
std::string renderSummaryArtifact(const std::vector<MemoryItem>& items);

// The rollout IDs of every "rollout_summaries/<ID>.md" reference in text, in order, repeats kept.
std::vector<std::string> rolloutReferences(std::string_view text);

// The title of an item: the first line of its content without the "# Task Group:" prefix, trimmed.
std::string taskGroupTitle(const MemoryItem& item);

}  // namespace velmar::longmemory
