/*
 * Runs desktopPetServerURL over a table of host and port pairs and compares each whole URL.
 */
#include "cmd/velmar/server_url.h"

#include <gtest/gtest.h>

namespace velmar::app {
namespace {

TEST(DesktopPetServerURL, UnspecifiedHostsBecomeLoopbackAndIPv6HostsAreBracketed) {
  struct Case {
    std::string_view host;
    std::string_view port;
    std::string_view want;
  };
  // The row " [::1] " needs blanks trimmed before brackets: it goes to "[::1]", then "::1", and is
  // bracketed again for the URL.
  const Case cases[] = {
      {"", "8765", "http://127.0.0.1:8765"},
      {"  ", "8765", "http://127.0.0.1:8765"},
      {"0.0.0.0", "8765", "http://127.0.0.1:8765"},
      {"::", "8765", "http://127.0.0.1:8765"},
      {"[::]", "8765", "http://127.0.0.1:8765"},
      {"127.0.0.1", "8765", "http://127.0.0.1:8765"},
      {"::1", "9000", "http://[::1]:9000"},
      {"[::1]", "9000", "http://[::1]:9000"},
      {" [::1] ", "9000", "http://[::1]:9000"},
      {" example.test ", "8765", "http://example.test:8765"},
      {"localhost", " 8765 ", "http://localhost:8765"},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the quotes in the message make
    // blanks in the input visible.
    EXPECT_EQ(desktopPetServerURL(c.host, c.port), c.want) << "host \"" << c.host << "\" port \"" << c.port << "\"";
  }
}

}  // namespace
}  // namespace velmar::app
