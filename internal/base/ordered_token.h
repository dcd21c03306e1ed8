// Time-ordered tokens: 24 lowercase hexadecimal digits, the machine clock's milliseconds since 1970
// in the first 12 and 48 random bits in the last 12, so that tokens made later sort after earlier
// ones and tokens made in one millisecond still differ. They name things; they are no secret.
//
// The time in them is an ordering, not a stamp: it is read from the machine's clock whatever clock
// the caller runs on, so that a test's clock moved back never makes two tokens collide.
// Thread-safety: may be called from any thread; keeps no state.
#pragma once

#include <string>

namespace velmar::base {

std::string TimeOrderedToken();

}  // namespace velmar::base
