// Standard base64 (RFC 4648 alphabet, "=" fill) of the audio the speech services exchange.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::speech {

std::string EncodeStandardBase64(std::string_view bytes);
// The decoded bytes; nullopt unless text is whole groups of four characters of the standard
// alphabet with at most two "=" at its end.
std::optional<std::string> DecodeStandardBase64(std::string_view text);

}  // namespace velmar::speech
