// The origins of the desktop window shell's own local pages: its custom-scheme page and the HTTP and
// HTTPS pages of its local host name. The desktop pet's page runs under one of them, so the local
// API and the live-transcription socket let exactly these call them from another origin.
//
// Values are lower case, without a trailing slash, as browsers send them in an "Origin" header.
// Thread-safety: immutable data.
#pragma once

#include <array>
#include <string_view>

namespace velmar::platform {

inline constexpr std::array<std::string_view, 3> kShellPageOrigins = {
    "velmar://localhost",
    "http://velmar.localhost",
    "https://velmar.localhost",
};

// True when origin is one of kShellPageOrigins exactly; callers trim and lower-case a header value
// first.
bool IsShellPageOrigin(std::string_view origin);

}  // namespace velmar::platform
