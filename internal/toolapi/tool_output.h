// The bound on tool output that goes to the model, shared by the tools whose output can grow without
// limit (search listings, fetched pages).
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::toolapi {

// The output bound of the tools that cap what they hand to the model.
inline constexpr std::size_t kMaxToolOutputBytes = 65536;

// The text itself when it is at most limit bytes long. Otherwise its longest prefix of at most limit
// bytes that does not split a UTF-8 character, followed by "\n\n[输出已截断，原始大小 N bytes]"
// where N is the full length in bytes.
std::string trimToolOutput(std::string_view text, std::size_t limit);

}  // namespace velmar::toolapi
