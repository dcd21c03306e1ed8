// The phase-one texts of a generation, rendered from rollouts: "raw_memories.md" and one
// "rollout_summaries/<rollout ID>.md" per rollout, the evidence that Task Groups and memory skills
// cite.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "internal/longmemory/rollout.h"

namespace velmar::longmemory {

// "# Raw Memories", its explanatory line, then per rollout in the given order its slug as a heading,
// its ID, revision, workspace and message range, and its raw memory.
std::string renderRawMemories(const std::vector<Rollout>& rollouts);

// The slug as a heading, the rollout's IDs and message range, whether it may stand as boss
// preference evidence (with its direct human message IDs, else "无"), then its summary.
std::string renderRolloutSummary(const Rollout& rollout);

}  // namespace velmar::longmemory
