// The answer of the phase-one model: the merged, complete new version of a stream's memory.
// Missing keys read as false, empty or an empty list; other keys are ignored.
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/json_fields.h"

namespace velmar::longmemory {

struct Phase1Output {
  bool NoMemory = false;
  std::string RawMemory;
  std::string RolloutSummary;
  std::string RolloutSlug;
  std::vector<std::string> DirectHumanMessageIDs;
};

constexpr auto JsonFields(std::type_identity<Phase1Output>) {
  using base::JsonField;
  using O = Phase1Output;
  return std::tuple{JsonField("no_memory", &O::NoMemory), JsonField("raw_memory", &O::RawMemory),
                    JsonField("rollout_summary", &O::RolloutSummary),
                    JsonField("rollout_slug", &O::RolloutSlug),
                    JsonField("direct_human_message_ids", &O::DirectHumanMessageIDs)};
}

}  // namespace velmar::longmemory
