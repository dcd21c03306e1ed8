/*
 * Compares exact output for both line formats, first one attribute at a time through AppendAttr,
 * then the two float formatters, then whole records. The single-attribute expectations include the
 * leading separator, a blank or a comma, since AppendAttr writes it. Record tests share one fixed
 * instant with a +08:00 offset, so the local and UTC renderings of the same time can both be
 * checked.
 */
#include "internal/logging/encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace velmar::logging {
namespace {

using namespace std::chrono_literals;

// 2025-03-01T08:15:30.123456789Z, seen from +08:00.
const base::Time kTime = base::Time::FromUnix(1740816930, 123456789, 8 * 3600);

// Starts from an empty string, so the result is just what AppendAttr added.
std::string TextAttr(const Attr& attr) {
  std::string out;
  AppendAttr(Format::kText, attr, out);
  return out;
}

std::string JSONAttr(const Attr& attr) {
  std::string out;
  AppendAttr(Format::kJSON, attr, out);
  return out;
}

// Covers both sides of the quoting rule. Printable Chinese text and emoji stay bare, while the
// wide blank U+3000, the no-break space and the zero-width U+200B force quotes. Undecodable bytes
// appear as \x escapes, whereas a real U+FFFD is quoted but kept as the character, so the two can
// be told apart.
TEST(TextFormTest, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string value;
    std::string want;  // what follows "k="
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"a/b:c,d;[x]", "a/b:c,d;[x]"},
      {R"(back\slash)", R"(back\slash)"},  // a backslash alone is unambiguous
      {"a b", R"("a b")"},
      {"a=b", R"("a=b")"},
      {"/api/x?y=1", R"("/api/x?y=1")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(q"\)", R"("q\"\\")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"tab\there", R"("tab\there")"},
      {"nul\x01", R"("nul\x01")"},
      {"del\x7f", R"("del\x7f")"},
      {"中文", "中文"},
      {"员工e1", "员工e1"},
      {"中文 空格", R"("中文 空格")"},
      {"全角\u3000空格", R"("全角\u3000空格")"},
      {"nb\u00a0sp", R"("nb\u00a0sp")"},
      {"zero\u200bwidth", R"("zero\u200bwidth")"},
      {"bad\xff", R"("bad\xff")"},
      {"cut\xe4\xbd", R"("cut\xe4\xbd")"},
      {"\ufffd", "\"\ufffd\""},
      {"😀", "😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextAttr(Attr("k", c.value)), " k=" + c.want) << c.value;
}

// Keys go through the same quoting as text values, so a key holding "=" cannot be mistaken for the
// separator, and an empty key shows as "".
TEST(TextFormTest, KeysAreQuotedLikeValues) {
  EXPECT_EQ(TextAttr(Attr("run_id", "r1")), " run_id=r1");
  EXPECT_EQ(TextAttr(Attr("my key", "v")), R"( "my key"=v)");
  EXPECT_EQ(TextAttr(Attr("a=b", "v")), R"( "a=b"=v)");
  EXPECT_EQ(TextAttr(Attr("", "v")), R"( ""=v)");
}

