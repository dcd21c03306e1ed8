// The publishers whose packages this program installs: key ID → 32-byte Ed25519 public key.
//
// The build carries one entry, "velmar-official-1", whose key is the build setting
// VELMAR_OFFICIAL_PLUGIN_PUBLIC_KEY (base64). Nothing read at run time (environment, settings)
// adds a key: trust is fixed when the program is built and handed to the plugin service when it
// is created.
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::plugins {

using TrustedKeys = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kOfficialPublisherKeyID = "velmar-official-1";

// The built-in table. A built-in key that is not base64 of 32 bytes ends the program with
// "Velmar 官方插件公钥无效": a build that trusts nobody it meant to must not run.
TrustedKeys defaultTrustedPublishers();

// The 32 key bytes of a public key written in standard base64 with padding, white space around
// it ignored.
base::Result<std::string> publicKeyFromBase64(std::string_view text);

// Whether signature is a valid pure Ed25519 signature (RFC 8032) of message under the 32-byte key.
bool verifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace velmar::plugins
