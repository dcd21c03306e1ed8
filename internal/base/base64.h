// Standard base64 (RFC 4648, with "+" and "/" and "=" padding), as the app and the browser write
// images and clips into JSON.
// Thread-safety: pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::base {

// The decoded bytes; nullopt for a text whose length is no multiple of four, that holds any other
// character, or whose padding is not at its end.
std::optional<std::string> DecodeStdBase64(std::string_view text);

}  // namespace velmar::base