// Durations print in readable units and times with milliseconds, so the nanosecond part of kTime
// is cut to .123 here.
TEST(TextFormTest, OtherKindsAreBare) {
  struct Case {
    Attr attr;
    std::string want;
  };
  const Case cases[] = {
      {Attr("n", -5), " n=-5"},
      {Attr("n", std::numeric_limits<uint64_t>::max()), " n=18446744073709551615"},
      {Attr("ok", true), " ok=true"},
      {Attr("ok", false), " ok=false"},
      {Attr("f", 0.25), " f=0.25"},
      {Attr("d", 1500ms), " d=1.5s"},
      {Attr("d", 1500ns), " d=1.5\u00b5s"},
      {Attr("d", 0s), " d=0s"},
      {Attr("d", -(2h + 3min)), " d=-2h3m0s"},
      {Attr("t", kTime), " t=2025-03-01T16:15:30.123+08:00"},
      {Attr("t", kTime.UTC()), " t=2025-03-01T08:15:30.123Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextAttr(c.attr), c.want);
}

TEST(JSONFormTest, ValuesOfEveryKind) {
  struct Case {
    Attr attr;
    std::string want;
  };
  const Case cases[] = {
      {Attr("s", "plain"), R"(,"s":"plain")"},
      {Attr("s", ""), R"(,"s":"")"},
      {Attr("s", "<a&b>"), R"(,"s":"<a&b>")"},
      {Attr("s", "q\"\\\n\r\t\b\f\x01\x1f\x7f"),
       ",\"s\":\"q\\\"\\\\\\n\\r\\t\\u0008\\u000c\\u0001\\u001f\x7f\""},
      {Attr("s", "中文 ok"), ",\"s\":\"中文 ok\""},
      {Attr("s", "bad\xff\xe4\xbd"), R"(,"s":"bad\ufffd\ufffd\ufffd")"},
      {Attr("s", "a\u2028b\u2029"), R"(,"s":"a\u2028b\u2029")"},
      {Attr("key \"q\"", 1), R"(,"key \"q\"":1)"},
      {Attr("n", int64_t{-9223372036854775807 - 1}), R"(,"n":-9223372036854775808)"},
      {Attr("n", std::numeric_limits<uint64_t>::max()), R"(,"n":18446744073709551615)"},
      {Attr("ok", true), R"(,"ok":true)"},
      {Attr("f", 2.0), R"(,"f":2)"},
      {Attr("f", std::nan("")), R"(,"f":"NaN")"},
      {Attr("f", -std::numeric_limits<double>::infinity()), R"(,"f":"-Inf")"},
      {Attr("d", 1500ms), R"(,"d":1500000000)"},  // nanoseconds, as Go's encoder writes durations
      {Attr("t", kTime), R"(,"t":"2025-03-01T16:15:30.123456789+08:00")"},
      {Attr("t", base::Time()), R"(,"t":"0001-01-01T00:00:00Z")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JSONAttr(c.attr), c.want);
}

// Many values sit at the points where the notation changes. 1234567 has exponent 6, so text uses
// an exponent while JSON keeps plain digits, which last up to but not including 1e21. At the small
// end, text switches below 0.0001 and JSON below 0.000001. The sum 0.1 + 0.2 needs 17 digits to
// read back exactly, and negative zero keeps its sign.
TEST(FloatFormTest, ShortestLikeGo) {
  struct Case {
    double value;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {0, "0", "0"},
      {-0.0, "-0", "-0"},
      {1, "1", "1"},
      {0.25, "0.25", "0.25"},
      {-2.5, "-2.5", "-2.5"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {100000, "100000", "100000"},
      {123456.7, "123456.7", "123456.7"},
      {1e6, "1e+06", "1000000"},
      {1234567, "1.234567e+06", "1234567"},
      {1e20, "1e+20", "100000000000000000000"},
      {1e21, "1e+21", "1e+21"},
      {1e100, "1e+100", "1e+100"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {1.5e-5, "1.5e-05", "0.000015"},
      {1e-6, "1e-06", "0.000001"},
      {1e-7, "1e-07", "1e-7"},
      {1.5e-7, "1.5e-07", "1.5e-7"},
      {1e-10, "1e-10", "1e-10"},
      {5e-324, "5e-324", "5e-324"},
      {std::numeric_limits<double>::infinity(), "+Inf", "+Inf"},
  };
  for (const Case& c : cases) {
    // Both formatters take the same value, so each row shows where the two notations agree and
    // where they part.
    EXPECT_EQ(FormatFloatText(c.value), c.text) << c.value;
    EXPECT_EQ(FormatFloatJSON(c.value), c.json) << c.value;
  }
}

TEST(EncodeRecordTest, KeyOrderOfBothForms) {
  const std::vector<Attr> attrs = {
      {"method", "GET"}, {"path", "/api/x"}, {"status", 200}, {"duration_ms", 3}};
  // The preformatted run is passed with its leading blank, exactly as AppendAttr would have
  // produced it, and must land between msg and the record's own attributes.
  EXPECT_EQ(EncodeRecord(Format::kText, kTime, Level::kInfo, "HTTP 请求完成", " component=http", attrs),
            "time=2025-03-01T16:15:30.123+08:00 level=INFO msg=\"HTTP 请求完成\" component=http method=GET "
            "path=/api/x status=200 duration_ms=3\n");
  // The JSON run starts with a comma for the same reason; the closing brace comes only after the
  // last attribute.
  EXPECT_EQ(
      EncodeRecord(Format::kJSON, kTime, Level::kWarn, "HTTP 请求完成", R"(,"component":"http")", attrs),
      R"({"time":"2025-03-01T16:15:30.123456789+08:00","level":"WARN","msg":"HTTP 请求完成",)"
      R"("component":"http","method":"GET","path":"/api/x","status":200,"duration_ms":3})"
      "\n");
}

TEST(EncodeRecordTest, MessageIsQuotedAndEscapedLikeAValue) {
  // With no attributes the line ends right after the message, which stays bare because it has no
  // blank or other character that needs quoting.
  EXPECT_EQ(EncodeRecord(Format::kText, kTime.UTC(), Level::kError, "启动失败", "", {}),
            "time=2025-03-01T08:15:30.123Z level=ERROR msg=启动失败\n");
  // The line break must come out as a backslash and an n, or one record would spread over two
  // lines.
  EXPECT_EQ(EncodeRecord(Format::kText, kTime.UTC(), Level::kDebug, "two\nlines", "", {}),
            "time=2025-03-01T08:15:30.123Z level=DEBUG msg=\"two\\nlines\"\n");
  EXPECT_EQ(EncodeRecord(Format::kJSON, kTime.UTC(), Level::kDebug, "two\nlines", "", {}),
            R"({"time":"2025-03-01T08:15:30.123456789Z","level":"DEBUG","msg":"two\nlines"})"
            "\n");
}

// Attributes are written in order without looking for duplicates, so both values of "k" remain in
// the line.
TEST(EncodeRecordTest, RepeatedKeysAreAllWritten) {
  const std::vector<Attr> attrs = {{"k", 1}, {"k", 2}};
  EXPECT_EQ(EncodeRecord(Format::kJSON, kTime.UTC(), Level::kInfo, "m", "", attrs),
            R"({"time":"2025-03-01T08:15:30.123456789Z","level":"INFO","msg":"m","k":1,"k":2})"
            "\n");
}

}  // namespace
}  // namespace velmar::logging
