/*
 * Checks the JSON codec from the outside: text goes in through the parsers or a value is built in
 * code, and the encoded text, the decoded members or the error text is compared with a literal.
 * The first half works on bare values: escaping, invalid UTF-8, number forms, the nesting bound
 * and long integers. The second half declares small records with field tables and runs them
 * through ToJson, FromJson and the direct encoder JsonText. FullRecord and kFullText are a matched
 * pair shared by several of those tests, so a change to the record, its table or its values must
 * be made in both.
 */
#include "internal/base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "tests/support/nested_json.h"

namespace velmar::base {
namespace {

// ---- text ----

TEST(EncodeJsonTest, EscapesHtmlAndLineSeparatorsInStringsAndKeys) {
  const Json v = {{"<k&>", "a<b>&c\xE2\x80\xA8\xE2\x80\xA9 \\ \" \n"}};
  EXPECT_EQ(EncodeJson(v), R"({"\u003ck\u0026\u003e":"a\u003cb\u003e\u0026c\u2028\u2029 \\ \" \n"})");
  // Other characters, Chinese included, stay as they are.
  EXPECT_EQ(EncodeJson(Json("员工 é \xE2\x80\xA7")), "\"员工 é \xE2\x80\xA7\"");
  // The AnyJson overload must follow the same escaping as the Json one.
  EXPECT_EQ(EncodeJson(AnyJson("<>")), R"("\u003c\u003e")");
}

// The library's plain dump throws on invalid UTF-8, and text cut at a byte limit reaches the
// encoder often enough that it must replace the bytes instead.
TEST(EncodeJsonTest, ReplacesInvalidUtf8AndNeverThrows) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;  // the encoded string literal
  };
  // A cut sequence becomes a single U+FFFD here: E4 B8 at the end gives one, where SanitizeUtf8
  // writes one for each byte. The byte after the cut must survive and still be escaped: in E4 B8
  // 22 the quote is not swallowed as a missing third byte but comes out as \".
  const Case cases[] = {
      {"lone continuation", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"bad start byte", "\xFF", "\"\xEF\xBF\xBD\""},
      {"cut at the end", "ok\xE4\xB8", "\"ok\xEF\xBF\xBD\""},
      {"cut before a quote-like byte", "\xE4\xB8\"", "\"\xEF\xBF\xBD\\\"\""},
      {"cut before a backslash", "\xE4\\", "\"\xEF\xBF\xBD\\\\\""},
      {"cut before html", "\xE4<", "\"\xEF\xBF\xBD\\u003c\""},
      {"surrogate", "\xED\xA0\x80", ""},
      {"valid four bytes", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_NO_THROW(out = EncodeJson(Json(c.in)));
    // The surrogate case leaves want empty, which skips the exact comparison; only the validity
    // checks below apply to it.
    if (!c.want.empty()) {
      EXPECT_EQ(out, c.want);
    }
    // Whatever the input, the output is valid JSON and valid UTF-8.
    EXPECT_EQ(SanitizeUtf8(out), out);
    // Parsing the output back shows that no replacement has eaten a closing quote or left a stray
    // backslash.
    auto back = ParseJson(out);
    ASSERT_TRUE(back.has_value()) << back.error().Text();
    EXPECT_TRUE(back->is_string());
  }
  // In keys too.
  std::string key_out;
  ASSERT_NO_THROW(key_out = EncodeJson(Json{{std::string("k\xE4"), 1}}));
  EXPECT_EQ(key_out, "{\"k\xEF\xBF\xBD\":1}");
}

TEST(EncodeJsonTest, IndentedKeepsTheTextRules) {
  // The keys are given as b, a, c and come out sorted, because AnyJson does not keep insertion
  // order. Empty containers stay on one line as {} and [], and 1.0 is written as 1 here too.
  const AnyJson value{{"b", AnyJson::array({1.0, "<&>"})}, {"a", AnyJson::object()}, {"c", AnyJson::array()}};
  EXPECT_EQ(EncodeJsonIndented(value),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    \"\\u003c\\u0026\\u003e\"\n  ],\n  \"c\": []\n}");
}

