// A piece of MCP work given a bounded time: loading a server's tools, one tool call. When the bound
// ends the work, the failure says so in the caller's words (wrapping the work's own error, which
// Is base::kDeadlineExceeded); when the caller's context ends first, the work's error is returned
// as it is, since that ending is the caller's.
//
// Thread-safety: a pure function of its arguments; the work runs on the calling thread.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "internal/base/clock.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::mcp {

// work(ctx) within timeout measured on clock; a timeout that is not positive bounds nothing.
// silence: the text of a failure the bound caused, followed by " within " and the bound.
template <class Work>
auto withinBound(const base::Context& ctx, std::chrono::nanoseconds timeout, const base::Clock& clock,
                 const std::string& silence, Work&& work) -> decltype(work(ctx)) {
  if (timeout <= std::chrono::nanoseconds::zero()) return work(ctx);
  auto [bounded, release] = base::WithTimeout(ctx, timeout, clock);
  auto done = work(bounded);
  const bool bound_reached = bounded.Done() && !ctx.Done();
  release();
  if (!done && bound_reached) {
    return base::Fail(base::Error::WrapWithText(silence + " within " + base::FormatDuration(timeout), done.error()));
  }
  return done;
}

}  // namespace velmar::mcp
