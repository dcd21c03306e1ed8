// A QR code drawn as a square PNG (black modules on white, a four-module quiet zone), error
// correction level M: what a phone scans to pair or log in.
//
// Errors: a text the encoder refuses (too long for any QR version) or a PNG encoder failure.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::qrimage {

// The PNG file's bytes, size pixels wide and high.
base::Result<std::string> PNG(std::string_view text, int size);
// "data:image/png;base64," + the standard base64 of PNG(text, size).
base::Result<std::string> PNGDataURL(std::string_view text, int size);

}  // namespace velmar::qrimage
