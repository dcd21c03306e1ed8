// The QR code the chairman's phone scans: the pairing payload drawn as a square PNG (black modules
// on white, a four-module quiet zone), error correction level M.
//
// Errors: a text the encoder refuses (too long for any QR version) or a PNG encoder failure.
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::cloudnode {

inline constexpr int kPairingQRSize = 280;  // pixels, width and height

// The PNG file's bytes.
base::Result<std::string> pairingQRPNG(std::string_view text, int size = kPairingQRSize);

}  // namespace velmar::cloudnode
