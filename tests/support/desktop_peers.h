// The desktop programs some tests check velmar against: the session keyring through secret-tool
// (libsecret's command) and a QR-code reader (zbarimg).
//
// The keyring variants of the e2e tests run inside a gnome-keyring session that their CTest entry
// starts and mark it with VELMAR_KEYRING_TEST_MODE=keyring; velmar keeps its secrets there under the
// service "velmar-go".
//
// Thread-safety: each call runs its own child process.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace velmar::testsupport {

// True inside the keyring session.
bool InKeyringSession();
// What a program started inside the keyring session needs of the test's environment to reach the
// keyring (the session bus and the runtime folder); nothing outside the session.
std::map<std::string, std::string> KeyringSessionEnv();

// The secret velmar keeps for user in the keyring ("" when there is none).
std::string KeyringSecret(std::string_view user);
// Removes the secret velmar keeps for user.
void ClearKeyringSecret(std::string_view user);

// Writes the PNG of a "data:image/png;base64," address to png and returns what zbarimg reads from
// it, each code on a line of its own ("" when the address or the image holds none).
std::string ReadQRCode(std::string_view data_url, const std::filesystem::path& png);

}  // namespace velmar::testsupport
