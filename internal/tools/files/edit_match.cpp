/*
 * Finds where a search text occurs in a file's text at a chosen level of tolerance. The first
 * three levels search normalised copies and then locate each hit again in the given text, so that
 * positions and matchedText describe its real bytes. The indent level compares windows of whole
 * lines instead.
 */
#include "internal/tools/files/edit_match.h"

#include <algorithm>

#include "internal/base/text.h"

namespace velmar::tools::files {
namespace {

constexpr size_t kMaxNormalisedMatches = 10;
constexpr size_t kMaxIndentMatches = 3;

// Counts line breaks incrementally over offsets that only grow.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  // Counts just the breaks since the previous offset, so a run of matches costs one pass over the
  // text. A smaller offset than the last would hand std::count a reversed range.
  int LineAt(size_t offset) {
    breaks_ += static_cast<int>(std::count(text_.begin() + counted_, text_.begin() + offset, '\n'));
    counted_ = offset;
    return 1 + breaks_;
  }

 private:
  std::string_view text_;
  size_t counted_ = 0;
  int breaks_ = 0;
};

}  // namespace

std::string_view matchLevelString(matchLevel level) {
  switch (level) {
    case kMatchExact: return "精确匹配";
    case kMatchTrailingWhitespace: return "L2行尾空白归一";
    case kMatchQuotes: return "L3引号归一";
    case kMatchIndent: return "L4缩进去敏感";
    default: return "未知";
  }
}

std::string normalizeTrailingWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view line : base::Split(text, '\n')) {
    if (!first) out += '\n';
    first = false;
    // Only spaces and tabs go; a carriage return at the end of a line stays, along with any blanks
    // before it.
    const size_t end = line.find_last_not_of(" \t");
    out.append(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
  }
  return out;
}

// Each typographic quote takes three bytes in UTF-8 and its plain form one, so offsets in the
// result do not fit the input.
std::string normalizeQuotes(std::string_view text) {
  std::string out = base::ReplaceAll(text, "‘", "'");
  out = base::ReplaceAll(out, "’", "'");
  out = base::ReplaceAll(out, "“", "\"");
  return base::ReplaceAll(out, "”", "\"");
}

std::vector<matchPosition> findMatches(std::string_view text, std::string_view search, matchLevel level) {
  if (level == kMatchIndent) return findIndentMatches(text, search);
  std::string normal_text, normal_search;
  switch (level) {
    case kMatchExact:
      // An empty search text would match everywhere; the edit tool refuses it before matching.
      if (search.empty()) return {};
      normal_text = text;
      normal_search = search;
      break;
    case kMatchTrailingWhitespace:
      normal_text = normalizeTrailingWhitespace(text);
      normal_search = normalizeTrailingWhitespace(search);
      break;
    case kMatchQuotes:
      normal_text = normalizeQuotes(normalizeTrailingWhitespace(text));
      normal_search = normalizeQuotes(normalizeTrailingWhitespace(search));
      break;
    default:
      return {};
  }

  std::vector<matchPosition> matches;
  LineCounter lines(text);
  const size_t length = normal_search.size();
  // b runs through the normalised text and c through the given one; they drift apart as soon as
  // normalising removes a byte.
  for (size_t b = 0, c = 0;;) {
    const size_t d = normal_text.find(normal_search, b);
    if (d == std::string::npos) break;
    const size_t e = text.find(std::string_view(normal_text).substr(d, length), c);
    // The piece is the same on every round, so once it is not found from c on, no later hit can
    // exist.
    if (e == std::string_view::npos) break;
    matchPosition match{.level = level, .matchedText = std::string(text.substr(e, length)), .startPos = e};
    match.startLine = lines.LineAt(e);
    match.endLine = match.startLine + static_cast<int>(std::ranges::count(match.matchedText, '\n'));
    matches.push_back(std::move(match));
    if (level != kMatchExact && matches.size() >= kMaxNormalisedMatches) break;
    // Both positions step past the whole match, so matches do not overlap: "aa" occurs once in
    // "aaa".
    b = d + length;
    c = e + length;
  }
  return matches;
}

std::vector<matchPosition> findIndentMatches(std::string_view text, std::string_view search) {
  const std::vector<std::string_view> text_lines = base::Split(text, '\n');
  std::vector<std::string_view> search_lines = base::Split(search, '\n');
  // Trimmed once here, as these lines are compared again for every window.
  for (std::string_view& line : search_lines) line = base::TrimSpace(line);

  std::vector<matchPosition> matches;
  size_t offset = 0;  // of text line j
  // Adding on the left avoids an unsigned underflow when the search has more lines than the text.
  // The extra 1 is the line break that Split removed: after "one" the next line starts at 3 + 1 =
  // 4. The offset must be advanced before j.
  for (size_t j = 0; j + search_lines.size() <= text_lines.size(); offset += text_lines[j].size() + 1, ++j) {
    bool equal = true;
    for (size_t k = 0; k < search_lines.size() && equal; ++k) {
      equal = base::TrimSpace(text_lines[j + k]) == search_lines[k];
    }
    if (!equal) continue;
    matchPosition match{.startLine = static_cast<int>(j) + 1,
                        .endLine = static_cast<int>(j + search_lines.size()),
                        .level = kMatchIndent,
                        .startPos = offset};
    // Rebuilt from the untrimmed lines, so matchedText equals the file's bytes from startPos,
    // indentation included and the final line break left out.
    for (size_t k = 0; k < search_lines.size(); ++k) {
      if (k > 0) match.matchedText += '\n';
      match.matchedText.append(text_lines[j + k]);
    }
    matches.push_back(std::move(match));
    if (matches.size() >= kMaxIndentMatches) break;
  }
  return matches;
}

}  // namespace velmar::tools::files
