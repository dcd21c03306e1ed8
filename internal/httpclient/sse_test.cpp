/*
 * Feeds EventReader bodies cut into chosen pieces and compares whole lists of events, then tests
 * the line limit and the event limit separately. The table loop reads until the empty optional, so
 * a surplus or missing event fails as surely as a wrong one.
 */
#include "internal/httpclient/sse.h"

#include <gtest/gtest.h>

#include "internal/httpclient/test_reader.h"

namespace velmar::httpclient {
namespace {

TEST(EventReader, Table) {
  using Events = std::vector<Event>;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Events want;
  };
  // Expected events list type, data, id and retry_ms in that order. In the crlf case, counting CR
  // and LF as two endings would put a blank line after "event: done", clear the type and yield
  // "message".
  const Case cases[] = {
      {"one event", {"data: hello\n\n"}, {{"message", "hello", "", {}}}},
      {"data without space", {"data:hello\n\n"}, {{"message", "hello", "", {}}}},
      {"only one space stripped", {"data:  two\n\n"}, {{"message", " two", "", {}}}},
      {"multi-line data joined", {"data: a\ndata: b\n\n"}, {{"message", "a\nb", "", {}}}},
      {"event name and crlf", {"event: done\r\ndata: {}\r\n\r\n"}, {{"done", "{}", "", {}}}},
      {"comment skipped", {": ping\n\ndata: x\n\n"}, {{"message", "x", "", {}}}},
      {"id persists",
       {"id: 7\ndata: a\n\ndata: b\n\n"},
       {{"message", "a", "7", {}}, {"message", "b", "7", {}}}},
      {"retry digits only",
       {"retry: 1500\ndata: a\n\nretry: 1x\ndata: b\n\n"},
       {{"message", "a", "", 1500}, {"message", "b", "", {}}}},
      {"field without colon", {"data\n\n"}, {{"message", "", "", {}}}},
      {"no data no dispatch", {"event: x\n\ndata: y\n\n"}, {{"message", "y", "", {}}}},
      {"split everywhere", {"da", "ta: he", "llo\r", "\n", "\r", "\n"}, {{"message", "hello", "", {}}}},
      {"unterminated event dropped", {"data: a\n\ndata: b\n"}, {{"message", "a", "", {}}}},
      {"bom skipped",
       {"\xEF\xBB\xBF"
        "data: a\n\n"},
       {{"message", "a", "", {}}}},
      {"unknown field ignored", {"foo: bar\ndata: a\n\n"}, {{"message", "a", "", {}}}},
  };
  for (const auto& c : cases) {
    PieceReader src(c.pieces);
    EventReader r(src);
    Events got;
    for (;;) {
      auto ev = r.Next();
      ASSERT_TRUE(ev) << c.name << ": " << ev.error().Text();
      if (!*ev) break;
      got.push_back(**ev);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(EventReader, OverLongLineIsAnError) {
  // The line is 206 bytes long against a limit of 100, so the error comes from the line reader and
  // Next passes it on.
  PieceReader src({"data: " + std::string(200, 'x') + "\n\n"});
  EventReader r(src, 100);
  auto ev = r.Next();
  ASSERT_FALSE(ev);
  EXPECT_TRUE(ev.error().Is(kErrLineTooLong));
}

TEST(EventReader, AnEventPastItsCapEndsTheStream) {
  // With lines of at most 100 bytes an event may gather 400 bytes of data; each line gives 95.
  const std::string line = "data: " + std::string(94, 'x') + "\n";
  PieceReader fits({line + line + line + line + "\n"});
  EventReader ok(fits, 100);
  auto first = ok.Next();
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_TRUE(*first);
  // Four values joined by three line feeds make 379 bytes; the fourth line feed was removed at
  // dispatch.
  EXPECT_EQ((*first)->data.size(), 4u * 94 + 3);

  // The fifth long line would bring the data to 475 bytes. The well-formed event "b" after it must
  // not come out.
  PieceReader src({"data: a\n\n" + line + line + line + line + line + "\ndata: b\n\n"});
  EventReader r(src, 100);
  auto a = r.Next();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ((*a)->data, "a");
  // The second call must return the stored error instead of resuming with the input that is left.
  for (int i = 0; i < 2; ++i) {
    auto ev = r.Next();
    ASSERT_FALSE(ev) << "call " << i;
    EXPECT_TRUE(ev.error().Is(kErrEventTooLarge));
    EXPECT_EQ(ev.error().Text(), "event too large");
  }
}

}  // namespace
}  // namespace velmar::httpclient
