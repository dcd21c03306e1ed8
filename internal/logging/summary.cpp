/*
 * Collapses white space in one pass over the characters and only then cuts by bytes, so the limit
 * applies to the collapsed text.
 */
#include "internal/logging/summary.h"

#include "internal/base/utf8.h"

namespace velmar::logging {

std::string Summary(std::string_view text, int max_bytes) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_blank = false;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    if (n != 0 && base::utf8::IsSpace(rune)) {
      // The blank is only noted here and written once another character follows, which trims the
      // end; at the start collapsed is empty, so nothing is noted.
      pending_blank = !collapsed.empty();
      i += n;
      continue;
    }
    if (pending_blank) collapsed += ' ';
    pending_blank = false;
    const size_t len = n == 0 ? 1 : n;  // an invalid byte is kept as it is
    collapsed.append(text.substr(i, len));
    i += len;
  }
  if (max_bytes <= 0 || static_cast<size_t>(max_bytes) >= collapsed.size()) return collapsed;
  const size_t max = static_cast<size_t>(max_bytes);
  if (max > 3) return collapsed.substr(0, max - 3) + "...";
  return collapsed.substr(0, max);
}

}  // namespace velmar::logging
