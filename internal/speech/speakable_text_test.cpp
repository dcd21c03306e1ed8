/*
 * Feeds one table of Markdown snippets through SpeechReadableTextFromMarkdown and compares each
 * result with the exact text to be spoken. The rows cover what is dropped whole, what is reduced
 * to its text, and near misses that must be kept.
 */
#include "internal/speech/speakable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::speech {
namespace {

TEST(SpeechReadableTextFromMarkdown, ReducesMarkdownToSpeakableText) {
  struct Case {
    std::string Name;
    std::string Markdown;
    std::string Spoken;
  };
  // Near misses sit beside the rule they limit: "---" is a break and gives nothing, while "--" is
  // one dash short and is read as it stands. In the mixed-fence row the tildes do not close the
  // backtick block, so b is dropped with a and only 后 is left.
  const std::vector<Case> cases = {
      {"a heading and two items", "# 标题\n\n- 第一项\n- 第二项", "标题 第一项 第二项"},
      {"a link gives its text", "看 [文档](https://example.com/a) 吧", "看 文档 吧"},
      {"an image gives its alternative text", "![示意图](a.png)", "示意图"},
      {"a reference link", "见 [说明][1]\n\n[1]: ./docs.md", "见 说明"},
      {"inline code", "运行 `make` 即可", "运行 make 即可"},
      {"an autolink", "地址 <https://example.com/x> 在此", "地址 在此"},
      {"a bare web address disappears", "打开 www.example.com 或 HTTPS://x.y/z 吧", "打开 或 吧"},
      {"nested quotes", "> > x", "x"},
      {"an ordered item with a parenthesis", "1) a", "a"},
      {"an ordered item with a dot", "12. b", "b"},
      {"a task box", "- [x] done", "done"},
      {"an open task box", "* [ ] todo", "todo"},
      {"a thematic break", "---", ""},
      {"a starred break with spaces", "* * *", ""},
      {"two dashes are no break", "--", "--"},
      {"a table", "| a | b |\n|---|:-:|\n| 1 | 2 |", "a b 1 2"},
      {"underscores inside words", "snake_case", "snakecase"},
      {"emphasis", "**重要** 与 __强调__ 与 ~~删除~~ 与 *斜体*", "重要 与 强调 与 删除 与 斜体"},
      {"only a fenced block", "```go\nfmt.Println(1)\n```", ""},
      {"text around a tilde block", "前\n~~~\ncode\n~~~\n后", "前 后"},
      {"an unclosed fence drops the rest", "前\n```\na\nb", "前"},
      {"a fence closes only with its own kind", "```\na\n~~~\nb\n```\n后", "后"},
      {"white space collapses", "  多  \t 个   空格  \n\n\n 行 ", "多 个 空格 行"},
      {"nothing", "", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which row it was.
  for (const Case& c : cases) {
    EXPECT_EQ(SpeechReadableTextFromMarkdown(c.Markdown), c.Spoken) << c.Name;
  }
}

}  // namespace
}  // namespace velmar::speech
