// What a turn or run asks of observability: its capture level and the trace it joins.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"

namespace velmar::domain {

inline constexpr std::string_view kCaptureDetail = "detail";
inline constexpr std::string_view kCaptureSummary = "summary";

struct Diagnostics {
  std::string Capture;

  // "detail" only for exactly "detail"; every other value, the empty one included, is "summary".
  std::string_view Normalized() const { return Capture == kCaptureDetail ? kCaptureDetail : kCaptureSummary; }

  bool operator==(const Diagnostics&) const = default;
};

constexpr auto JsonFields(std::type_identity<Diagnostics>) {
  return std::tuple{base::JsonField("capture", &Diagnostics::Capture)};
}

// The W3C "traceparent" of the request that caused the work, so the work's spans join its trace.
struct TraceOrigin {
  std::string Traceparent;

  bool operator==(const TraceOrigin&) const = default;
};

constexpr auto JsonFields(std::type_identity<TraceOrigin>) {
  return std::tuple{base::JsonField("traceparent", &TraceOrigin::Traceparent, base::Omit::kEmpty)};
}

}  // namespace velmar::domain
