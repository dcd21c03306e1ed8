// The address at which the desktop window and the desktop pet reach the local server.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::app {

// "http://HOST:PORT" for the configured listening host and port: the host trimmed of blanks and of
// the brackets at its ends; an unspecified address ("", "0.0.0.0", "::") becomes 127.0.0.1, which a
// browser can reach; a host holding ":" is bracketed again. The port is only trimmed.
std::string desktopPetServerURL(std::string_view host, std::string_view port);

}  // namespace velmar::app
