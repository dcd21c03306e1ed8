// The observability service as the rest of the system sees it: spans of runs, model calls, tools
// and requests, started with `Start` and finished with `End`.
//
// This header is the contract; the diagnostics database, redaction, retention and export live in
// the implementation that start-up builds. Code that records spans holds a `Service*` that may be
// null: `Start` (the free function) then hands back the caller's context unchanged and an inert
// span on which every operation does nothing, so callers never test for an absent service.
//
// Span metadata travels in the context: an implementation's Start fills each empty field of the
// metadata from the metadata the caller's context carries (MergeMeta), and gives a context that
// carries the span and the merged metadata, so that later code can read the capture level from it
// (MetaFrom) and the span's W3C trace context (TraceParent).
//
// Failures never reach the caller: `Start` catches what an implementation throws, and
// implementations keep their own operations from failing.
//
// Thread-safety: every operation of a Service and of a Span may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fwd.h"
#include "internal/base/json_value.h"

namespace velmar::observability {

// Span statuses; End turns any other text into "succeeded".
inline constexpr std::string_view kStatusSucceeded = "succeeded";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusCancelled = "cancelled";
inline constexpr std::string_view kStatusInterrupted = "interrupted";

// Capture levels: "detail" stores span details; anything else counts as "summary".
inline constexpr std::string_view kCaptureDetail = "detail";
inline constexpr std::string_view kCaptureSummary = "summary";

// Span kinds used by this system's callers ("job" when none is given).
inline constexpr std::string_view kKindModel = "model";
inline constexpr std::string_view kKindJob = "job";

// Attribute values: text, numbers, booleans (and lists of them, made from the JSON library's
// values).
using Attributes = std::map<std::string, base::JsonValue>;

// A span another one is linked to: 32 and 16 lowercase hexadecimal digits, neither all zero.
struct Link {
  std::string TraceID;
  std::string SpanID;

  bool operator==(const Link&) const = default;
};

struct Meta {
  std::string Kind;
  std::string Purpose;
  std::string RunID;
  std::string TurnID;
  std::string ConversationID;
  std::string AgentID;
  std::string JobID;
  std::string Capture;
  bool Root = false;
  observability::Attributes Attributes;
  std::vector<Link> Links;  // related spans; a root span also links what its context names
};

// Token counts of a model call; an absent count is not exported.
struct Usage {
  std::optional<int64_t> InputTokens;
  std::optional<int64_t> OutputTokens;
  std::optional<int64_t> CacheReadTokens;
  std::optional<int64_t> ReasoningTokens;

  bool operator==(const Usage&) const = default;
};

class Span {
 public:
  virtual ~Span() = default;
  // Adds or replaces attributes; nothing after End. The attributes are taken by value, so that a
  // caller that hands over a temporary, as most do, pays for no copy.
  virtual void SetAttributes(Attributes attributes) = 0;
  // A timestamped event; nothing after End.
  virtual void Event(std::string_view name, Attributes attributes) = 0;
  // Stores a redacted copy of value, only when the span's capture level is "detail" and it has not
  // ended.
  virtual void Detail(std::string_view name, const base::Json& value) = 0;
  // Only the first call counts: status, error type (empty: none) and usage.
  virtual void End(std::string_view status, std::string_view error_type,
                   const std::optional<Usage>& usage) = 0;
  // "00-TRACE-SPAN-FLAGS", or "" for a span that exports nothing.
  virtual std::string TraceParent() const { return ""; }
};

// The span on which everything does nothing (shared, never ends).
std::shared_ptr<Span> InertSpan();

class Service {
 public:
  virtual ~Service() = default;
  // See the file comment. Implementations that are switched off or closed return the caller's
  // context and InertSpan().
  virtual std::pair<base::Context, std::shared_ptr<Span>> Start(const base::Context& ctx,
                                                                std::string_view name, Meta meta) = 0;
  // Counts one long-lived stream (an event stream, a WebSocket) until the returned function is
  // first called; no span is opened. The default counts nothing.
  virtual std::function<void()> TrackStream() {
    return [] {};
  }
};

// service->Start, or the caller's context and an inert span when service is null or throws.
std::pair<base::Context, std::shared_ptr<Span>> Start(Service* service, const base::Context& ctx,
                                                      std::string_view name, Meta meta);

// The metadata a context carries, or nullptr.
const Meta* MetaFrom(const base::Context& ctx);
base::Context WithMeta(const base::Context& ctx, Meta meta);
// The context with the carried metadata (or empty metadata) naming purpose: the spans of a model
// call made under it say what the call was for.
base::Context WithPurpose(const base::Context& ctx, std::string_view purpose);
// The same for the capture level ("detail" or anything else, which Start makes "summary").
base::Context WithCapture(const base::Context& ctx, std::string_view capture);
// The purpose and capture level of the carried metadata; "" without any.
std::string PurposeFromContext(const base::Context& ctx);
std::string CaptureFromContext(const base::Context& ctx);
// ctx carrying traceparent, unchecked, as the origin a new root span links back to (the traceparent
// stored with a turn or run). ContextWithTraceparent sets it too, after its checks.
base::Context WithOrigin(const base::Context& ctx, std::string_view traceparent);
// The carried origin traceparent; "" without one.
std::string OriginFromContext(const base::Context& ctx);
// The span a context carries (set by an implementation's Start), or nullptr.
std::shared_ptr<Span> SpanFrom(const base::Context& ctx);
base::Context WithSpan(const base::Context& ctx, std::shared_ptr<Span> span);
// WithSpan(WithMeta(ctx, meta), span) in one layer: what a span's start hands on.
base::Context WithSpanAndMeta(const base::Context& ctx, std::shared_ptr<Span> span, Meta meta);
// The W3C "traceparent" of the context's span; "" without one.
std::string TraceParent(const base::Context& ctx);

// meta with each empty field taken from parent (when there is one), then the defaults: kind "job",
// purpose "other", and a capture level other than "detail" made "summary". Attributes and links
// are the caller's own.
Meta MergeMeta(const Meta* parent, Meta meta);

}  // namespace velmar::observability
