// The short texts a notice carries: the summary cut from a message or an error, and the plain text
// of a message's content blocks.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/domain/message.h"

namespace velmar::notices {

// How many characters (code points) of content a notice's summary keeps before "...".
inline constexpr size_t kNoticeSummaryLimit = 120;

// The text trimmed; longer than kNoticeSummaryLimit characters, its first kNoticeSummaryLimit
// followed by "...".
std::string compactNoticeSummary(std::string_view text);

// The text blocks joined without a separator, each image as "[图片]" on a line of its own after
// what came before; other blocks are left out. Trimmed.
std::string contentBlocksText(const std::vector<domain::ContentBlock>& blocks);

}  // namespace velmar::notices
