/*
 * Checks the YAML reader and writer against each other and against fixed texts. Trees go out
 * through Emit and back through Parse, and a typed value goes further, from Encode to text and
 * through DecodeText into a second value. The two local structs and their JsonFields overloads
 * give those typed calls lists, maps, optionals and nested values to work on. Later tests pin the
 * written layout, how scalars convert, what absent and null keys do, the error texts, and the size
 * limit on aliases.
 */
#include "internal/yamlfile/yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/base/text.h"

namespace velmar::yamlfile {
namespace {

struct Inner {
  std::string Name;
  bool Enabled = false;
  bool operator==(const Inner&) const = default;
};
// An unqualified call finds this overload through the type argument of type_identity, so it has to
// stay in the same namespace as Inner.
constexpr auto JsonFields(std::type_identity<Inner>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &Inner::Name), JsonField("enabled", &Inner::Enabled)};
}

// The defaults are deliberately not zero. A decoder that reset a field instead of leaving it alone
// would turn 7 into 0 or "default" into "", and the comparisons below would show it.
struct Record {
  std::string Text = "default";
  int64_t Count = 7;
  double Ratio = 0.5;
  std::optional<bool> Flag;
  std::vector<std::string> Tags;
  std::map<std::string, Inner> ByName;
  // Name and Enabled both differ from Inner's own defaults, so a merge that sets only one of them
  // can be told from a fresh Inner.
  Inner Nested{.Name = "n", .Enabled = true};
  std::vector<Inner> Items;
  std::string Secret;  // omitted when empty
  std::map<std::string, base::JsonValue> Raw;
  bool operator==(const Record&) const = default;
};
constexpr auto JsonFields(std::type_identity<Record>) {
  using base::JsonField;
  using enum base::Omit;
  // A member must be listed here to be written and read. The omit markers matter to the tests: an
  // empty secret or raw leaves its key out, while an empty items still appears in the YAML as [].
  return std::tuple{JsonField("text", &Record::Text),
                    JsonField("count", &Record::Count),
                    JsonField("ratio", &Record::Ratio),
                    JsonField("flag", &Record::Flag),
                    JsonField("tags", &Record::Tags),
                    JsonField("byName", &Record::ByName),
                    JsonField("nested", &Record::Nested),
                    JsonField("items", &Record::Items, kNullWhenEmpty),
                    JsonField("secret", &Record::Secret, kEmpty),
                    JsonField("raw", &Record::Raw, kEmpty)};
}

// Texts that a careless writer turns into something else on the way back.
TEST(YamlRoundTrip, EveryTextReadsBackAsTheSameText) {
  // The list mixes words and numbers that YAML readers may convert, indicator characters, control
  // and non-ASCII characters, blanks at either end, and line breaks in many positions. No entry
  // may be "value", because each text also serves as a key beside that one.
  const std::vector<std::string> texts = {
      "plain", "yes", "no", "NO", "No", "y", "n", "Y", "on", "off", "OFF", "true", "False", "TRUE", "null",
      "Null", "~", "", " ", "  lead", "trail  ", "012", "0123", "0x1F", "0o17", "1_000", "1e3", "1.5", "-1",
      "+1", ".5", ".inf", "-.inf", ".nan", "1:20", "- item", "-", "--", "---", "...", "? q", ":",
      "a:", "a: b", "a:b", "a #b", "#c", "a#b", "[x]", "{x}", "x, y", "*alias", "&anchor", "!tag", "%dir",
      "@at", "`tick", "'single'", "\"double\"", "back\\slash", "|", ">", "<<", "=", "multi\nline",
      "trailing newline\n", "\n", "tab\tin", "\x01\x02 controls", "del\x7f", "中文",
      "用冷静、干练、略带秘书感的语气朗读。", "deepseek-创新/deepseek-v4-flash", "emoji 😀", "line\u2028sep",
      "nel\u0085x", "\ufeffbom", "C:\\Users\\me", "https://example.com/a?b=c#d", "key: value\nother: 1", "  ",
      "\t", "a\r\nb",
      // several lines: literal blocks where they read back exactly
      "line1\nline2", "line1\nline2\n", "a\n\n", "a\n\n\n", "\nleading", "  indented\nx", "x\n  indented\n",
      "tab\tline\n\tnext", "a\n \nb", "ends with blanks  \n", "a\n  ", "# not a comment\n- not a list\n",
      "---\n...\n", "|\n>", "中文第一行\n第二行：内容\n", "a\n\nb\n\n\nc",
      // keys past the 1024 characters of an implicit key
      std::string(1100, 'k'), std::string(600, 'x') + ": " + std::string(600, 'y')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(base::Quote(text));
    Node doc = Node::Mapping();
    doc.Set("value", Node::String(text));
    // The same text is tried as a key, where the writer has to keep it on the key side of the
    // colon. It is set second, which is why it is looked up as entries[1] below.
    doc.Set(text, Node::String("as a key"));
    const std::string written = Emit(doc);
    auto back = Parse(written);
    ASSERT_TRUE(back) << back.error().Text() << "\n" << written;
    const Node* value = back->Find("value");
    ASSERT_NE(value, nullptr) << written;
    auto got = ReadText(*value, "value");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, text) << written;
    // ReadText alone would not notice lost quotes, since a plain true also reads as the text
    // "true". The untyped conversion does: an unquoted true would arrive here as a boolean and
    // differ from the string.
    EXPECT_EQ(ToJsonValue(*value), base::AnyJson(text)) << "a free-form reader sees text too:\n" << written;
    ASSERT_EQ(back->entries.size(), 2u) << written;
    EXPECT_EQ(back->entries[1].first, text) << written;

    // The text as the whole document.
    const std::string alone = Emit(Node::String(text));
    // At the root there is no key or indentation around the text, so "---\n...\n" must not be
    // taken for document markers, nor "# not a comment" for a comment.
    auto root = Parse(alone);
    ASSERT_TRUE(root) << root.error().Text() << "\n" << alone;
    EXPECT_EQ(*root, Node::String(text)) << alone;
  }
}

