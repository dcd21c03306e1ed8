// The ranked search over the handbook's Task Groups (Manager::Search).
#include <algorithm>
#include <map>

#include "internal/base/text.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/memory_artifact.h"
#include "internal/longmemory/search_text.h"

namespace velmar::longmemory {
namespace {

constexpr int kDefaultItemLimit = 8;
constexpr int kMaxItemLimit = 20;

}  // namespace

base::Result<std::vector<MemoryItem>> Manager::activeArtifactItems(const base::Context& ctx) {
  VELMAR_ASSIGN_OR_RETURN(std::string handbook, workspace_.ReadActiveFile(ctx, *store_, "MEMORY.md"));
  VELMAR_ASSIGN_OR_RETURN(std::vector<Rollout> live, store_->ListAllRollouts(ctx));
  std::map<std::string, Rollout> rollouts;
  for (Rollout& rollout : live) rollouts.emplace(rollout.ID, std::move(rollout));
  // A rollout forgotten since publication still has its references in the handbook; a stand-in
  // keeps the reading from failing on it.
  for (const std::string& id : rolloutReferences(handbook)) {
    if (rollouts.contains(id)) continue;
    rollouts.emplace(id,
                     Rollout{.ID = id, .HasDirectHuman = true, .DirectHumanMessageIDs = {"pending-forget"}});
  }
  return parseMemoryArtifact(handbook, rollouts, clock_.Now());
}

base::Result<std::vector<SearchResult>> Manager::Search(const base::Context& ctx, std::string_view query,
                                                        int limit) {
  VELMAR_ASSIGN_OR_RETURN(std::vector<MemoryItem> items, activeArtifactItems(ctx));
  const std::string wanted(base::TrimSpace(unicodeLower(query)));
  std::vector<SearchResult> results;
  for (MemoryItem& item : items) {
    const int64_t score = memoryTextScore(wanted, unicodeLower(item.Content));
    // An empty query keeps every item whatever its score; otherwise a score of 0 means no match.
    // The score is computed before the item is moved away.
    if (wanted.empty() || score != 0) results.push_back({.Item = std::move(item), .Score = score});
  }
  // Best score first, then the most recently updated. Being stable, the sort leaves items equal in
  // both in the order the parser returned them.
  std::ranges::stable_sort(results, [](const SearchResult& a, const SearchResult& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return b.Item.UpdatedAt.Before(a.Item.UpdatedAt);
  });
  // An out-of-range limit falls back to the default and is not clamped: 20 stays 20, but 0 and 21
  // both become 8. This also keeps the resize below from seeing a negative number.
  if (limit < 1 || limit > kMaxItemLimit) limit = kDefaultItemLimit;
  if (static_cast<int>(results.size()) > limit) results.resize(limit);
  return results;
}

}  // namespace velmar::longmemory
