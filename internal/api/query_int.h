// Reading whole numbers from the query of a request: the stream cursors ("after") and the page
// sizes of the conversation reads.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/httpserver/request.h"

namespace velmar::api {

// The text as a signed 64-bit decimal number with an optional "+" or "-"; nullopt for anything
// else (blanks included) and for numbers out of range.
std::optional<int64_t> parseDecimalInt64(std::string_view text);

// The first value of the query parameter name read with parseDecimalInt64; 0 when it is absent or
// not such a number.
int64_t queryInt64(const httpserver::Request& r, std::string_view name);

}  // namespace velmar::api
