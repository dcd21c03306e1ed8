// How the edit tool finds the text to replace, forgiving in four graded levels so that small
// differences between what the model remembers and what the file holds still give a unique match:
//
//   1 "精确匹配"        the search text as it stands;
//   2 "L2行尾空白归一"   trailing spaces and tabs of every line ignored;
//   3 "L3引号归一"       as 2, and typographic quotes taken as plain ones;
//   4 "L4缩进去敏感"     each line compared with white space trimmed at both ends.
//
// At levels 2 and 3 the normalised search text must occur literally in the file: search text with
// extra trailing blanks or typographic quotes matches a file without them, not the reverse.
// Collection is bounded: levels 2 and 3 stop at 10 matches, level 4 at 3; level 1 finds all.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::tools::files {

using matchLevel = int;
inline constexpr matchLevel kMatchExact = 1;
inline constexpr matchLevel kMatchTrailingWhitespace = 2;
inline constexpr matchLevel kMatchQuotes = 3;
inline constexpr matchLevel kMatchIndent = 4;

// The level's label, part of the edit tool's messages; "未知" for any other value.
std::string_view matchLevelString(matchLevel level);

struct matchPosition {
  int startLine = 0;        // 1-based line of the match's first character
  int endLine = 0;          // 1-based line of its last line
  matchLevel level = 0;
  std::string matchedText;  // the file's text that is replaced
  size_t startPos = 0;      // byte offset of matchedText in the working text

  bool operator==(const matchPosition&) const = default;
};

// The matches of search in text at one level, in order (none for an unknown level).
std::vector<matchPosition> findMatches(std::string_view text, std::string_view search, matchLevel level);

// Level 4: windows of text's lines that equal search's lines, both trimmed; windows may overlap.
std::vector<matchPosition> findIndentMatches(std::string_view text, std::string_view search);

// Spaces and tabs removed from the end of every line.
std::string normalizeTrailingWhitespace(std::string_view text);

// "‘" and "’" written "'", "“" and "”" written "\"".
std::string normalizeQuotes(std::string_view text);

}  // namespace velmar::tools::files
