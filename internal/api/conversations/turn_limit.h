// The page size that a conversation read asks for ("turnLimit" of the query), shared by the client
// API's and the web UI's conversation reads.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>

#include "internal/httpserver/request.h"

namespace velmar::api::conversations {

// The first "turnLimit" value, trimmed, when it is a decimal integer above 0; otherwise 0, which
// the store reads as its default page (50 turns). The store caps larger limits at 100.
int64_t parseTurnLimit(const httpserver::Request& r);

}  // namespace velmar::api::conversations
