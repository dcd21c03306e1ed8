/*
 * Pins the header format through tables of input and expected result, from splitting a document,
 * through reading header lines and trimming scalars, to the typed getters. Most getter cases build
 * a Frontmatter directly from a map, which lets them hold values the parser would have trimmed.
 * The boolean table goes through ParseSimpleYAML instead, so it covers parsing and reading
 * together. The name in a case, or its input, is printed on failure.
 */
#include "internal/resources/frontmatter.h"

#include <gtest/gtest.h>

namespace velmar::resources {
namespace {

using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;

TEST(ParseFrontmatterTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    Map header;
    std::string body;
  };
  // In the "----extra" case the marker takes the line break and three dashes, so the fourth dash
  // opens the body. When either marker is missing, the whole trimmed text comes back as the body,
  // dashes included.
  const Case cases[] = {
      {"header and body", "---\nname: a\n---\nbody\n", {{"name", "a"}}, "body"},
      {"surrounding blanks are trimmed first",
       "\n\n  ---\nname: a\n---\n\n  body  \n\n",
       {{"name", "a"}},
       "body"},
      {"no opening line", "name: a\n---\nbody", {}, "name: a\n---\nbody"},
      {"no closing line", "---\nname: a\nbody", {}, "---\nname: a\nbody"},
      {"only the marker", "---", {}, "---"},
      {"rest of the closing line belongs to the body",
       "---\nname: a\n----extra\nmore",
       {{"name", "a"}},
       "-extra\nmore"},
      {"closing line may carry text", "---\nname: a\n--- tail", {{"name", "a"}}, "tail"},
      {"empty header", "---\n---\nbody", {}, "body"},
      {"empty body", "---\nname: a\n---\n", {{"name", "a"}}, ""},
      {"a later rule inside the body stays", "---\na: 1\n---\nx\n---\ny", {{"a", "1"}}, "x\n---\ny"},
      {"CRLF lines", "---\r\nname: a\r\n---\r\nbody\r\n", {{"name", "a"}}, "body"},
      {"whole text when nothing looks like a header", "  # Title\n\ntext ", {}, "# Title\n\ntext"},
  };
  for (const Case& c : cases) {
    const FrontmatterDocument doc = ParseFrontmatter(c.text);
    EXPECT_EQ(doc.Header.Values(), c.header) << c.name;
    EXPECT_EQ(doc.Body, c.body) << c.name;
  }
}

TEST(ParseSimpleYAMLTest, Table) {
  struct Case {
    const char* name;
    std::string header;
    Map want;
  };
  // Several cases turn on when a list closes. A bare "-" loses its trailing blank to trimming, so
  // it does not match "- "; having no colon either, it closes the list, and the "- z" after it is
  // dropped. Blank and comment lines leave the list open, which is why "y" still joins "x".
  const Case cases[] = {
      {"plain values", "id: 001\nname: 负责人", {{"id", "001"}, {"name", "负责人"}}},
      {"values keep later colons", "url: http://x:80/a", {{"url", "http://x:80/a"}}},
      {"block list joins items, blanks inside quotes kept",
       "tools:\n  - read\n  - ' glob '\n  - \"grep\"",
       {{"tools", "read, glob ,grep"}}},
      {"empty key without items", "skills:\nname: x", {{"skills", ""}, {"name", "x"}}},
      {"comment and blank lines do not end a list", "a:\n  - x\n\n  # note\n  - y", {{"a", "x,y"}}},
      {"a key line with a value ends the list", "a:\n  - x\nb: 1\n  - y", {{"a", "x"}, {"b", "1"}}},
      {"a line without colon ends the list", "a:\n  - x\nplain\n  - y", {{"a", "x"}}},
      {"a dash line with no open list is a key line", "- k: v", {{"- k", "v"}}},
      {"empty items are ignored", "a:\n  - ''\n  - \"\"\n  - z", {{"a", "z"}}},
      {"a bare dash is no item and ends the list", "a:\n  -\n  - z", {{"a", ""}}},
      {"empty key closes the list and is ignored", "a:\n  - x\n: v\n  - y", {{"a", "x"}}},
      {"later key overwrites earlier", "a: 1\na: 2", {{"a", "2"}}},
      {"a repeated list key starts again", "a:\n  - x\na:\n  - y", {{"a", "y"}}},
      {"keys are case-sensitive", "Name: A\nname: a", {{"Name", "A"}, {"name", "a"}}},
      {"indented key is a plain key", "  nested: 1", {{"nested", "1"}}},
      {"hash inside a value stays", "a: x # not a comment", {{"a", "x # not a comment"}}},
      {"comment line skipped", "# a: 1\nb: 2", {{"b", "2"}}},
      {"quotes stripped from both ends", "a: \"'x'\"\nb: 'y\"", {{"a", "x"}, {"b", "y"}}},
      {"inline list kept as text", "a: [x, y]", {{"a", "[x, y]"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSimpleYAML(c.header).Values(), c.want) << c.name;
}

TEST(TrimYAMLScalarTest, Table) {
  // The case with blanks on both sides of the quotes shows the order of work: the outer blanks go
  // first, then the quotes, and the inner blanks stay. A quote in the middle of the text is not
  // touched.
  const std::pair<const char*, const char*> cases[] = {
      {"  x  ", "x"},   {"\"x\"", "x"},       {"'\"x\"'", "x"}, {"\"'x", "x"},
      {"a\"b", "a\"b"}, {" \" x \" ", " x "}, {"\"\"", ""},     {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimYAMLScalar(in), want) << in;
}

TEST(FrontmatterGetTest, FirstNonBlankSpellingWins) {
  // The map is built by hand because ParseSimpleYAML would already have trimmed these values. The
  // blank "description" must be passed over, and "when_to_use" wins over "when-to-use" because it
  // is asked for earlier.
  const Frontmatter fm(Map{{"description", "  "}, {"when_to_use", " 用于测试 "}, {"when-to-use", "other"}});
  EXPECT_EQ(fm.Get({"description", "when_to_use", "when-to-use"}), "用于测试");
  EXPECT_EQ(fm.Get({"missing"}), "");
  EXPECT_EQ(fm.Get({"description"}), "");
}

TEST(FrontmatterGetListTest, Table) {
  struct Case {
    const char* name;
    Map values;
    List want;
  };
  // ",a,,a, ," splits into six parts, four of them empty after trimming, which leaves two equal
  // items. Splitting knows nothing of nesting, so the parenthesised value breaks at its inner
  // comma, and "[[a]]" keeps its inner brackets.
  const Case cases[] = {
      {"block list", {{"k", "a,b,c"}}, {"a", "b", "c"}},
      {"inline list with quotes", {{"k", "[a, 'b', \"c\"]"}}, {"a", "b", "c"}},
      {"comma separated value", {{"k", "a, b ,c"}}, {"a", "b", "c"}},
      {"empty parts dropped, repeats kept", {{"k", ",a,,a, ,"}}, {"a", "a"}},
      {"empty brackets", {{"k", "[]"}}, {}},
      {"only one bracket pair removed", {{"k", "[[a]]"}}, {"[a]"}},
      {"comma inside parentheses still splits",
       {{"k", "Bash(git add:*, git commit:*)"}},
       {"Bash(git add:*", "git commit:*)"}},
      {"missing key", {}, {}},
      {"empty value", {{"k", ""}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Frontmatter(c.values).GetList({"k"}), c.want) << c.name;

  // An empty first spelling must not hide the second one, the same fallback Get gives.
  const Frontmatter fm(Map{{"toolGroups", ""}, {"tool_groups", "web"}});
  EXPECT_EQ(fm.GetList({"toolGroups", "tool_groups"}), List{"web"});
}

TEST(FrontmatterGetBoolTest, Table) {
  struct Case {
    const char* value;
    bool default_value;
    bool want;
  };
  // Each unrecognised value is paired with a default of true, so a result of false proves that
  // "on" or "2" does not fall back to the default. Only the blank values return the default, shown
  // with both settings.
  const Case cases[] = {
      {"true", false, true}, {"TRUE", false, true},  {"Yes", false, true},     {"1", false, true},
      {"on", true, false},   {"false", true, false}, {"no", true, false},      {"2", true, false},
      {"  ", true, true},    {"  ", false, false},   {"\"yes\"", false, true},
  };
  for (const Case& c : cases) {
    // The parser removes the quotes from "yes" here; GetBool itself does not strip any.
    const Frontmatter fm = ParseSimpleYAML(std::string("flag: ") + c.value);
    EXPECT_EQ(fm.GetBool({"flag"}, c.default_value), c.want) << c.value;
  }
  EXPECT_TRUE(Frontmatter().GetBool({"flag"}, true));
  // The empty "a" is skipped and "no" from "b" decides, so the default of true is not used.
  EXPECT_FALSE(Frontmatter(Map{{"a", ""}, {"b", "no"}}).GetBool({"a", "b"}, true));
}

}  // namespace
}  // namespace velmar::resources
