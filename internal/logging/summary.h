// Summary: a long text cut down to one line for a log attribute (the run engine's "error_summary"
// of a failed tool call uses 240 bytes).
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::logging {

// Every run of white space becomes one blank and the ends are trimmed. When `max_bytes` is positive
// and smaller than the result's length, the result is cut to its first `max_bytes` − 3 bytes plus
// "..." (or to its first `max_bytes` bytes when `max_bytes` is 3 or less). Lengths count bytes, so
// a cut may fall inside a multi-byte character.
std::string Summary(std::string_view text, int max_bytes);

}  // namespace velmar::logging