TEST(YamlRoundTrip, InvalidUtf8IsReadAsItIsWritten) {
  // Three kinds of bad input: a lead byte followed by an ordinary letter, a byte that never occurs
  // in UTF-8, and a three-byte character cut off after two bytes inside quotes. The cut one gives
  // two replacement characters, not one.
  auto tree = Parse("ke\xdfy: va\xffl\nlist: [\"\xe4\xb8\"]\n");
  ASSERT_TRUE(tree) << tree.error().Text();
  ASSERT_EQ(tree->entries.size(), 2u);
  EXPECT_EQ(tree->entries[0].first, "ke\xEF\xBF\xBDy");
  EXPECT_EQ(tree->entries[0].second.text, "va\xEF\xBF\xBDl");
  EXPECT_EQ(tree->entries[1].second.items.at(0).text, "\xEF\xBF\xBD\xEF\xBF\xBD") << "one for each byte";
  // The replacement happens on the first read. From then on the tree holds valid text, so a second
  // trip must change nothing.
  auto back = Parse(Emit(*tree));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, *tree);
}

TEST(YamlRoundTrip, ARecordComesBackEqual) {
  Record r;
  r.Text = "yes";
  r.Count = -12;
  r.Ratio = 0.7;
  r.Flag = false;
  // These values need quotes inside a list, and the map below uses "on" and the empty string as
  // keys. Left plain, "a: b" would read as a mapping and "" as null.
  r.Tags = {"012", "a: b", ""};
  r.ByName = {{"on", Inner{.Name = "x", .Enabled = true}}, {"", Inner{}}};
  r.Items = {Inner{.Name = "null"}};
  r.Raw = {{"n", 1},    {"f", 1.0},       {"s", "1"},
           {"b", true}, {"nil", nullptr}, {"list", base::AnyJson::array({1, "x"})}};
  const std::string text = Emit(Encode(r));
  // The target starts from the defaults, so the fields set above can only match if the text
  // carried them. Secret is absent from the text and matches because both sides are empty.
  Record back{};
  ASSERT_TRUE(DecodeText(text, back)) << text;
  EXPECT_EQ(back, r) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << "left out when empty";

  // Empty containers have to be written in flow form. A bare "tags:" would read back as null,
  // which clears a list but is not the same document.
  Record empty_lists{};
  const std::string written = Emit(Encode(empty_lists));
  EXPECT_NE(written.find("tags: []\n"), std::string::npos) << written;
  EXPECT_NE(written.find("items: []\n"), std::string::npos) << written;
  EXPECT_NE(written.find("byName: {}\n"), std::string::npos) << written;
  EXPECT_NE(written.find("flag: null\n"), std::string::npos) << written;
}

