/*
 * Checks the rewriting of ripgrep's output lines on literal strings, without running ripgrep. One
 * table covers the three output modes, with content tried both with and without context lines, and
 * a second test covers slashPath alone.
 */
#include "internal/tools/files/grep_ripgrep.h"

#include <gtest/gtest.h>

namespace velmar::tools::files {
namespace {

// Lines without the expected separators are covered as well: "./only:one" has one colon, so it
// passes through slashPath whole and gets no space. "./././a.txt" shows that one "./" is removed,
// not all.
TEST(NormalizeRipgrepLineTest, GivesEveryModeTheToolsForm) {
  const GrepRequest content{.OutputMode = "content"};
  const GrepRequest context{.OutputMode = "content", .ContextLines = 2};
  const GrepRequest count{.OutputMode = "count"};
  const GrepRequest files{.OutputMode = "files_with_matches"};
  const struct {
    const GrepRequest& request;
    std::string_view line;
    std::string_view want;
  } cases[] = {
      {content, R"(src\app\notes.txt:12:hello world)", "src/app/notes.txt:12: hello world"},
      {content, "./a.txt:3:", "a.txt:3: "},
      {content, "a.txt:3: already spaced", "a.txt:3: already spaced"},
      {content, "a.txt:3:x:y", "a.txt:3: x:y"},
      {content, "./only:one", "only:one"},
      {content, "./none", "none"},
      {context, "./src/a.txt-11-context line", "src/a.txt-11-context line"},
      {context, "./src/a.txt:12:match", "src/a.txt:12:match"},
      {context, "--", "--"},
      {count, R"(.\dir\a:b.txt:3)", "dir/a:b.txt:3"},
      {count, "./nocount", "nocount"},
      {files, "./././a.txt", "././a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeRipgrepLine(c.line, c.request), c.want) << c.line;
}

TEST(NormalizeRipgrepLineTest, SlashPath) {
  EXPECT_EQ(slashPath(R"(.\a\b)"), "a/b");
  // A "./" inside the path stays; only a leading one goes.
  EXPECT_EQ(slashPath("/abs/./x"), "/abs/./x");
  EXPECT_EQ(slashPath(""), "");
}

}  // namespace
}  // namespace velmar::tools::files
