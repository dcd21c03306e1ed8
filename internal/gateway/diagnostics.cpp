/*
 * Stores the capture level as a context value and carries it, with the traceparent, between
 * contexts and inbox metadata. diagnosticsInboxMetadata writes the two keys that
 * inboxDiagnosticsContext reads back, so a change to a key or its format has to be made in both.
 */
#include "internal/gateway/diagnostics.h"

#include <string>

#include "internal/observability/service.h"
#include "internal/observability/trace_context.h"

namespace velmar::gateway {
namespace {

// Only the address of this constant matters, as the context key; its value is never read. The
// unnamed namespace keeps other files from naming it, so they go through the two functions below.
const int kDiagnosticsContextKey = 0;

}  // namespace

base::Context WithDiagnostics(const base::Context& ctx, std::string_view capture) {
  const std::string_view level = capture == domain::kCaptureDetail ? domain::kCaptureDetail : domain::kCaptureSummary;
  return base::WithValue(ctx, &kDiagnosticsContextKey, domain::Diagnostics{.Capture = std::string(level)});
}

domain::Diagnostics diagnosticsFromContext(const base::Context& ctx) {
  const auto* carried = ctx.Value<domain::Diagnostics>(&kDiagnosticsContextKey);
  return carried ? *carried : domain::Diagnostics{.Capture = std::string(domain::kCaptureSummary)};
}

domain::TraceOrigin traceOriginFromContext(const base::Context& ctx) {
  return {.Traceparent = observability::TraceParent(ctx)};
}

InboxMetadata diagnosticsInboxMetadata(const base::Context& ctx, const InboxMetadata& metadata) {
  InboxMetadata out = metadata;
  out[std::string(kMetaTraceparent)] = traceOriginFromContext(ctx).Traceparent;
  out[std::string(kMetaDiagnosticsCapture)] = diagnosticsFromContext(ctx).Capture;
  return out;
}

base::Context inboxDiagnosticsContext(const base::Context& ctx, const domain::AgentInboxBatch& batch) {
  if (batch.Entries.empty()) return ctx;
  const InboxMetadata& first = batch.Entries.front().Metadata;
  const base::Context traced =
      observability::ContextWithTraceparent(ctx, inboxMetadataString(first, kMetaTraceparent));
  // A first entry without a usable level still sets "summary" here, which hides a "detail" that
  // ctx carried.
  return WithDiagnostics(traced, inboxMetadataString(first, kMetaDiagnosticsCapture));
}

}  // namespace velmar::gateway
