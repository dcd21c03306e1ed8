// How the runtime's spans end: the status and error type of an error, the same for every span of a
// run (the run, its iterations, model turns and attempts, retry waits, context preparation).
//
// Thread-safety: pure functions; a span may be ended from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/domain/message.h"
#include "internal/observability/service.h"

namespace velmar::runtime {

struct Outcome {
  std::string_view Status;     // "succeeded", "cancelled" or "failed"
  std::string_view ErrorType;  // "", "cancelled", "timeout", "internal", "permission_denied" or "tool"

  bool operator==(const Outcome&) const = default;
};

// No error: "succeeded". A cancelled context: "cancelled"/"cancelled". An expired deadline or the
// model stream's idle time-out: "cancelled"/"timeout". Anything else: "failed"/"internal".
Outcome observedOutcome(const std::optional<base::Error>& err);

// The outcome of a tool call: the context's own ending first; a permission request
// "failed"/"permission_denied"; another error as observedOutcome; a result with IsError
// "failed"/"tool"; else "succeeded".
Outcome observedToolOutcome(const base::Context& ctx, const std::optional<base::Error>& err,
                            const domain::ToolResult& result);

// Ends the span with observedOutcome(err) and no usage.
void endSpan(observability::Span& span, const std::optional<base::Error>& err);

}  // namespace velmar::runtime
