// The split of a model's message list by model calls: a stable head of system messages, the older
// part, and the most recent model calls, which compaction keeps as they are.
//
// Thread-safety: a pure function. The window views the list it was made from, which must outlive
// it and stay unchanged while it is used.
#pragma once

#include <span>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"

namespace velmar::runtime {

// Stable, Older and Recent lie back to back and together cover the whole list.
struct ModelCallWindow {
  std::span<const domain::Message> Stable;
  std::span<const domain::Message> Older;
  std::span<const domain::Message> Recent;
};

// Every "assistant" message after the stable head counts as one model call; Recent begins at the
// keep-th of them counted from the end, so the user message and tool results that led to the
// first kept call stay in Older. With no more calls than keep, Older is empty; a keep below 1
// makes the whole list Older. The context is tested before each message: its error comes back.
base::Result<ModelCallWindow> splitMessagesBeforeRecentModelCalls(const base::Context& ctx,
                                                                  std::span<const domain::Message> messages,
                                                                  int keep);

}  // namespace velmar::runtime
