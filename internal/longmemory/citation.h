// Hidden memory citations: the block an agent appends to a final answer that rests on detailed
// memory, which names the rollouts it used. memory_read hands the agent the block ready-made
// (memoryCitation); the user never sees it: the live stream drops it (citationStreamFilter) and the
// stored text loses it (stripCitations), whose rollout IDs are then counted as used.
//
// The live filter knows only the exact lower-case tags, cut anywhere across chunks; the stored text
// is cleaned of blocks in any letter case that hold a "<rollout_ids>" list.
//
// Thread-safety: the functions are pure; a filter belongs to the one task reading its stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extensions/contributor.h"

namespace velmar::longmemory {

inline constexpr std::string_view kCitationOpenTag = "<oai-mem-citation>";
inline constexpr std::string_view kCitationCloseTag = "</oai-mem-citation>";

// The block for lines start..end of path (as the agent gave it) resting on rollout_ids; the empty
// text without IDs.
std::string memoryCitation(std::string_view path, int64_t start, int64_t end,
                           const std::vector<std::string>& rollout_ids);

// Text with every citation block (and the white space before it) removed, then trimmed, and the
// rollout IDs the blocks list, in order: split at Unicode white space, "," and "，", empty pieces
// dropped.
struct StrippedCitations {
  std::string Text;
  std::vector<std::string> RolloutIDs;
  bool Cited = false;  // at least one block was found
};
StrippedCitations stripCitations(std::string_view text);

// Cuts citation blocks out of one model call's streamed text. Outside a block at most 17 bytes (a
// possible start of the opening tag) are held back; inside one everything is held until the
// closing tag, and an unterminated block is never shown.
class citationStreamFilter final : public extensions::AssistantStreamFilter {
 public:
  std::string Push(std::string_view text) override;
  std::string Finish() override;

 private:
  std::string pending_;  // held back: a partial opening tag, or everything since an opening tag
  bool inside_ = false;
};

}  // namespace velmar::longmemory
