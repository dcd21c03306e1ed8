/*
 * Builds the block that cites a file range and its rollout IDs, and takes such blocks out of text
 * again. A complete text goes through one regular expression, which also collects the IDs.
 * Streamed text goes through a filter that holds back what may belong to a tag and drops the
 * blocks, IDs included; Push feeds it and Finish ends the text and resets it.
 */
#include "internal/longmemory/citation.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::longmemory {
namespace {

const RE2& citationBlock() {
  // The flags ignore case and let "." cross line breaks. The lazy ".*?" stops at the nearest
  // closing tag, so two complete blocks match one by one.
  static const RE2 pattern(
      R"((?is)\s*<oai-mem-citation>.*?<rollout_ids>(.*?)</rollout_ids>.*?</oai-mem-citation>)");
  return pattern;
}

bool separatesIDs(UChar32 c) { return c == ',' || c == 0xFF0C || u_isUWhiteSpace(c); }

void appendIDs(std::string_view list, std::vector<std::string>& ids) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  const auto length = static_cast<int32_t>(list.size());
  int32_t piece_start = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t at = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole character, so a separator of several bytes is skipped
    // entirely; a malformed byte gives a negative c and stays in the ID.
    U8_NEXT(bytes, i, length, c);
    if (!separatesIDs(c)) continue;
    // Neighbouring separators leave no piece between them, so "a, b" gives two IDs and no empty
    // one.
    if (at > piece_start) ids.emplace_back(list.substr(piece_start, at - piece_start));
    piece_start = i;
  }
  if (length > piece_start) ids.emplace_back(list.substr(piece_start));
}

}  // namespace

std::string memoryCitation(std::string_view path, int64_t start, int64_t end,
                           const std::vector<std::string>& rollout_ids) {
  if (rollout_ids.empty()) return "";
  std::string block = std::string(kCitationOpenTag) + "\n<citation_entries>\n" + std::string(path) + ":" +
                      std::to_string(start) + "-" + std::to_string(end) +
                      "|note=[used long memory]\n</citation_entries>\n<rollout_ids>\n";
  for (const std::string& id : rollout_ids) block += id + "\n";
  return block + "</rollout_ids>\n" + std::string(kCitationCloseTag);
}

StrippedCitations stripCitations(std::string_view text) {
  StrippedCitations out;
  std::string kept;
  size_t from = 0;
  re2::StringPiece groups[2];
  const re2::StringPiece whole(text.data(), text.size());
  while (from <= text.size() && citationBlock().Match(whole, from, text.size(), RE2::UNANCHORED, groups, 2)) {
    // The groups point into text itself, so subtracting the pointers gives the block's offset.
    const size_t begin = static_cast<size_t>(groups[0].data() - text.data());
    kept.append(text.substr(from, begin - from));
    appendIDs(std::string_view(groups[1].data(), groups[1].size()), out.RolloutIDs);
    out.Cited = true;
    from = begin + groups[0].size();
  }
  if (from < text.size()) kept.append(text.substr(from));
  out.Text = std::string(base::TrimSpace(kept));
  return out;
}

std::string citationStreamFilter::Push(std::string_view text) {
  pending_.append(text);
  std::string out;
  while (!pending_.empty()) {
    if (inside_) {
      const size_t close = pending_.find(kCitationCloseTag);
      // The block stays pending until its end arrives, so a closing tag split over several pushes
      // is still found.
      if (close == std::string::npos) return out;
      pending_.erase(0, close + kCitationCloseTag.size());
      inside_ = false;
      continue;
    }
    const size_t open = pending_.find(kCitationOpenTag);
    if (open != std::string::npos) {
      out.append(pending_, 0, open);
      pending_.erase(0, open + kCitationOpenTag.size());
      inside_ = true;
      continue;
    }
    // The longest end of pending that could still grow into the opening tag stays held back.
    size_t held = std::min(pending_.size(), kCitationOpenTag.size() - 1);
    while (held > 0 &&
           std::string_view(pending_).substr(pending_.size() - held) != kCitationOpenTag.substr(0, held)) {
      --held;
    }
    out.append(pending_, 0, pending_.size() - held);
    pending_.erase(0, pending_.size() - held);
    return out;
  }
  return out;
}

std::string citationStreamFilter::Finish() {
  std::string held;
  // Outside a block the held bytes were only a possible tag start and are returned as text; an
  // unclosed block is discarded.
  if (!inside_) held.swap(pending_);
  pending_.clear();
  inside_ = false;
  return held;
}

}  // namespace velmar::longmemory
