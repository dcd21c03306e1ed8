/*
 * Checks CleanPath against a table of inputs and results, with empty, rooted and climbing paths
 * among them, then JoinPath on several lists of elements.
 */
#include "internal/base/path.h"

#include <gtest/gtest.h>

namespace velmar::base {
namespace {

TEST(CleanPathTest, Lexical) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/b", "a/b"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../a/../../b", "../../b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {".velmar/workspaces", ".velmar/workspaces"},
      {"./.velmar", ".velmar"},
  };
  // The input is printed in quotes, so a failure on the empty path can still be recognised.
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << "\"" << c.in << "\"";
}

TEST(JoinPathTest, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(JoinPath({"/home/u/", ".velmar", "config.yaml"}), "/home/u/.velmar/config.yaml");
  EXPECT_EQ(JoinPath({"", ".velmar", "workspaces"}), ".velmar/workspaces");
  EXPECT_EQ(JoinPath({"/", ".velmar"}), "/.velmar");
  // The joined text is "a/../b" before cleaning, so a later element can cancel an earlier one.
  EXPECT_EQ(JoinPath({"a", "../b"}), "b");
  EXPECT_EQ(JoinPath({"", ""}), "");
}

}  // namespace
}  // namespace velmar::base
