// Identifiers: every stored or exchanged record is named by an ID made here.
// Thread-safety: NewID may be called from any thread; it keeps no state.
#pragma once

#include <string>
#include <string_view>

namespace velmar::domain {

using ID = std::string;

// The trimmed prefix, "-" and 24 lowercase hexadecimal digits; the digits alone when the prefix is
// blank. The first 12 digits are the system clock's milliseconds since 1970, the last 12 random
// (48 bits: IDs made in one millisecond still differ), so IDs made later sort after earlier ones.
// An ID names a record; it is no secret.
ID NewID(std::string_view prefix);

}  // namespace velmar::domain
