// Base64 (RFC 4648): the standard alphabet with "=" padding, and the URL alphabet ("-", "_")
// without padding, as tokens, cursors and JWTs carry it.
//
// The decoders are strict: each value has exactly one spelling, the one the encoder writes, so a
// text that differs in padding, in a foreign character (white space included) or in the unused
// bits of its last character fails with "illegal base64 data at input byte N", N the first byte
// that cannot be right.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::base {

std::string Base64Encode(std::string_view bytes);
std::string Base64URLEncode(std::string_view bytes);

Result<std::string> Base64Decode(std::string_view text);
Result<std::string> Base64URLDecode(std::string_view text);

}  // namespace velmar::base
