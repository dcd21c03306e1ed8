// The small encodings of the sign-in protocol: SHA-256, PKCE (RFC 7636, method "S256") and random hexadecimal identifiers.
//
// Randomness comes from a RandomSource, so that tests can make it fail; the program's source is
// the operating system's cryptographic generator (base::RandomBytes).
//
// Thread-safety: pure functions; a RandomSource is called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace velmar::openaicodex {

// Fills n bytes at out with cryptographically random bytes.
using RandomSource = std::function<base::Status(void* out, size_t n)>;
// The operating system's generator.
RandomSource SystemRandom();


struct PKCE {
  std::string Verifier;   // 43 characters: 32 random bytes, base64url
  std::string Challenge;  // base64url of SHA-256 of the verifier's characters
};

// A fresh verifier and its challenge; the random source's error when it fails.
base::Result<PKCE> GeneratePKCE(const RandomSource& random);
// The challenge of a verifier.
std::string PKCEChallenge(std::string_view verifier);

// n random bytes as 2n lower-case hexadecimal digits.
base::Result<std::string> RandomHex(const RandomSource& random, size_t n);

}  // namespace velmar::openaicodex
