#include "internal/observability/service.h"

#include <optional>

namespace velmar::observability {
namespace {

class Inert final : public Span {
 public:
  void SetAttributes(Attributes) override {}
  void Event(std::string_view, Attributes) override {}
  void Detail(std::string_view, const base::Json&) override {}
  void End(std::string_view, std::string_view, const std::optional<Usage>&) override {}
};

// A context carries its metadata and its span as one value, so that a span's start adds one
// layer: the layer of either names the other as it stood.
struct Carried {
  std::optional<Meta> meta;
  std::shared_ptr<Span> span;
};

const int kCarriedKey = 0;
const int kOriginKey = 0;

const Carried* carriedBy(const base::Context& ctx) { return ctx.Value<Carried>(&kCarriedKey); }

// Taken as a temporary, so that its metadata moves once more only, into the context.
base::Context withCarried(const base::Context& ctx, Carried&& carried) {
  return base::WithValue(ctx, &kCarriedKey, std::move(carried));
}

}  // namespace

std::shared_ptr<Span> InertSpan() {
  static const std::shared_ptr<Span>* span = new std::shared_ptr<Span>(std::make_shared<Inert>());
  return *span;
}

std::pair<base::Context, std::shared_ptr<Span>> Start(Service* service, const base::Context& ctx,
                                                      std::string_view name, Meta meta) {
  if (service == nullptr) return {ctx, InertSpan()};
  try {
    auto started = service->Start(ctx, name, std::move(meta));
    if (!started.second) started.second = InertSpan();
    return started;
  } catch (...) {
    return {ctx, InertSpan()};
  }
}

const Meta* MetaFrom(const base::Context& ctx) {
  const Carried* carried = carriedBy(ctx);
  return carried != nullptr && carried->meta ? &*carried->meta : nullptr;
}

base::Context WithMeta(const base::Context& ctx, Meta meta) {
  return withCarried(ctx, {.meta = std::move(meta), .span = SpanFrom(ctx)});
}

base::Context WithPurpose(const base::Context& ctx, std::string_view purpose) {
  const Meta* carried = MetaFrom(ctx);
  Meta meta = carried != nullptr ? *carried : Meta{};
  meta.Purpose = std::string(purpose);
  return WithMeta(ctx, std::move(meta));
}

base::Context WithCapture(const base::Context& ctx, std::string_view capture) {
  const Meta* carried = MetaFrom(ctx);
  Meta meta = carried != nullptr ? *carried : Meta{};
  meta.Capture = std::string(capture);
  return WithMeta(ctx, std::move(meta));
}

std::string PurposeFromContext(const base::Context& ctx) {
  const Meta* meta = MetaFrom(ctx);
  return meta != nullptr ? meta->Purpose : "";
}

std::string CaptureFromContext(const base::Context& ctx) {
  const Meta* meta = MetaFrom(ctx);
  return meta != nullptr ? meta->Capture : "";
}

base::Context WithOrigin(const base::Context& ctx, std::string_view traceparent) {
  return base::WithValue(ctx, &kOriginKey, std::string(traceparent));
}

std::string OriginFromContext(const base::Context& ctx) {
  const auto* origin = ctx.Value<std::string>(&kOriginKey);
  return origin != nullptr ? *origin : "";
}

std::shared_ptr<Span> SpanFrom(const base::Context& ctx) {
  const Carried* carried = carriedBy(ctx);
  return carried != nullptr ? carried->span : nullptr;
}

base::Context WithSpan(const base::Context& ctx, std::shared_ptr<Span> span) {
  const Carried* carried = carriedBy(ctx);
  return withCarried(ctx,
                     {.meta = carried != nullptr ? carried->meta : std::nullopt, .span = std::move(span)});
}

base::Context WithSpanAndMeta(const base::Context& ctx, std::shared_ptr<Span> span, Meta meta) {
  return withCarried(ctx, {.meta = std::move(meta), .span = std::move(span)});
}

std::string TraceParent(const base::Context& ctx) {
  auto span = SpanFrom(ctx);
  return span ? span->TraceParent() : "";
}

Meta MergeMeta(const Meta* parent, Meta meta) {
  if (parent != nullptr) {
    auto fill = [](std::string& field, const std::string& from) {
      if (field.empty()) field = from;
    };
    fill(meta.Kind, parent->Kind);
    fill(meta.Purpose, parent->Purpose);
    fill(meta.RunID, parent->RunID);
    fill(meta.TurnID, parent->TurnID);
    fill(meta.ConversationID, parent->ConversationID);
    fill(meta.AgentID, parent->AgentID);
    fill(meta.JobID, parent->JobID);
    fill(meta.Capture, parent->Capture);
  }
  if (meta.Kind.empty()) meta.Kind = kKindJob;
  if (meta.Purpose.empty()) meta.Purpose = "other";
  if (meta.Capture != kCaptureDetail) meta.Capture = kCaptureSummary;
  return meta;
}

}  // namespace velmar::observability
