// The node's tokens: the node secret ("ovn_"), the cloud's device code ("ovd_") and the credential
// hash that lets the cloud recognise the secret without receiving it at binding time.
//
// Thread-safety: pure functions (randomToken reads the OS's random source).
#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::cloudnode {

inline constexpr std::string_view kNodeSecretPrefix = "ovn_";
inline constexpr std::string_view kDeviceCodePrefix = "ovd_";

// prefix + the unpadded base64url of 32 random bytes (43 characters).
std::string randomToken(std::string_view prefix);
// True when text is prefix followed by unpadded base64url that decodes to exactly 32 bytes.
bool validToken(std::string_view text, std::string_view prefix);
// The unpadded base64url of the SHA-256 of the secret's text (43 characters).
std::string credentialHash(std::string_view node_secret);

// True for the text form of a UUID: 8-4-4-4-12 hexadecimal digits, also inside braces, after
// "urn:uuid:", or the 32 digits without hyphens.
bool IsUUID(std::string_view text);

}  // namespace velmar::cloudnode
