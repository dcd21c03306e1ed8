/*
 * Turns message content into short plain text: contentBlocksText flattens blocks into one string,
 * which compactNoticeSummary can then cut to length.
 */
#include "internal/notices/notice_text.h"

#include "internal/base/text.h"
#include "internal/base/utf8.h"

namespace velmar::notices {

std::string compactNoticeSummary(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  // A byte offset counted in whole characters, so the cut cannot split a multi-byte one.
  const size_t at = base::utf8::CharacterPrefixLength(trimmed, kNoticeSummaryLimit);
  if (at >= trimmed.size()) return std::string(trimmed);
  return std::string(trimmed.substr(0, at)) + "...";
}

std::string contentBlocksText(const std::vector<domain::ContentBlock>& blocks) {
  std::string text;
  for (const domain::ContentBlock& block : blocks) {
    if (block.Type == domain::kContentText) {
      text += block.Text;
    } else if (block.Type == domain::kContentImageURL) {
      // Tests the untrimmed text, so even a blank block before an image adds the break.
      if (!text.empty()) text += '\n';
      text += "[图片]";
    }
  }
  return std::string(base::TrimSpace(text));
}

}  // namespace velmar::notices