TEST(YamlWrite, BlockLayout) {
  Node doc = Node::Mapping();
  doc.Set("name", Node::String("董事长"));
  // Plain writes the scalar as it stands, so 3 stays a number. The String "001" further down gets
  // quotes, because unquoted it would convert to the integer 1.
  doc.Set("count", Node::Plain("3"));
  // The text ends in exactly one line break, which is what a bare | stands for. The blank line
  // inside it is written without indentation.
  doc.Set("prompt", Node::String("# 角色\n\n你是负责人。\n"));
  Node items = Node::Sequence();
  Node first = Node::Mapping();
  first.Set("id", Node::String("001"));
  first.Set("tags", Node::Sequence());
  Node nested = Node::Sequence();
  nested.items.push_back(Node::String("x"));
  first.Set("list", nested);
  // The mapping is complete before it is pushed, because the sequence takes a copy and later
  // changes to first would not reach it.
  items.items.push_back(first);
  items.items.push_back(Node::String("plain"));
  doc.Set("items", items);
  doc.Set("empty", Node::Mapping());
  doc.Set("none", Node::Null());
  EXPECT_EQ(Emit(doc),
            "name: 董事长\n"
            "count: 3\n"
            "prompt: |\n"
            "  # 角色\n"
            "\n"
            "  你是负责人。\n"
            "items:\n"
            "  - id: \"001\"\n"
            "    tags: []\n"
            "    list:\n"
            "      - x\n"
            "  - plain\n"
            "empty: {}\n"
            "none: null\n");

  // The other two endings of a literal block: no final line break needs |-, and more than one
  // needs |+. For "a\n\n" the block is the line "a" followed by one empty line.
  Node chomping = Node::Mapping();
  chomping.Set("strip", Node::String("a\nb"));
  chomping.Set("keep", Node::String("a\n\n"));
  EXPECT_EQ(Emit(chomping), "strip: |-\n  a\n  b\nkeep: |+\n  a\n\n");
}

