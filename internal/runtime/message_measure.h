// How a runtime step measures messages it cannot send whole: the token estimate of a list and the
// plain text of one message. The context compaction provides both; the internal agents' own
// compaction reads them through this seam.
//
// Thread-safety: the functions are called from any run's task at once and must allow it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::runtime {

struct MessageMeasure {
  // The estimated tokens of the list; fails only with the context's error.
  std::function<base::Result<int64_t>(const base::Context& ctx, const std::vector<domain::Message>& messages)>
      EstimateTokens;
  // The message as plain text, as it is written out for a summary.
  std::function<std::string(const domain::Message& message)> PlainText;

  // Both functions are present.
  bool Available() const { return EstimateTokens && PlainText; }
};

}  // namespace velmar::runtime
