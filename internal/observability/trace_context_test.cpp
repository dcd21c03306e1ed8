/*
 * Exercises the traceparent parser mainly through contexts: texts that must be accepted and the
 * form in which they come back, texts that must leave a context alone, and a span started under a
 * remote parent. Most inputs are built by a helper that joins four parts without checking them,
 * which lets a case carry a malformed part. The last test uses the in-memory service to see which
 * parent a started span recorded.
 */
#include "internal/observability/trace_context.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"
#include "internal/observability/memory_service.h"
#include "internal/observability/service.h"

namespace velmar::observability {
namespace {

constexpr std::string_view kTrace = "4bf92f3577b34da6a3ce929d0e0e4736";
constexpr std::string_view kParent = "00f067aa0ba902b7";

std::string Traceparent(std::string_view version, std::string_view trace, std::string_view parent,
                        std::string_view flags) {
  return std::string(version) + "-" + std::string(trace) + "-" + std::string(parent) + "-" + std::string(flags);
}

TEST(ContextWithTraceparent, AValidTextBecomesTheRemoteParent) {
  const std::string sampled = Traceparent("00", kTrace, kParent, "01");
  // In the last case 55 characters, a dash and 200 letters make 256, the longest text still
  // accepted.
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"version 00 sampled", sampled, sampled},
      {"not sampled", Traceparent("00", kTrace, kParent, "00"), Traceparent("00", kTrace, kParent, "00")},
      {"unknown flags dropped", Traceparent("00", kTrace, kParent, "ff"), sampled},
      {"later version with an extra part", Traceparent("01", kTrace, kParent, "01") + "-what-comes", sampled},
      {"256 characters", Traceparent("01", kTrace, kParent, "01") + "-" + std::string(200, 'a'), sampled},
  };
  for (const Case& c : cases) {
    base::Context ctx = ContextWithTraceparent(base::Context::Background(), c.input);
    EXPECT_EQ(TraceParent(ctx), c.want) << c.name;
  }
}

TEST(ContextWithTraceparent, AValidTextIsAlsoTheOrigin) {
  const std::string text = Traceparent("00", kTrace, kParent, "01");
  EXPECT_EQ(OriginFromContext(ContextWithTraceparent(base::Context::Background(), text)), text);
  // A one-digit flags part makes the text 54 characters, one short of the minimum, so no origin is
  // set.
  EXPECT_EQ(OriginFromContext(ContextWithTraceparent(base::Context::Background(), Traceparent("00", kTrace, kParent, "0"))),
            "");
  const std::optional<Link> link = ParseTraceparent(text);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->TraceID, kTrace);
  EXPECT_EQ(link->SpanID, kParent);
  EXPECT_FALSE(ParseTraceparent(Traceparent("00", std::string(32, '0'), kParent, "01")).has_value());
}

TEST(ContextWithTraceparent, InvalidTextsLeaveTheContextUnchanged) {
  // 55 + 1 + 201 = 257 characters, one over the limit; the same shape is valid at 256, so only the
  // length can refuse it.
  const std::string too_long = Traceparent("01", kTrace, kParent, "01") + "-" + std::string(201, 'a');
  ASSERT_GT(too_long.size(), kMaxTraceparentLength);
  // The misplaced separator case gets a trailing 0 to keep it at 55 characters, so it passes the
  // length check and fails because position 35 holds the parent's first digit instead of a dash.
  const std::string cases[] = {
      "",
      "garbage",
      Traceparent("00", std::string(32, '0'), kParent, "01"),           // zero trace
      Traceparent("00", kTrace, std::string(16, '0'), "01"),            // zero parent
      Traceparent("ff", kTrace, kParent, "01"),                         // forbidden version
      Traceparent("00", "4BF92F3577B34DA6A3CE929D0E0E4736", kParent, "01"),  // upper case
      Traceparent("00", kTrace, kParent, "01") + "-extra",              // version 00 has four parts
      Traceparent("01", kTrace, kParent, "01") + "x",                   // no separator after the flags
      Traceparent("00", kTrace.substr(1), kParent, "01") + "0",         // misplaced separator
      " " + Traceparent("00", kTrace, kParent, "01"),                   // not trimmed here
      too_long,
  };
  // A valid parent already in place lets the loop tell an unchanged context from one whose parent
  // was cleared; over an empty context both would read as "".
  const std::string outer = Traceparent("00", "11111111111111111111111111111111", "2222222222222222", "01");
  const base::Context base_ctx = ContextWithTraceparent(base::Context::Background(), outer);
  for (const std::string& text : cases) {
    EXPECT_EQ(TraceParent(ContextWithTraceparent(base::Context::Background(), text)), "") << text;
    EXPECT_EQ(TraceParent(ContextWithTraceparent(base_ctx, text)), outer) << text;
  }
}

TEST(ContextWithTraceparent, SpansStartedUnderItContinueTheTrace) {
  const std::string traceparent = Traceparent("00", kTrace, kParent, "01");
  MemoryService service;
  // Its address is the context key, so the lookup at the end must use this same variable.
  const int key = 0;
  base::Context ctx = base::WithValue(base::Context::Background(), &key, 7);
  auto [child_ctx, span] = Start(&service, ContextWithTraceparent(ctx, traceparent), "run", {});
  span->End(kStatusSucceeded, "", std::nullopt);
  ASSERT_EQ(service.Spans().size(), 1u);
  EXPECT_EQ(service.Spans()[0].parent_trace_parent, traceparent);
  ASSERT_NE(child_ctx.Value<int>(&key), nullptr) << "the context's values stay";
}

}  // namespace
}  // namespace velmar::observability