TEST(EncodeJsonTest, WholeFloatsWithoutPointZero) {
  struct Case {
    Json in;
    const char* want;
  };
  // Plain digits are used up to 1e16 and down to 0.00001, while 1e21 and 1e-7 take an exponent.
  // The string cases guard the removal of ".0": it must touch numbers only, so "x.0 1.0" stays
  // whole, as does the ".0" that follows an escaped quote inside a string.
  const Case cases[] = {
      {Json(3.0), "3"},
      {Json(-0.0), "-0"},
      {Json(2.5), "2.5"},
      {Json(0.05), "0.05"},
      {Json(100.0), "100"},
      {Json(10.5), "10.5"},
      {Json(1e21), "1e+21"},
      {Json(1.5e300), "1.5e+300"},
      {Json(1e16), "10000000000000000"},
      {Json(0.00001), "0.00001"},
      {Json(1e-7), "1e-7"},
      {Json(-2.5e-10), "-2.5e-10"},
      {Json(3), "3"},
      {Json::array({1.0, 2.0, 0.0}), "[1,2,0]"},
      {Json{{"a.0", "x.0 1.0"}, {"b", 7.0}}, R"({"a.0":"x.0 1.0","b":7})"},
      {Json("3.0"), R"("3.0")"},
      {Json(R"(\".0)"), R"("\\\".0")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeJson(c.in), c.want);
    // Whatever we write parses back to the same number.
    auto back = ParseJson(EncodeJson(c.in));
    ASSERT_TRUE(back.has_value());
    // The library compares numbers by value across its number kinds, so 3.0, written as 3 and read
    // back as an integer, still equals the original. The kind itself does not survive the trip.
    EXPECT_EQ(*back, c.in);
  }
}

TEST(ParseJsonTest, AcceptsInvalidUtf8BytesAndReportsMalformedText) {
  auto v = ParseJson("{\"k\":\"a\xFF\xE4\xB8\"}");
  ASSERT_TRUE(v.has_value()) << v.error().Text();
  // Three bytes are invalid, FF, E4 and B8, and each becomes its own U+FFFD before parsing.
  EXPECT_EQ((*v)["k"].get<std::string>(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  // "1 2" and "{} x" fail because ParseJson wants the whole text to be one value; ParseFirstJson
  // is the one that stops after the first.
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "nul", "1 2", "{} x", "'a'"}) {
    SCOPED_TRACE(bad);
    auto r = ParseJson(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().Text().empty());
  }
}

TEST(ParseJsonTest, ErrorsNameThePositionNeverTheText) {
  struct Case {
    std::string text, want;
  };
  // Byte positions count from 1 and point at the first byte that cannot continue the JSON. In
  // {"key":SECRET-1} the brace is byte 1, the key with its quotes is bytes 2 to 6, the colon is 7,
  // so the S is reported as 8. Text that simply stops gets the other message, without a position.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"key":"SECRET-1)", "unexpected end of JSON input"},
      {R"({"key":SECRET-1})", "invalid JSON at byte 8"},
      {R"(["SECRET-1",])", "invalid JSON at byte 13"},
      {R"({"SECRET-1" 1})", "invalid JSON at byte 13"},
      {"{} SECRET-1", "invalid JSON at byte 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both parsers must give identical messages, so callers can switch between them without a
    // change in what is reported.
    for (const Error& err : {ParseJson(c.text).error(), ParseAnyJson(c.text).error()}) {
      EXPECT_EQ(err.Text(), c.want);
    }
  }
}

std::string Nested(int depth, bool objects) {
  return objects ? testsupport::NestedJsonObjects(depth) : testsupport::NestedJsonArrays(depth);
}

