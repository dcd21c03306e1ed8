/*
 * Runs whole pages through stripHTML and compares the complete output, with cases that depend on
 * the order of its steps.
 */
#include "internal/tools/web/strip_html.h"

#include <gtest/gtest.h>

namespace velmar::tools::web {
namespace {

TEST(StripHTMLTest, VisibleTextOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // In "elements across lines" the script holds a "<p>", so removing single tags first would leave
  // the script's code in the result. In "shortest matches" a greedy pattern would run from the
  // first opening tag to the last closing one and lose "keep".
  const Case cases[] = {
      {"entities, no-break spaces and a script", "<p>a &amp; b&nbsp;&nbsp;c</p><SCRIPT>x()</SCRIPT>",
       "a & b c"},
      {"style in capitals", "<STYLE type=\"text/css\">p { color: red }</Style><b>bold</b>", "bold"},
      {"elements across lines", "<script>\nvar a = '<p>';\n</script>\n<style>\n.x{}\n</style>x", "x"},
      {"shortest matches", "<script>1</script>keep<script>2</script>", "keep"},
      {"tags across lines", "a<div\nclass=\"x\">b</div\n>c", "a b c"},
      {"references decoded after the tags went", "&lt;b&gt;not a tag&lt;/b&gt;", "<b>not a tag</b>"},
      {"white space runs", " \t a\r\n\f b \n", "a b"},
      {"Chinese text", "<h1>标题</h1>\n<p>&#20013;&#x6587;&hellip;</p>", "标题 中文…"},
      {"an unclosed script keeps its text", "<script>x() never closed", "x() never closed"},
      // Bytes of another character set pass through, and their tags still go.
      {"GBK bytes", "<p>\xD6\xD0\xCE\xC4</p><script>\xB0\xA1</script>", "\xD6\xD0\xCE\xC4"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripHTML(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::tools::web
