// What the memory page says about the two phases' model names: a stored name that the model
// settings cannot serve (its provider is not configured, or it is no "provider/model") would make
// every extraction or consolidation fail in the background, so the page names it.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "internal/domain/settings.h"

namespace velmar::api::longmemory {

// One Chinese sentence per unusable stored name, the extraction model's first; an empty name (the
// company's default model) is never one.
std::vector<std::string> memoryModelProblems(const domain::Settings& settings);

}  // namespace velmar::api::longmemory
