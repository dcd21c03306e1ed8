/*
 * Maps errors, context endings and tool results to the status and error type a span is closed
 * with. The tool variant sorts out the cases only a tool call has and hands the rest to the
 * general mapping, so a cancellation reads the same on every kind of span.
 */
#include "internal/runtime/span_outcome.h"

#include "internal/base/context.h"
#include "internal/runtime/errors.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::runtime {

Outcome observedOutcome(const std::optional<base::Error>& err) {
  if (!err) return {observability::kStatusSucceeded, ""};
  if (base::Is(*err, base::kCanceled)) return {observability::kStatusCancelled, "cancelled"};
  if (base::Is(*err, base::kDeadlineExceeded) || base::Is(*err, ErrModelStreamIdle)) {
    return {observability::kStatusCancelled, "timeout"};
  }
  return {observability::kStatusFailed, "internal"};
}

Outcome observedToolOutcome(const base::Context& ctx, const std::optional<base::Error>& err,
                            const domain::ToolResult& result) {
  // An ended context outranks whatever the tool returned, even a success.
  if (auto ended = ctx.Err()) return observedOutcome(ended);
  // Must precede the general mapping, which would report a permission request as "internal".
  if (err && toolapi::RequiredPermissions(*err)) return {observability::kStatusFailed, "permission_denied"};
  if (err) return observedOutcome(err);
  if (result.IsError) return {observability::kStatusFailed, "tool"};
  return {observability::kStatusSucceeded, ""};
}

void endSpan(observability::Span& span, const std::optional<base::Error>& err) {
  const Outcome outcome = observedOutcome(err);
  span.End(outcome.Status, outcome.ErrorType, std::nullopt);
}

}  // namespace velmar::runtime
