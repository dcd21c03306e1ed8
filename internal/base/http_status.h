// The reason phrases of HTTP status codes, for status lines and messages on both sides of the wire.
#pragma once

#include <string_view>

namespace velmar::base {

// "Not Found" for 404; "" for a code without a standard phrase.
std::string_view StatusText(int status);

}  // namespace velmar::base
