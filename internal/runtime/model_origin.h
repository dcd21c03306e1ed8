// The model call that asked for a batch of tools, carried in the context so that the spans of the
// batch and its calls link back to it.
//
// Thread-safety: pure functions over immutable contexts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"

namespace velmar::runtime {

// ctx carrying the model call's "traceparent"; ctx itself for an empty one.
base::Context withModelOrigin(const base::Context& ctx, std::string_view traceparent);

// The origin as a span link: one traceparent when it has four "-"-separated parts with a
// 32-character trace ID and a 16-character span ID, else none.
std::vector<std::string> modelOriginLinks(const base::Context& ctx);

}  // namespace velmar::runtime
