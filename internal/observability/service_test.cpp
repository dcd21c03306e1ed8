/*
 * Pins down how spans start and how contexts carry them. The free Start is tried with no service,
 * with one that throws and with one that records in memory; when nothing can be recorded the
 * caller still gets the shared inert span, so calling code needs no branch for it. MergeMeta and
 * the context helpers are tested as plain functions on values. Each test builds its own service
 * and contexts, so the tests may run in any order.
 */
#include "internal/observability/service.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/observability/memory_service.h"

namespace velmar::observability {
namespace {

TEST(Start, AbsentServiceGivesTheCallersContextAndAnInertSpan) {
  // The address of this local is the context key, so the lookup further down finds the 7 only if
  // the caller's context came back.
  const int key = 0;
  base::Context ctx = base::WithValue(base::Context::Background(), &key, 7);
  auto [out, span] = Start(nullptr, ctx, "gen_ai.request", Meta{.Kind = "model"});
  ASSERT_NE(span, nullptr);
  EXPECT_EQ(span, InertSpan());
  ASSERT_NE(out.Value<int>(&key), nullptr);
  EXPECT_EQ(MetaFrom(out), nullptr);  // unchanged: no metadata added
  // Everything on an inert span does nothing and never fails.
  span->SetAttributes({{"a", 1}});
  span->Event("e", {});
  span->Detail("d", base::Json::object());
  span->End("failed", "provider", Usage{});
  EXPECT_EQ(span->TraceParent(), "");
  EXPECT_EQ(TraceParent(out), "");
}

class ThrowingService : public Service {
 public:
  std::pair<base::Context, std::shared_ptr<Span>> Start(const base::Context&, std::string_view,
                                                        Meta) override {
    throw std::runtime_error("boom");
  }
};

// An exception that got through the free Start would fail this test; it has to become the same
// inert span that a null service gives.
TEST(Start, AFailingServiceNeverReachesTheCaller) {
  ThrowingService service;
  auto [out, span] = Start(&service, base::Context::Background(), "x", {});
  EXPECT_EQ(span, InertSpan());
}

// Precedence per field: the new span's own value, then the parent's, then a default. Kind is set
// on both sides, so "model" has to win over "run"; RunID is set only in the parent and AgentID
// only in the new Meta.
TEST(MergeMeta, FillsEmptyFieldsFromTheContextThenDefaults) {
  Meta parent{.Kind = "run", .Purpose = "chat", .RunID = "r1", .ConversationID = "c1", .Capture = "detail"};
  Meta merged = MergeMeta(&parent, Meta{.Kind = "model", .AgentID = "a1"});
  EXPECT_EQ(merged.Kind, "model");
  EXPECT_EQ(merged.Purpose, "chat");
  EXPECT_EQ(merged.RunID, "r1");
  EXPECT_EQ(merged.ConversationID, "c1");
  EXPECT_EQ(merged.AgentID, "a1");
  EXPECT_EQ(merged.Capture, "detail");

  // With no parent the defaults show. "everything" is not an accepted capture level and comes out
  // as "summary" instead of being passed on.
  Meta defaults = MergeMeta(nullptr, Meta{.Capture = "everything"});
  EXPECT_EQ(defaults.Kind, "job");
  EXPECT_EQ(defaults.Purpose, "other");
  EXPECT_EQ(defaults.Capture, "summary");
}

TEST(ContextHelpers, CarryPurposeCaptureAndOrigin) {
  const base::Context empty = base::Context::Background();
  EXPECT_EQ(PurposeFromContext(empty), "");
  EXPECT_EQ(CaptureFromContext(empty), "");
  EXPECT_EQ(OriginFromContext(empty), "");
  const base::Context ctx = WithOrigin(WithCapture(WithPurpose(empty, "chat"), "detail"), "not checked");
  EXPECT_EQ(PurposeFromContext(ctx), "chat");
  EXPECT_EQ(CaptureFromContext(ctx), "detail") << "each helper keeps what the others set";
  EXPECT_EQ(OriginFromContext(ctx), "not checked");
}

TEST(ContextHelpers, MetadataAndSpanSetApartEachKeepTheOther) {
  const base::Context empty = base::Context::Background();
  const std::shared_ptr<Span> first = InertSpan();
  MemoryService service;
  // InertSpan() is one shared object, so a second, different pointer has to come from a real
  // service; with equal pointers the checks below could not tell which span a context holds.
  const std::shared_ptr<Span> second = service.Start(empty, "x", {}).second;

  const base::Context spanOnly = WithSpan(empty, first);
  EXPECT_EQ(MetaFrom(spanOnly), nullptr) << "a span alone brings no metadata";
  const base::Context metaOver = WithMeta(spanOnly, Meta{.RunID = "r1"});
  EXPECT_EQ(SpanFrom(metaOver), first);
  const base::Context spanOver = WithSpan(metaOver, second);
  ASSERT_NE(MetaFrom(spanOver), nullptr);
  EXPECT_EQ(MetaFrom(spanOver)->RunID, "r1");
  EXPECT_EQ(SpanFrom(spanOver), second);
  const base::Context both = WithSpanAndMeta(spanOver, first, Meta{.RunID = "r2"});
  EXPECT_EQ(SpanFrom(both), first);
  ASSERT_NE(MetaFrom(both), nullptr);
  EXPECT_EQ(MetaFrom(both)->RunID, "r2");
  // The outer contexts are untouched.
  EXPECT_EQ(SpanFrom(spanOver), second);
  ASSERT_NE(MetaFrom(metaOver), nullptr);
  EXPECT_EQ(MetaFrom(metaOver)->RunID, "r1");
}

TEST(MemoryService, RecordsAndCarriesMetadata) {
  MemoryService service;
  base::Context ctx = WithMeta(base::Context::Background(), Meta{.RunID = "r1", .Capture = "detail"});
  auto [out, span] =
      Start(&service, ctx, "gen_ai.request", Meta{.Kind = "model", .Attributes = {{"k", "v"}}});
  ASSERT_NE(MetaFrom(out), nullptr);
  EXPECT_EQ(MetaFrom(out)->RunID, "r1");
  EXPECT_EQ(MetaFrom(out)->Capture, "detail");
  EXPECT_FALSE(TraceParent(out).empty());
  span->SetAttributes({{"n", 2}});
  span->Detail("model.request", base::Json{{"x", 1}});
  // An unknown status is recorded as "succeeded". The "failed" that follows must not overwrite it,
  // nor raise end_calls above 1.
  span->End("weird", "", std::nullopt);
  span->End("failed", "provider", std::nullopt);  // only the first End counts
  span->SetAttributes({{"late", true}});
  auto spans = service.Spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].status, "succeeded");
  EXPECT_EQ(spans[0].end_calls, 1);
  // "k" came in through the Meta at the start and "n" through SetAttributes while the span was
  // open; "late" was set after End and is dropped.
  EXPECT_EQ(spans[0].attributes.count("k"), 1u);
  EXPECT_EQ(spans[0].attributes.count("n"), 1u);
  EXPECT_EQ(spans[0].attributes.count("late"), 0u);
  EXPECT_EQ(spans[0].details.size(), 1u);

  // Switching the service off affects new spans only: what it has already recorded stays readable,
  // hence still one span.
  service.SetEnabled(false);
  auto [off_ctx, off_span] = Start(&service, ctx, "x", {});
  EXPECT_EQ(off_span, InertSpan());
  EXPECT_EQ(service.Spans().size(), 1u);
}

}  // namespace
}  // namespace velmar::observability