TEST(ParseJsonTest, RefusesNestingPastTheBoundBeforeBuildingIt) {
  struct Case {
    int depth;
    bool ok;
  };
  for (bool objects : {false, true}) {
    // 512 levels pass and 513 fail, which pins the bound exactly. The two large depths would
    // exhaust the stack if a parser or a later step recursed through them before refusing.
    for (const Case& c : {Case{kMaxJsonDepth, true}, Case{kMaxJsonDepth + 1, false}, Case{50'000, false},
                          Case{300'000, false}}) {
      SCOPED_TRACE(std::to_string(c.depth) + (objects ? " objects" : " arrays"));
      const std::string text = Nested(c.depth, objects);
      auto ordered = ParseJson(text);
      auto any = ParseAnyJson(text);
      // A record's own object counts as a level.
      auto record = FromJsonText<std::map<std::string, AnyJson>>("{\"k\":" + Nested(c.depth - 1, objects) + "}");
      EXPECT_EQ(ordered.has_value(), c.ok);
      EXPECT_EQ(any.has_value(), c.ok);
      EXPECT_EQ(record.has_value(), c.ok);
      if (!c.ok) {
        EXPECT_EQ(ordered.error().Text(), "JSON nested deeper than 512 levels");
        EXPECT_EQ(record.error().Text(), "JSON nested deeper than 512 levels");
      } else {
        EXPECT_EQ(EncodeJson(*ordered), text);
        // Converting to AnyJson and back at exactly 512 levels must lose nothing, so the cutting
        // in the converters may start only one level further down.
        EXPECT_EQ(EncodeJson(ToOrderedJson(ToAnyJson(*ordered))), text);
      }
    }
  }
}

TEST(ParseJsonTest, ValuesBuiltInCodePastTheBoundAreCutNotRecursedInto) {
  constexpr int kDepth = 100'000;
  AnyJson deep = AnyJson::array();
  AnyJson* inner = &deep;
  // The loop starts at 1 because the outermost array already exists, giving kDepth arrays in all.
  // The pointer stays valid because each array receives just one element here, so no array
  // reallocates after inner points into it.
  for (int i = 1; i < kDepth; ++i) inner = &inner->emplace_back(AnyJson::array());
  inner->push_back(1);

  // The arrays below the bound's last level become null.
  const std::string cut = std::string(kMaxJsonDepth, '[') + "null" + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(EncodeJson(deep), cut);
  // ToOrderedJson must cut at the same level as the encoder; otherwise the two texts would differ
  // in depth or in where the null stands.
  EXPECT_EQ(EncodeJson(ToOrderedJson(deep)), EncodeJson(deep));
  EXPECT_TRUE(ParseJson(EncodeJson(deep)).has_value()) << "what is written can be read back";
}

TEST(ParseJsonTest, TheFirstValueAloneLeavesWhatFollows) {
  // The words after the first object are not JSON at all, so this passes only if the parser stops
  // at the closing brace.
  auto first = ParseFirstJson(R"({"a":1} {"b":2} garbage)");
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(EncodeJson(*first), R"({"a":1})");
  EXPECT_EQ(ParseFirstJson(R"({"a":)").error().Text(), "unexpected end of JSON input");
  // The nesting bound holds for the leading value as well, and it is reported ahead of anything
  // about the trailing text.
  EXPECT_EQ(ParseFirstJson(testsupport::NestedJsonArrays(kMaxJsonDepth + 1) + " x").error().Text(),
            "JSON nested deeper than 512 levels");
}

TEST(ParseJsonTest, KeepsKeyOrderAndBigIntegers) {
  // The values of u and n are the largest unsigned and the smallest signed 64-bit integers. Both
  // must stay integers, since a double would change their last digits.
  auto v = ParseJson(R"({"z":1,"a":2,"m":{"y":1,"b":2},"u":18446744073709551615,"n":-9223372036854775808})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(EncodeJson(*v),
            R"({"z":1,"a":2,"m":{"y":1,"b":2},"u":18446744073709551615,"n":-9223372036854775808})");
}

TEST(ParseJsonTest, LongIntegersKeptAsTheirDigitsOnlyWhenAsked) {
  // a and b lie outside the 64-bit range and become strings. c is exactly the unsigned maximum, so
  // it stays a number. d is whole and larger still, but its exponent makes it a float in the text,
  // so it is not treated as a long integer.
  const std::string_view text =
      R"({"a":100000000000000000001,"b":-100000000000000000002,"c":18446744073709551615,"d":1e21,"e":2.5})";
  auto kept = ParseAnyJsonKeepingLongIntegers(text);
  ASSERT_TRUE(kept.has_value()) << kept.error().Text();
  EXPECT_EQ((*kept)["a"], "100000000000000000001");
  EXPECT_EQ((*kept)["b"], "-100000000000000000002");
  EXPECT_TRUE((*kept)["c"].is_number_unsigned());
  EXPECT_TRUE((*kept)["d"].is_number_float());
  EXPECT_TRUE((*kept)["e"].is_number_float());
  // Near 1e20 neighbouring doubles are 16384 apart, so the plain parser turns identifiers ending
  // in 1 and 2 into the same number.
  auto rounded = ParseAnyJson(text);
  ASSERT_TRUE(rounded.has_value());
  EXPECT_TRUE((*rounded)["a"].is_number_float());
  EXPECT_EQ(ParseAnyJsonKeepingLongIntegers("[1,").error().Text(), "unexpected end of JSON input");
}

TEST(SanitizeUtf8Test, Cases) {
  struct Case {
    std::string in, want;
  };
  const std::string r = "\xEF\xBF\xBD";
  // Every byte of a rejected sequence gives its own replacement, so E0 80 AF becomes three U+FFFD.
  // The last case is the highest valid code point and must pass unchanged, one step below the
  // rejected F4 90 80 80.
  const Case cases[] = {
      {"", ""},
      {"plain 员工", "plain 员工"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\xAF", r + r + r},          // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r + r + r},          // cut
      {"a\xE4\xB8\xADz", "a\xE4\xB8\xADz"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SanitizeUtf8(c.in), c.want);
  }
}

TEST(AnyJsonTest, RoundTripsWithSortedKeys) {
  auto parsed = ParseJson(R"({"b":[1,{"z":true,"a":null}],"a":"x","c":2.5,"d":-3,"e":{}})");
  ASSERT_TRUE(parsed.has_value());
  const AnyJson any = ToAnyJson(*parsed);
  // Sorting reaches nested objects, so z and a swap inside the array, while the array's own order
  // is kept.
  EXPECT_EQ(EncodeJson(any), R"({"a":"x","b":[1,{"a":null,"z":true}],"c":2.5,"d":-3,"e":{}})");
  const Json back = ToOrderedJson(any);
  EXPECT_EQ(EncodeJson(back), EncodeJson(any));
  EXPECT_EQ(ToAnyJson(back), any);
}

// ---- records ----

struct Inner {
  std::string Name;
  int64_t Count = 0;
};

// The table is found by argument-dependent lookup through Inner, so it must stand in the same
// namespace as the type and before the codec is used on it.
constexpr auto JsonFields(std::type_identity<Inner>) {
  using velmar::base::JsonField;
  using enum velmar::base::Omit;
  return std::tuple{JsonField("name", &Inner::Name), JsonField("count", &Inner::Count, kEmpty)};
}

// Holds a member for each kind of value that the codec branches on. The first group is written
// always, apart from NullTags, and the Omit group repeats the kinds with kEmpty.
struct Record {
  std::string Text;
  bool Flag = false;
  int32_t Small = 0;
  int64_t Big = 0;
  uint32_t Unsigned = 0;
  double Ratio = 0;
  Time At;
  AnyJson Extra;
  std::vector<std::string> Tags;
  std::vector<std::string> NullTags;
  std::map<std::string, int> Scores;
  std::optional<std::string> Maybe;
  Inner Child;
  std::optional<Inner> MaybeChild;
  std::vector<Inner> Children;

  std::string OmitText;
  bool OmitFlag = false;
  int OmitInt = 0;
  double OmitRatio = 0;
  std::vector<int> OmitList;
  std::map<std::string, std::string> OmitMap;
  std::optional<int> OmitMaybe;
  std::optional<Inner> OmitMaybeChild;
  // Times and nested records never count as empty, so this member and OmitChild are written
  // despite kEmpty.
  Time OmitAt;
  Inner OmitChild;
  std::map<std::string, int> NullMap;

  // Left out of the field table on purpose: its value must neither appear in the text nor change
  // when text is decoded.
  std::string NotMapped = "kept";
};

constexpr auto JsonFields(std::type_identity<Record>) {
  using velmar::base::JsonField;
  using enum velmar::base::Omit;
  return std::tuple{
      JsonField("text", &Record::Text),
      JsonField("flag", &Record::Flag),
      JsonField("small", &Record::Small),
      JsonField("big", &Record::Big),
      JsonField("unsigned", &Record::Unsigned),
      JsonField("ratio", &Record::Ratio),
      JsonField("at", &Record::At),
      JsonField("extra", &Record::Extra),
      JsonField("tags", &Record::Tags),
      JsonField("nullTags", &Record::NullTags, kNullWhenEmpty),
      JsonField("scores", &Record::Scores),
      JsonField("maybe", &Record::Maybe),
      JsonField("child", &Record::Child),
      JsonField("maybeChild", &Record::MaybeChild),
      JsonField("children", &Record::Children),
      JsonField("omitText", &Record::OmitText, kEmpty),
      JsonField("omitFlag", &Record::OmitFlag, kEmpty),
      JsonField("omitInt", &Record::OmitInt, kEmpty),
      JsonField("omitRatio", &Record::OmitRatio, kEmpty),
      JsonField("omitList", &Record::OmitList, kEmpty),
      JsonField("omitMap", &Record::OmitMap, kEmpty),
      JsonField("omitMaybe", &Record::OmitMaybe, kEmpty),
      JsonField("omitMaybeChild", &Record::OmitMaybeChild, kEmpty),
      JsonField("omitAt", &Record::OmitAt, kEmpty),
      JsonField("omitChild", &Record::OmitChild, kEmpty),
      JsonField("nullMap", &Record::NullMap, kNullWhenEmpty),
  };
}

TEST(RecordJsonTest, EmptyRecordFollowsOmitRules) {
  const Record r;
  EXPECT_EQ(ToJsonText(r),
            R"({"text":"","flag":false,"small":0,"big":0,"unsigned":0,"ratio":0,)"
            R"("at":"0001-01-01T00:00:00Z","extra":null,"tags":[],"nullTags":null,"scores":{},)"
            R"("maybe":null,"child":{"name":""},"maybeChild":null,"children":[],)"
            R"("omitAt":"0001-01-01T00:00:00Z","omitChild":{"name":""},"nullMap":null})");
}

Record FullRecord() {
  Record r;
  r.Text = "<b>";
  r.Flag = true;
  r.Small = -5;
  // This is 2^53 + 1, which a double cannot hold; a detour through floating point would write
  // 9007199254740992.
  r.Big = 9007199254740993;
  // Larger than the signed 32-bit maximum of 2147483647, so it shows that the unsigned field is
  // not narrowed to a signed one.
  r.Unsigned = 4000000000u;
  r.Ratio = 2.0;
  // The seconds fall at 00:15:30 UTC, and the offset of 8 hours makes the text read
  // 08:15:30+08:00. The fraction 123456700 ns is written as .1234567, without its trailing zeros.
  r.At = Time::FromUnix(1740788130, 123456700, 8 * 3600);
  r.Extra = AnyJson{{"z", 1}, {"a", {1, 2}}};
  r.Tags = {"x", "y"};
  r.NullTags = {"n"};
  // Map keys are written in byte order, so "B" comes before "a" and "b".
  r.Scores = {{"b", 2}, {"B", 3}, {"a", 1}};
  // A present but empty string is written as "", which keeps it distinct from the null of an
  // absent optional.
  r.Maybe = "";
  r.Child = {"c", 3};
  r.MaybeChild = Inner{"m", 0};
  r.Children = {{"k1", 1}, {"k2", 0}};
  r.OmitText = "t";
  r.OmitFlag = true;
  r.OmitInt = -1;
  r.OmitRatio = 0.5;
  // One zero element makes the list non-empty, so it is written; the omit rule looks at the list,
  // not at what it holds.
  r.OmitList = {0};
  r.OmitMap = {{"k", ""}};
  r.OmitMaybe = 0;  // present, so written even though zero
  r.OmitMaybeChild = Inner{};
  r.NullMap = {{"q", 1}};
  r.NotMapped = "changed";
  return r;
}

constexpr const char* kFullText =
    R"({"text":"\u003cb\u003e","flag":true,"small":-5,"big":9007199254740993,"unsigned":4000000000,)"
    R"("ratio":2,"at":"2025-03-01T08:15:30.1234567+08:00","extra":{"a":[1,2],"z":1},"tags":["x","y"],)"
    R"("nullTags":["n"],"scores":{"B":3,"a":1,"b":2},"maybe":"","child":{"name":"c","count":3},)"
    R"("maybeChild":{"name":"m"},"children":[{"name":"k1","count":1},{"name":"k2"}],)"
    R"("omitText":"t","omitFlag":true,"omitInt":-1,"omitRatio":0.5,"omitList":[0],"omitMap":{"k":""},)"
    R"("omitMaybe":0,"omitMaybeChild":{"name":""},"omitAt":"0001-01-01T00:00:00Z","omitChild":{"name":""},)"
    R"("nullMap":{"q":1}})";

TEST(RecordJsonTest, FullRecordInTableOrder) { EXPECT_EQ(ToJsonText(FullRecord()), kFullText); }

// The direct encoder must give the tree's text byte for byte, for every kind of string and number.
TEST(RecordJsonTest, DirectTextIsTheTreesText) {
  // The cases cover plain text, HTML characters, short escapes, control bytes, line separators and
  // several kinds of broken UTF-8. The string with an embedded NUL is given an explicit length,
  // because a plain literal would end at that byte.
  const std::string strings[] = {
      "",
      "plain",
      "员工 é \xE2\x80\xA7 \xF0\x9F\x98\x80",
      "<a href=\"x\">&amp;</a>",
      "\\ \" / \b\f\n\r\t",
      std::string("nul\0 \x01\x1F\x7F", 9),
      "\xE2\x80\xA8\xE2\x80\xA9 \xE2\x80",
      "cut \xE5\x91",
      "\xFF\xFE bad \xC0\xAF overlong \xED\xA0\x80 surrogate <&>",
  };
  for (const std::string& text : strings) {
    // The text is placed as a plain member, a list element, a map key and an optional, so each
    // path that writes a string in the direct encoder meets it.
    Record r;
    r.Text = text;
    r.Tags = {text};
    r.Scores = {{text, 1}};
    r.Maybe = text;
    EXPECT_EQ(JsonText(r), EncodeJson(ToJson(r))) << testing::PrintToString(text);
  }
  // Includes negative zero, values on both sides of the switch to an exponent, the smallest
  // positive double, and 0.1 + 0.2, which needs 17 digits to read back exactly.
  const double numbers[] = {0.0, -0.0, 1.5, -3.0, 1e-7, 1e-6, 123456789.125, 1e21, 1e300, 5e-324,
                            0.1 + 0.2};
  for (const double ratio : numbers) {
    Record r;
    r.Ratio = ratio;
    EXPECT_EQ(JsonText(r), EncodeJson(ToJson(r))) << ratio;
  }
  EXPECT_EQ(JsonText(FullRecord()), kFullText);
  EXPECT_EQ(JsonText(Record()), EncodeJson(ToJson(Record())));
}

TEST(RecordJsonTest, RoundTrip) {
  auto back = FromJsonText<Record>(kFullText);
  ASSERT_TRUE(back.has_value()) << back.error().Text();
  EXPECT_EQ(back->NotMapped, "kept") << "members outside the table are not touched";
  // Changing the unmapped member before encoding again shows that it has no effect on the text.
  back->NotMapped = "changed";
  EXPECT_EQ(ToJsonText(*back), kFullText);
  EXPECT_EQ(back->At, FullRecord().At);
  EXPECT_EQ(back->Big, 9007199254740993);
  ASSERT_TRUE(back->Maybe.has_value());
  EXPECT_EQ(*back->Maybe, "");
}

TEST(RecordJsonTest, DecodeKeyMatchingAndNulls) {
  Record r;
  // These values are set before decoding, to tell apart members that are replaced, cleared and
  // left alone.
  r.Text = "default";
  r.Tags = {"keep"};
  r.Small = 9;
  auto st = FromJson(ParseJson(R"({"TEXT":"folded","unknown":{"deep":[1]},"Flag":true,"flag":false,)"
                               R"("tags":null,"child":{"NAME":"n","extra":1},"maybe":null})")
                         .value(),
                     r);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(r.Text, "folded");
  // "Flag" matches by folding and sets true, then "flag" sets false; a later key overwrites an
  // earlier one whichever way it matched.
  EXPECT_FALSE(r.Flag) << "keys apply in order; the exact key came last";
  EXPECT_TRUE(r.Tags.empty()) << "null clears a list";
  EXPECT_EQ(r.Small, 9) << "absent keys leave the member";
  EXPECT_EQ(r.Child.Name, "n");
  EXPECT_FALSE(r.Maybe.has_value());
}

// Two fields whose keys differ only in case: an exact match wins over a folded one.
struct CaseRecord {
  std::string Lower, Upper;
};
constexpr auto JsonFields(std::type_identity<CaseRecord>) {
  using velmar::base::JsonField;
  return std::tuple{JsonField("id", &CaseRecord::Lower), JsonField("ID", &CaseRecord::Upper)};
}

TEST(RecordJsonTest, ExactKeyBeforeFoldedKey) {
  // "ID" would also match the first field by folding. DecodeRecord tries every field exactly
  // before it folds, so the value still reaches Upper.
  auto r = FromJsonText<CaseRecord>(R"({"ID":"upper","id":"lower"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Lower, "lower");
  EXPECT_EQ(r->Upper, "upper");
  // "Id" matches neither key exactly, so the folded pass decides and takes the first match in
  // table order, which is Lower.
  auto folded = FromJsonText<CaseRecord>(R"({"Id":"first"})");
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->Lower, "first");
  EXPECT_EQ(folded->Upper, "");
}

TEST(RecordJsonTest, DecodeErrorsNameTheKey) {
  struct Case {
    const char* text;
    const char* key;
  };
  // The numbers lie one step outside each range, such as 2147483648 for a 32-bit member. 1.0 is
  // refused for an integer although it is whole, because the parser stores it as a float. List
  // elements and map values are reported under the key of their container, while a nested record's
  // member is reported under its own key, as with "count" inside "child".
  const Case cases[] = {
      {R"({"text":1})", "\"text\""},
      {R"({"flag":"true"})", "\"flag\""},
      {R"({"flag":0})", "\"flag\""},
      {R"({"small":2147483648})", "\"small\""},
      {R"({"small":-2147483649})", "\"small\""},
      {R"({"small":1.5})", "\"small\""},
      {R"({"small":1.0})", "\"small\""},
      {R"({"big":9223372036854775808})", "\"big\""},
      {R"({"unsigned":-1})", "\"unsigned\""},
      {R"({"unsigned":4294967296})", "\"unsigned\""},
      {R"({"ratio":"1"})", "\"ratio\""},
      {R"({"at":"yesterday"})", "\"at\""},
      {R"({"at":5})", "\"at\""},
      {R"({"tags":"x"})", "\"tags\""},
      {R"({"tags":[1]})", "\"tags\""},
      {R"({"scores":[]})", "\"scores\""},
      {R"({"scores":{"a":"1"}})", "\"scores\""},
      {R"({"maybe":3})", "\"maybe\""},
      {R"({"child":[]})", "\"child\""},
      {R"({"child":{"count":"3"}})", "\"count\""},
      {R"({"children":[{"name":2}]})", "\"name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = FromJsonText<Record>(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Text().find(c.key), std::string::npos) << r.error().Text();
  }
  EXPECT_FALSE(FromJsonText<Record>("[]").has_value());
  EXPECT_FALSE(FromJsonText<Record>("{").has_value());
}

TEST(RecordJsonTest, IntegersAtTheirLimitsAndFloatsFromIntegers) {
  // These are the last values that fit, the counterpart of the range errors above. An integer is
  // accepted for a floating-point member, though the reverse is not.
  auto r = FromJsonText<Record>(
      R"({"small":-2147483648,"big":-9223372036854775808,"unsigned":4294967295,"ratio":3})");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(r->Small, INT32_MIN);
  EXPECT_EQ(r->Big, INT64_MIN);
  EXPECT_EQ(r->Unsigned, UINT32_MAX);
  EXPECT_EQ(r->Ratio, 3.0);
}

TEST(RecordJsonTest, DecodesValuesBuiltInCode) {
  // A Json built in code holds non-negative numbers as signed integers; they still fit unsigned fields.
  Record r;
  Json j = Json::object();
  j["unsigned"] = 7;
  // The opposite mix: an unsigned value going into a signed member, which takes the branch that
  // compares with the signed maximum before converting.
  j["small"] = 7u;
  auto st = FromJson(j, r);
  ASSERT_TRUE(st.has_value()) << st.error().Text();
  EXPECT_EQ(r.Unsigned, 7u);
  EXPECT_EQ(r.Small, 7);
  // A negative number must be caught by its sign before the conversion to uint64_t, where -7 would
  // turn into 18446744073709551609.
  j["unsigned"] = -7;
  EXPECT_FALSE(FromJson(j, r).has_value());
}

}  // namespace
}  // namespace velmar::base
