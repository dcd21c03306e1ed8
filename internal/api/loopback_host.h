// Telling whether a host names this machine, by its text alone: the base of every same-machine rule
// of the local API (the Host check against DNS rebinding, the diagnostics' own check, the start-up
// warning about a listener other machines can reach).
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace velmar::api {

// True for "localhost" in any letter case and for an IPv4 or IPv6 address literal in the loopback
// range (127.0.0.0/8, ::1, and IPv4-mapped 127.x addresses). No name is looked up, so a name that a
// resolver might point at 127.0.0.1 is not loopback.
bool loopbackHost(std::string_view host);

// The host of a "host:port" authority without its port and IPv6 brackets: "[::1]:8765" gives
// "::1", "localhost:8765" "localhost", "localhost" itself. Text that is not of that form (several
// colons without brackets, an unclosed bracket) comes back as it is.
std::string_view hostName(std::string_view authority);

}  // namespace velmar::api
