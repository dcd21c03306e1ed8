/*
 * Stores a traceparent in a context under a key private to this code and parses it back into at
 * most one span link.
 */
#include "internal/runtime/model_origin.h"

#include <optional>

#include "internal/observability/trace_context.h"

namespace velmar::runtime {
namespace {

// Its address is the key; the value is never read.
const int kModelOriginKey = 0;

}  // namespace

base::Context withModelOrigin(const base::Context& ctx, std::string_view traceparent) {
  if (traceparent.empty()) return ctx;
  // Stored as std::string, the type modelOriginLinks asks for.
  return base::WithValue(ctx, &kModelOriginKey, std::string(traceparent));
}

std::vector<observability::Link> modelOriginLinks(const base::Context& ctx) {
  const auto* origin = ctx.Value<std::string>(&kModelOriginKey);
  if (origin == nullptr) return {};
  std::optional<observability::Link> link = observability::ParseTraceparent(*origin);
  if (!link) return {};
  return {*link};
}

}  // namespace velmar::runtime
