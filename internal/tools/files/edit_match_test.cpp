/*
 * Pins the positions, limits and labels of the matching levels on short texts, so a change in
 * offsets or tolerance shows up as a failure.
 */
#include "internal/tools/files/edit_match.h"

#include <gtest/gtest.h>

namespace velmar::tools::files {
namespace {

TEST(EditMatchTest, FindsPositionsAndLines) {
  // Lines start at bytes 0, 4, 10 and 16, so the second "two", after two blanks, is at 18.
  const std::string text = "one\ntwo  \nthree\n  two\n";
  EXPECT_EQ(findMatches(text, "two", kMatchExact),
            (std::vector<matchPosition>{{.startLine = 2, .endLine = 2, .level = 1, .matchedText = "two", .startPos = 4},
                                        {.startLine = 4, .endLine = 4, .level = 1, .matchedText = "two", .startPos = 18}}));
  // The file's trailing blanks inside the region make it a level-4 match only.
  EXPECT_TRUE(findMatches(text, "two\nthree", kMatchTrailingWhitespace).empty());
  // The match carries the file's two trailing blanks, although the search has none.
  EXPECT_EQ(findMatches(text, "two\nthree", kMatchIndent),
            (std::vector<matchPosition>{
                {.startLine = 2, .endLine = 3, .level = 4, .matchedText = "two  \nthree", .startPos = 4}}));
  EXPECT_TRUE(findMatches(text, "two", 5).empty());
}

TEST(EditMatchTest, BoundsTheForgivingLevels) {
  std::string many;
  for (int i = 0; i < 20; ++i) many += "x\n";
  EXPECT_EQ(findMatches(many, "x", kMatchExact).size(), 20u);
  // The search's trailing blank is normalised away, leaving "x", which occurs 20 times; the limit
  // cuts that to 10.
  EXPECT_EQ(findMatches(many, "x ", kMatchTrailingWhitespace).size(), 10u);
  EXPECT_EQ(findMatches(many, "x ", kMatchQuotes).size(), 10u);
  EXPECT_EQ(findMatches(many, "x", kMatchIndent).size(), 3u);
}

TEST(EditMatchTest, NormalisesAndLabels) {
  // The last line holds just a tab and becomes empty, but the break before it stays.
  EXPECT_EQ(normalizeTrailingWhitespace("a \t\n b  \n\t"), "a\n b\n");
  EXPECT_EQ(normalizeQuotes("‘a’ “b”"), "'a' \"b\"");
  EXPECT_EQ(matchLevelString(kMatchExact), "精确匹配");
  EXPECT_EQ(matchLevelString(kMatchTrailingWhitespace), "L2行尾空白归一");
  EXPECT_EQ(matchLevelString(kMatchQuotes), "L3引号归一");
  EXPECT_EQ(matchLevelString(kMatchIndent), "L4缩进去敏感");
  EXPECT_EQ(matchLevelString(0), "未知");
}

}  // namespace
}  // namespace velmar::tools::files
