#include "internal/httpclient/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/httpclient/test_reader.h"

namespace velmar::httpclient {
namespace {

std::vector<std::string> AllLines(LineReader& r) {
  std::vector<std::string> out;
  for (;;) {
    auto line = r.Next();
    if (!line) {
      out.push_back("ERR:" + line.error().Text());
      return out;
    }
    if (!*line) return out;
    out.emplace_back(**line);
  }
}

TEST(LineReader, Endings) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V pieces;
    V want;
  };
  const Case cases[] = {
      {"lf", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"cr", {"a\rb\r"}, {"a", "b"}},
      {"crlf split across reads", {"a\r", "\nb\n"}, {"a", "b"}},
      {"cr then blank line", {"a\r", "\r\nb"}, {"a", "", "b"}},
      {"blank lines kept", {"\n\r\n\r"}, {"", "", ""}},
      {"last line without ending", {"a\nlast"}, {"a", "last"}},
      {"cr at the very end", {"a\r"}, {"a"}},
      {"byte at a time", {"d", "a", "t", "a", "\r", "\n", "x"}, {"data", "x"}},
      {"empty input", {}, {}},
  };
  for (const auto& c : cases) {
    PieceReader src(c.pieces);
    LineReader r(src, 16, 64);
    EXPECT_EQ(AllLines(r), c.want) << c.name;
  }
}

TEST(LineReader, LineFeedEndingsKeepCarriageReturns) {
  PieceReader src({"a\rb\r\n", "\r", "\nc"});
  LineReader r(src, 16, 64, LineEnds::kLineFeed);
  EXPECT_EQ(AllLines(r), (std::vector<std::string>{"a\rb\r", "\r", "c"}));
}

TEST(LineReader, GrowsUpToTheLimitThenFails) {
  const std::string exact(100, 'x');
  PieceReader ok_src({exact + "\n" + "y\n"});
  LineReader ok(ok_src, 16, 100);
  EXPECT_EQ(AllLines(ok), (std::vector<std::string>{exact, "y"}));

  PieceReader long_src({"a\n", std::string(101, 'x'), "\nb\n"});
  LineReader too_long(long_src, 16, 100);
  EXPECT_EQ(AllLines(too_long), (std::vector<std::string>{"a", "ERR:line too long"}));
  auto again = too_long.Next();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(kErrLineTooLong));
}

TEST(LineReader, SourceErrorIsPassedOnAndRepeated) {
  const base::Error broken = base::Error::New("connection reset");
  PieceReader src({"a\npart"}, broken);
  LineReader r(src, 16, 64);
  EXPECT_EQ(AllLines(r), (std::vector<std::string>{"a", "ERR:connection reset"}));
  auto again = r.Next();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(broken));
}

}  // namespace
}  // namespace velmar::httpclient
