/*
 * Runs Summary through one table that covers collapsing, cutting and bytes that are not valid
 * UTF-8.
 */
#include "internal/logging/summary.h"

#include <gtest/gtest.h>

namespace velmar::logging {
namespace {

TEST(SummaryTest, CollapsesAndCuts) {
  struct Case {
    const char* name;
    std::string text;
    int max;
    std::string want;
  };
  const std::string twenty = "abcdefghijklmnopqrst";
  // Two rows need counting: "a  b  c" is 7 bytes but collapses to 5, so a limit of 5 cuts nothing.
  // In the row cut inside a character each character takes 3 bytes, and a limit of 5 leaves 2
  // bytes before the dots.
  const Case cases[] = {
      {"line breaks and double blanks", "  first  line\n\nsecond\tline \r\n", 0, "first line second line"},
      {"unicode spaces are whitespace", "a\u3000b\u00a0c\u2003d", 0, "a b c d"},
      {"only whitespace", " \n\t ", 10, ""},
      {"empty", "", 5, ""},
      {"negative max keeps everything", twenty, -1, twenty},
      {"cut with dots", twenty, 10, "abcdefg..."},
      {"max 4 leaves one byte", twenty, 4, "a..."},
      {"max 3 has no dots", twenty, 3, "abc"},
      {"max 2 has no dots", twenty, 2, "ab"},
      {"max 1", twenty, 1, "a"},
      {"max equal to the length", twenty, 20, twenty},
      {"max above the length", twenty, 21, twenty},
      {"max measured after collapsing", "a  b  c", 5, "a b c"},
      {"cut inside a character", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", 5, "\xe4\xbd..."},
      {"invalid bytes are kept and are not space", "a\xff b", 0, "a\xff b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(c.text, c.max), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::logging
