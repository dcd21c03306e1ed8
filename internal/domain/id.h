// Identifiers: every stored or exchanged record is named by an ID made here.
// Thread-safety: NewID may be called from any thread; it keeps no state.
#pragma once

#include <string>
#include <string_view>

namespace velmar::domain {

using ID = std::string;

// The trimmed prefix, "-" and 24 lowercase hexadecimal digits from 12 random bytes; the digits
// alone when the prefix is blank.
ID NewID(std::string_view prefix);

}  // namespace velmar::domain
