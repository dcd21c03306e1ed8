/*
 * Follows the capture level and the traceparent through each step: into a context, out to inbox
 * metadata, and back from a batch into a context. Each test builds its own contexts and maps, so
 * the tests share nothing but the traceparent constant.
 */
#include "internal/gateway/diagnostics.h"

#include <gtest/gtest.h>

#include "internal/observability/service.h"
#include "internal/observability/trace_context.h"

namespace velmar::gateway {
namespace {

constexpr std::string_view kTraceparent = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

TEST(WithDiagnostics, OnlyExactlyDetailAsksForDetail) {
  // A context that carries no level has to give the default, not an empty string.
  EXPECT_EQ(diagnosticsFromContext(base::Context::Background()).Capture, "summary");
  const struct {
    std::string_view asked, want;
  } cases[] = {{"detail", "detail"}, {"Detail", "summary"}, {"", "summary"}, {"summary", "summary"}, {"full", "summary"}};
  for (const auto& c : cases) {
    EXPECT_EQ(diagnosticsFromContext(WithDiagnostics(base::Context::Background(), c.asked)).Capture, c.want)
        << c.asked;
  }
  // The innermost level wins.
  base::Context detail = WithDiagnostics(base::Context::Background(), "detail");
  EXPECT_EQ(diagnosticsFromContext(WithDiagnostics(detail, "summary")).Capture, "summary");
}

TEST(DiagnosticsInboxMetadata, AddsTheTraceAndCaptureOverTheEntrysOwnKeys) {
  // The number 7 shows that an existing value is replaced even when it is not text; "channel" has
  // to come through untouched.
  const InboxMetadata given{{"channel", "chat"}, {"traceparent", "stale"}, {"diagnostics_capture", 7}};
  InboxMetadata plain = diagnosticsInboxMetadata(base::Context::Background(), given);
  EXPECT_EQ(plain.at("channel"), "chat");
  EXPECT_EQ(plain.at("traceparent"), "") << "written even when there is no trace";
  EXPECT_EQ(plain.at("diagnostics_capture"), "summary");

  base::Context ctx = WithDiagnostics(observability::ContextWithTraceparent({}, kTraceparent), "detail");
  InboxMetadata traced = diagnosticsInboxMetadata(ctx, given);
  EXPECT_EQ(traced.at("traceparent"), kTraceparent);
  EXPECT_EQ(traced.at("diagnostics_capture"), "detail");
  EXPECT_EQ(given.at("traceparent"), "stale") << "the given map is not changed";
}

TEST(InboxDiagnosticsContext, FollowsTheFirstEntryOnly) {
  // The blanks around both values check that they are trimmed first: " detail " taken as it stands
  // would not equal "detail" and would give "summary". The second entry asks for "summary", so a
  // result of "detail" shows that it was not consulted.
  domain::AgentInboxBatch batch{.Entries = {{.ID = "first", .Metadata = {{"traceparent", std::string(" ") + std::string(kTraceparent) + " "},
                                                                         {"diagnostics_capture", " detail "}}},
                                            {.ID = "second", .Metadata = {{"diagnostics_capture", "summary"}}}}};
  base::Context ctx = inboxDiagnosticsContext(base::Context::Background(), batch);
  EXPECT_EQ(observability::TraceParent(ctx), kTraceparent);
  EXPECT_EQ(diagnosticsFromContext(ctx).Capture, "detail");

  // Values that are not text, and a traceparent that does not parse, count as absent.
  batch.Entries[0].Metadata = {{"traceparent", "not-a-trace"}, {"diagnostics_capture", true}};
  // Starting from "detail" tells the two outcomes apart: an entry without a usable level resets it
  // to "summary", while the empty batch at the end keeps "detail".
  base::Context outer = WithDiagnostics(base::Context::Background(), "detail");
  ctx = inboxDiagnosticsContext(outer, batch);
  EXPECT_EQ(observability::TraceParent(ctx), "");
  EXPECT_EQ(diagnosticsFromContext(ctx).Capture, "summary");

  // An empty batch leaves the context as it is.
  EXPECT_EQ(diagnosticsFromContext(inboxDiagnosticsContext(outer, {})).Capture, "detail");
}

}  // namespace
}  // namespace velmar::gateway
