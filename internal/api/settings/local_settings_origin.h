// Whether a request to reveal a stored secret comes from this machine's own application.
// Thread-safety: pure functions.
#pragma once

#include <string_view>

#include "internal/httpserver/request.h"

namespace velmar::api::settings {

// True for a blank Origin (a program that is not a browser), for the desktop shell's own pages
// (platform::kShellPageOrigins, where the desktop window shows the settings) and for an http or
// https origin whose host is exactly "127.0.0.1", "localhost" or "::1" (any port); "null", other
// schemes and other host names fail.
bool localSettingsOrigin(std::string_view origin);

// localSettingsOrigin of the request's Origin, and besides a loopback peer and a loopback Host: a
// caller without an Origin is only trusted when it is on this machine and asked for it by name.
bool localSettingsRequest(const httpserver::Request& r);

}  // namespace velmar::api::settings
