// The instructions of the phase-two agent, its first message and the fingerprint of a selection.
// Thread-safety: constants and pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

extern const std::string_view kPhase2SystemPrompt;

// "Phase 2 mode: INIT" when the diff adds MEMORY.md (no base generation), else
// "Phase 2 mode: INCREMENTAL UPDATE"; then a line feed and the fixed working order.
std::string phase2UserPrompt(std::string_view diff);

// The SHA-256, in lower-case hexadecimal, of one line "<rollout ID>:<source revision>\n" per
// rollout in selection order.
std::string phase2Fingerprint(const std::vector<Rollout>& rollouts);

}  // namespace velmar::longmemory
