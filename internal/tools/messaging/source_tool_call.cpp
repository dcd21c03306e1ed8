/*
 * Carries a tool call's ID through a context, stored as a string.
 */
#include "internal/tools/messaging/source_tool_call.h"

namespace velmar::tools::messaging {
namespace {

// Only its address serves as the key, so no other key can equal it; the value is never read.
const int kSourceToolCallIDContextKey = 0;

}  // namespace

base::Context WithSourceToolCallID(const base::Context& ctx, std::string_view tool_call_id) {
  return base::WithValue(ctx, &kSourceToolCallIDContextKey, std::string(tool_call_id));
}

std::string sourceToolCallIDFromContext(const base::Context& ctx) {
  const auto* id = ctx.Value<std::string>(&kSourceToolCallIDContextKey);
  return id ? *id : "";
}

}  // namespace velmar::tools::messaging
