// Gunzip: what a peer that reads "Content-Encoding: gzip" makes of a body, decoded by zlib.
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::testsupport {

// The bytes inside one gzip wrapper; nullopt when packed is not a whole gzip stream.
std::optional<std::string> Gunzip(std::string_view packed);

}  // namespace velmar::testsupport
