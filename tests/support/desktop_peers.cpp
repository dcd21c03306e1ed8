/*
 * Shells out to secret-tool and zbarimg and hands back what they print. Users, the service name
 * and the image path pass through ShellQuote before joining a command line. The commands' stderr
 * is discarded, so a failed lookup or scan shows only in the output text.
 */
#include "tests/support/desktop_peers.h"

#include <cstdlib>
#include <fstream>

#include "internal/base/base64.h"
#include "tests/support/process.h"

namespace velmar::testsupport {
namespace {

constexpr std::string_view kService = "velmar-go";

}  // namespace

bool InKeyringSession() {
  const char* mode = std::getenv("VELMAR_KEYRING_TEST_MODE");
  return mode != nullptr && std::string_view(mode) == "keyring";
}

std::map<std::string, std::string> KeyringSessionEnv() {
  std::map<std::string, std::string> env;
  if (!InKeyringSession()) return env;
  // A variable that is unset is left out of the map instead of being passed on as an empty value.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

std::string KeyringSecret(std::string_view user) {
  return ShellOutput("secret-tool lookup service " + ShellQuote(kService) + " user " + ShellQuote(user) + " 2>/dev/null");
}

void ClearKeyringSecret(std::string_view user) {
  (void)ShellOutput("secret-tool clear service " + ShellQuote(kService) + " user " + ShellQuote(user) + " 2>/dev/null");
}

std::string ReadQRCode(std::string_view data_url, const std::filesystem::path& png) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  if (!data_url.starts_with(kPrefix)) return "";
  auto bytes = base::Base64Decode(data_url.substr(kPrefix.size()));
  if (!bytes) return "";
  {
    // The inner scope closes the stream, which flushes the file before zbarimg opens it by name.
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    out << *bytes;
  }
  return ShellOutput("zbarimg --quiet --raw " + ShellQuote(png.string()) + " 2>/dev/null");
}

}  // namespace velmar::testsupport
