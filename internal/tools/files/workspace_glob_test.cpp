/*
 * Pins the glob rules at two levels: the exact expression text, then what the compiled expression
 * accepts. The last test covers patterns that RE2 refuses.
 */
#include "internal/tools/files/workspace_glob.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace velmar::tools::files {
namespace {

TEST(WorkspaceGlobTest, TranslatesEachCharacter) {
  const struct {
    std::string_view glob;
    std::string_view regex;
  } cases[] = {
      {"**/*.md", R"(.*/[^/]*\.md)"},
      {"src/?.c", R"(src/[^/]\.c)"},
      {"[ab].md", R"(\[ab\]\.md)"},
      {"{a,b}+$^|()", R"(\{a,b\}\+\$\^\|\(\))"},
      {"中文*", "中文[^/]*"},
      {"***", ".*[^/]*"},
  };
  for (const auto& c : cases) EXPECT_EQ(globToRegex(c.glob), c.regex) << c.glob;
}

// "?.md" against "中.md" shows that "?" takes one character, here three bytes, because RE2 reads
// the pattern and the path as UTF-8.
TEST(WorkspaceGlobTest, TheWholeRelativePathMustMatch) {
  const struct {
    std::string_view glob;
    std::string_view path;
    bool match;
  } cases[] = {
      {"**/*.md", "docs/intro.md", true},   {"**/*.md", "a/b/c.md", true},   {"**/*.md", "intro.md", false},
      {"*.md", "intro.md", true},           {"*.md", "docs/intro.md", false}, {"*.md", "intro.mdx", false},
      {"[ab].md", "[ab].md", true},         {"[ab].md", "a.md", false},       {"?.md", "中.md", true},
      {"docs/*", "docs/a/b", false},        {"docs/**", "docs/a/b", true},
  };
  for (const auto& c : cases) {
    auto expression = compileWorkspaceGlob(c.glob);
    // Stops at a glob that does not compile, since the next line dereferences the expression.
    ASSERT_TRUE(expression) << expression.error().Text();
    EXPECT_EQ(re2::RE2::FullMatch(c.path, **expression), c.match) << c.glob << " ~ " << c.path;
  }
}

TEST(WorkspaceGlobTest, CompilerMessagesComeBack) {
  auto bad = compileSearchExpression("(");
  ASSERT_FALSE(bad);
  // The wording is RE2's own, so a change of library may change it.
  EXPECT_EQ(bad.error().Text(), "missing ): (");
  EXPECT_FALSE(compileWorkspaceGlob("\xff.md")) << "invalid UTF-8";
}

}  // namespace
}  // namespace velmar::tools::files
