// The folding of an ID or title into a name safe for a file, a folder or a Task Group ID: lower-case
// ASCII letters and digits, every run of anything else one hyphen, no hyphen at either end.
// "Memory Generation_01" folds to "memory-generation-01"; a text of Chinese characters only folds to
// the empty text. The IDs the system makes ("rollout-…", "memory-generation-…") fold to themselves.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::longmemory {

std::string safeName(std::string_view text);

}  // namespace velmar::longmemory
