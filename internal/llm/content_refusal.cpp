/*
 * Lower-cases a provider's answer and searches it for a fixed list of marks, so "CONTENT_FILTER"
 * counts as "content_filter".
 */
#include "internal/llm/content_refusal.h"

#include <array>
#include <string>

#include "internal/base/text.h"

namespace velmar::llm {

const base::Error ErrContentRefused =
    base::Error::Sentinel("model provider refused the content", base::ErrorKind::kInvalidArgument);

bool IsContentRefusalText(std::string_view text) {
  // Marks are written in lower case because the search is case-sensitive and the text has already
  // been lower-cased.
  static constexpr std::array<std::string_view, 6> kMarks = {"content exists risk", "content existsrisk",
                                                             "content_filter",      "content filter",
                                                             "moderation",          "safety"};
  const std::string lower = base::ToLowerASCII(text);
  for (std::string_view mark : kMarks) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmar::llm
