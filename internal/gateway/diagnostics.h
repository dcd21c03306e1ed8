// The delivery diagnostics: the capture level ("summary" or "detail") and the W3C traceparent that
// travel from a request, through a turn or an inbox entry, into the run it causes. A turn copies
// both from the context of its delivery; an inbox entry carries them as metadata, and the batch
// that delivers entries takes them back from its first entry.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/base/context.h"
#include "internal/domain/agent_inbox.h"
#include "internal/domain/diagnostics.h"
#include "internal/gateway/inbox_metadata.h"

namespace velmar::gateway {

// ctx carrying capture "detail" when capture is exactly "detail", else "summary".
base::Context WithDiagnostics(const base::Context& ctx, std::string_view capture);

// The capture level ctx carries; "summary" when it carries none.
domain::Diagnostics diagnosticsFromContext(const base::Context& ctx);

// The traceparent of the span active in ctx; empty when there is none.
domain::TraceOrigin traceOriginFromContext(const base::Context& ctx);

// A copy of metadata with "traceparent" (even when empty) and "diagnostics_capture" set from ctx,
// replacing keys of those names.
InboxMetadata diagnosticsInboxMetadata(const base::Context& ctx, const InboxMetadata& metadata);

// The context a claimed batch is delivered under: ctx itself for an empty batch; otherwise ctx
// continuing the trace named by the first entry's "traceparent" (when it is a valid one) and with
// the capture level of its "diagnostics_capture".
base::Context inboxDiagnosticsContext(const base::Context& ctx, const domain::AgentInboxBatch& batch);

}  // namespace velmar::gateway
