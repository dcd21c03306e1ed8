// The records the span code hands to the diagnostics writer, and their JSON documents: the span as
// stored (StoredSpan), one change of a span (a fact) and one captured detail; and the form in which
// an ended span leaves the process (exportedSpan). JSON keys come in the
// order the diagnostics readers expect; keys of attribute objects in byte order; times RFC 3339 in
// UTC with nanoseconds.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_fwd.h"
#include "internal/base/time.h"
#include "internal/observability/recording_service.h"
#include "internal/observability/service.h"
#include "internal/observability/telemetry_data.h"

namespace velmar::observability {

inline constexpr std::string_view kCoverageRecording = "recording";
inline constexpr std::string_view kCoverageComplete = "complete";
inline constexpr std::string_view kCoveragePartial = "partial";

inline constexpr std::string_view kFactStarted = "span.started";
inline constexpr std::string_view kFactEvent = "span.event";
inline constexpr std::string_view kFactEnded = "span.ended";

struct StoredSpan {
  std::string TraceID;
  std::string SpanID;
  std::string ParentSpanID;
  std::string Name;
  std::string Kind;
  std::string Purpose;
  observability::Scope Scope;
  std::string AgentID;
  std::string JobID;
  std::string Status;
  std::string Coverage;
  base::Time StartTime;
  std::optional<base::Time> EndTime;
  std::optional<double> DurationMS;
  observability::Attributes Attributes;
  std::optional<observability::Usage> Usage;
  std::vector<Link> Links;
  int64_t LastSequence = 0;
  std::string Capture;
  base::Time DetailExpiresAt;
};

// One change of a span as the span code hands it to the writer: the writer encodes it, so that
// the JSON work stays off the thread whose span it is.
struct FactDraft {
  std::string FactID;
  std::string Type;
  base::Time OccurredAt;
  std::shared_ptr<const StoredSpan> Span;  // the span as the fact left it, never changed after
  std::string EventName;
  Attributes EventAttributes;
};

// The JSON document of a fact with sequence 0: type, time, the span's snapshot and, for an event,
// its name and attributes (omitted when empty).
base::Json FactJson(const FactDraft& fact);

// About the bytes of the fact's JSON text, for the writer's memory and storage budgets; known
// before anything is encoded.
int64_t EstimatedFactSize(const FactDraft& fact);

// The compact JSON text of a detail: kind, the redacted value, whether it was cut, its expiry.
std::string EncodeDetail(std::string_view kind, const base::Json& value, bool truncated,
                         const base::Time& expires_at);

// An ended span as the tracer exports it: span kind client for kind "model", server for "http",
// internal otherwise; the exported attributes (exportAttributes) and each present, non-negative
// token count as "gen_ai.usage.*"; for status "failed" an error status described by its
// "error.type" ("other" without one); within the span limits.
ExportedSpan exportedSpan(const StoredSpan& ended);

// The JSON form of a span record (the "span" of a fact, the "value_json" of a span row).
base::Json SpanJson(const StoredSpan& span);

}  // namespace velmar::observability
