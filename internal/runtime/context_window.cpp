/*
 * Looks for two cut positions in one pass over the messages, the end of the leading system
 * messages and the first model call to keep, and returns views between them without copying a
 * message.
 */
#include "internal/runtime/context_window.h"

#include <vector>

namespace velmar::runtime {

base::Result<ModelCallWindow> splitMessagesBeforeRecentModelCalls(const base::Context& ctx,
                                                                  std::span<const domain::Message> messages,
                                                                  int keep) {
  if (keep < 1) return ModelCallWindow{.Older = messages};
  size_t stable = 0;
  while (stable < messages.size() && messages[stable].Role == domain::kRoleSystem) ++stable;

  std::vector<size_t> calls;
  for (size_t i = stable; i < messages.size(); ++i) {
    if (auto err = ctx.Err()) return base::Fail(*err);
    if (messages[i].Role == domain::kRoleAssistant) calls.push_back(i);
  }
  const size_t kept = static_cast<size_t>(keep);
  // With calls at 2, 4 and 6 and keep 2, calls[1] puts the cut at 4. When keep equals the number
  // of calls the cut falls back to stable, so even the user message before the first call stays in
  // Recent.
  const size_t recent = kept < calls.size() ? calls[calls.size() - kept] : stable;
  return ModelCallWindow{.Stable = messages.first(stable),
                         .Older = messages.subspan(stable, recent - stable),
                         .Recent = messages.subspan(recent)};
}

}  // namespace velmar::runtime