TEST(YamlRoundTrip, DoublesKeepTheirValue) {
  // The values include 0.1 + 0.2, which takes 17 significant digits to come back exactly, and
  // 5e-324, the smallest positive double.
  for (double v : {0.7, 0.1 + 0.2, 1.0, -0.0, 1e300, 5e-324, 123456789.125}) {
    SCOPED_TRACE(v);
    auto node = Parse("v: " + FormatDouble(v));
    ASSERT_TRUE(node);
    auto back = ReadDouble(*node->Find("v"), "v");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
  // The added ".0" keeps a whole double from being written like an integer.
  EXPECT_EQ(FormatDouble(1), "1.0");
  EXPECT_EQ(FormatDouble(std::numeric_limits<double>::infinity()), ".inf");
}

TEST(YamlRead, ScalarsConvertOnlyByTheCoreRules) {
  // How "v: <yaml>" reads into a bool, an integer, a double and a text field.
  struct Row {
    // The expected results are kept as text so that one column can hold either a value or the word
    // "error" for a refused read.
    const char* yaml;
    const char* as_bool;
    const char* as_int;
    const char* as_double;
    const char* as_text;
  };
  // Quotes rule out conversion: "true" in quotes is text and no bool. A leading zero is decimal,
  // so 012 is 12 and not 10. 9223372036854775808 is one more than the largest int64, so it is
  // refused as an integer and read as a double.
  const Row rows[] = {
      {"true", "true", "error", "error", "true"},
      {"TRUE", "true", "error", "error", "TRUE"},
      {"False", "false", "error", "error", "False"},
      {"NO", "error", "error", "error", "NO"},
      {"yes", "error", "error", "error", "yes"},
      {"on", "error", "error", "error", "on"},
      {"\"true\"", "error", "error", "error", "true"},
      {"012", "error", "12", "12", "012"},
      {"-7", "error", "-7", "-7", "-7"},
      {"+7", "error", "7", "7", "+7"},
      {"0x1F", "error", "error", "error", "0x1F"},
      {"0o17", "error", "error", "error", "0o17"},
      {"1_000", "error", "error", "error", "1_000"},
      {"'5'", "error", "error", "error", "5"},
      {"9223372036854775808", "error", "error", "9.223372036854776e+18", "9223372036854775808"},
      {"0.7", "error", "error", "0.7", "0.7"},
      {"1e3", "error", "error", "1000", "1e3"},
      {".5", "error", "error", "0.5", ".5"},
      {"-.inf", "error", "error", "-inf", "-.inf"},
      {"abc", "error", "error", "error", "abc"},
      {"[1]", "error", "error", "error", "error"},
      {"{a: 1}", "error", "error", "error", "error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.yaml);
    auto doc = Parse(std::string("v: ") + row.yaml);
    ASSERT_TRUE(doc) << doc.error().Text();
    const Node& v = *doc->Find("v");
    auto b = ReadBool(v, "v");
    EXPECT_EQ(b ? (*b ? "true" : "false") : "error", std::string(row.as_bool));
    auto i = ReadInt(v, "v");
    EXPECT_EQ(i ? std::to_string(*i) : "error", std::string(row.as_int));
    auto d = ReadDouble(v, "v");
    std::string d_text = "error";
    if (d) {
      char buf[64];
      // Sixteen significant digits print 0.7 as 0.7, where seventeen would give
      // 0.69999999999999996. The format also drops a zero fraction, so 1e3 shows as 1000.
      std::snprintf(buf, sizeof buf, "%.16g", *d);
      d_text = buf;
    }
    EXPECT_EQ(d_text, std::string(row.as_double));
    // A scalar read as text keeps its spelling, so TRUE stays TRUE and 1_000 keeps its underscore.
    // The rows that fail are the list and the mapping.
    auto t = ReadText(v, "v");
    EXPECT_EQ(t ? *t : "error", std::string(row.as_text));
  }
}

TEST(YamlRead, MissingKeysKeepDefaultsUnknownKeysAreIgnoredNullClearsLists) {
  Record r;
  r.Tags = {"kept?"};
  r.Items = {Inner{.Name = "old"}};
  // Null acts by field type in this one document: "tags: ~" empties the list, while the bare
  // "text:" leaves the string at its default.
  ASSERT_TRUE(
      DecodeText("count: 9\nunknown: {deep: [1, 2]}\nnested:\n  enabled: false\ntags: ~\ntext:\n", r));
  EXPECT_EQ(r.Count, 9);
  EXPECT_EQ(r.Text, "default") << "null leaves text alone";
  EXPECT_EQ(r.Ratio, 0.5);
  EXPECT_TRUE(r.Tags.empty());
  EXPECT_EQ(r.Nested, (Inner{.Name = "n", .Enabled = false})) << "a nested record is merged into";
  EXPECT_EQ(r.Items.size(), 1u) << "absent lists keep their value";

  // The same record is decoded into again, with "old" still in Items. Appending would give two
  // entries, and merging by position could carry over old fields.
  ASSERT_TRUE(DecodeText("items:\n  - name: a\n", r));
  EXPECT_EQ(r.Items, std::vector<Inner>{Inner{.Name = "a"}}) << "a present list replaces the old one";

  // Input with no content is accepted and changes nothing, unlike a document whose root is a list,
  // which is refused below.
  Record untouched;
  ASSERT_TRUE(DecodeText("", untouched));
  ASSERT_TRUE(DecodeText("# only a comment\n", untouched));
  EXPECT_EQ(untouched, Record{});
}

TEST(YamlRead, ErrorsNameTheLineAndThePathButNeverTheValue) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"text: a\ncount: sk-LEAK-abc\n", "yaml: line 2: count must be an integer"},
      {"nested:\n  enabled: sk-LEAK\n", "yaml: line 2: nested.enabled must be true or false"},
      {"items:\n  - name: x\n  - name: [sk-LEAK]\n", "yaml: line 3: items[1].name must be text"},
      {"tags: sk-LEAK\n", "yaml: line 1: tags must be a list"},
      {"nested: sk-LEAK\n", "yaml: line 1: nested must be a mapping"},
      {"- sk-LEAK\n", "yaml: line 1: the document must be a mapping"},
      {"count: 1\ntext: a\ncount: 2\n", "yaml: line 3: mapping key \"count\" already defined at line 1"},
      {"byName:\n  a: {}\n  a: {}\n", "yaml: line 3: mapping key \"a\" already defined at line 2"},
      {"text: [sk-LEAK\ncount: 2\n", "yaml: line 2, column 6: end of sequence flow not found"},
      {"text: a: b\n", "yaml: line 1, column 8: illegal map value"},
      {"? [a]\n: 1\n", "yaml: line 1: mapping keys must be scalars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Record r;
    auto st = DecodeText(c.yaml, r);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    // Keys may appear in a message, so the marker is put only in values. Finding it would mean
    // that a value, which could be a credential, had been copied into the error.
    EXPECT_EQ(st.error().Text().find("LEAK"), std::string::npos);
  }
}

TEST(YamlRead, AliasesAreCopiesAndABillionLaughsIsRefused) {
  auto doc = Parse("a: &x {name: shared}\nb: *x\n");
  ASSERT_TRUE(doc);
  Node* b = doc->Find("b");
  ASSERT_NE(b, nullptr);
  // The change goes in through the alias. If both names shared one node, a would read "changed" as
  // well.
  b->Set("name", Node::String("changed"));
  EXPECT_EQ(doc->Find("a")->Find("name")->text, "shared");

  // The list under a has 10 items, and each later letter holds ten aliases of the one before. By h
  // that is 10 to the power of 8 leaves, from a text of a few hundred bytes, so the limit has to
  // count expanded nodes and not input size.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'h'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    // c - 1 is an int, and the cast turns it back into the letter before c.
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
    bomb += "]\n";
  }
  auto refused = Parse(bomb);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "yaml: document too large");
}

}  // namespace
}  // namespace velmar::yamlfile
