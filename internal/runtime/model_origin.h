// The model call that asked for a batch of tools, carried in the context so that the spans of the
// batch and its calls link back to it.
//
// Thread-safety: pure functions over immutable contexts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/observability/service.h"

namespace velmar::runtime {

// ctx carrying the model call's "traceparent"; ctx itself for an empty one.
base::Context withModelOrigin(const base::Context& ctx, std::string_view traceparent);

// The origin as a span link: one when it is a valid traceparent, else none.
std::vector<observability::Link> modelOriginLinks(const base::Context& ctx);

}  // namespace velmar::runtime
