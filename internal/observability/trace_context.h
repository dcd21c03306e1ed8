// W3C trace-context propagation into a context: work that continues a trace begun elsewhere (a
// request that queued a turn, an inbox entry that carries its sender's trace) starts its spans
// under the remote parent named by a "traceparent" text.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "internal/base/context.h"
#include "internal/observability/service.h"

namespace velmar::observability {

// Texts longer than this are refused before they are parsed.
inline constexpr size_t kMaxTraceparentLength = 256;

// ctx with the span that traceparent names as its remote parent: TraceParent of the result gives
// it back (as version "00" with only the sampled flag kept) and the spans started under the result
// join that trace. A text longer than kMaxTraceparentLength, or one that names no valid span (not
// "version-trace-parent-flags" in lowercase hex, version "ff", an all-zero trace or parent, a
// version "00" text with more parts), leaves ctx unchanged.
// The trace and span that a valid traceparent (the rules above) names, or nullopt.
std::optional<Link> ParseTraceparent(std::string_view traceparent);

// A valid traceparent also becomes the result's origin (WithOrigin), which a root span started
// under it links back to.
base::Context ContextWithTraceparent(const base::Context& ctx, std::string_view traceparent);

}  // namespace velmar::observability
