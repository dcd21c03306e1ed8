// The same-machine and cross-origin rules of the local API, as pure functions.
#include <gtest/gtest.h>

#include "internal/api/cross_origin.h"
#include "internal/api/host_check.h"
#include "internal/api/loopback_host.h"

namespace velmar::api {
namespace {

// loopbackHost takes a bare host, not an authority, so "[::1]" and "localhost:8765" are refused
// here although hostName would reduce both to loopback names. "localhost." fails too, because the
// name must match whole.
TEST(LoopbackHostTest, NamesThisMachineByTextAlone) {
  struct Case {
    std::string_view host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},        {"LocalHost", true},         {"127.0.0.1", true},
      {"127.255.3.4", true},      {"::1", true},               {"::ffff:127.0.0.1", true},
      {"0:0:0:0:0:0:0:1", true},  {"", false},                 {"localhost.", false},
      {"127.0.0.1.evil.test", false}, {"evil.test", false},    {"128.0.0.1", false},
      {"0.0.0.0", false},         {"::", false},               {"127.000.0.1", false},
      {"[::1]", false},           {"::1%lo", false},           {"192.0.2.10", false},
      {"::ffff:10.0.0.1", false}, {"localhost:8765", false},
  };
  for (const Case& c : cases) EXPECT_EQ(loopbackHost(c.host), c.loopback) << c.host;
}

// Only well-formed authorities are cut. "::1" has several colons and no brackets, so none of them
// can be taken for a port separator, and "[::1" and "[::1]x" keep their brackets, which makes
// loopbackHost refuse them afterwards.
TEST(LoopbackHostTest, HostNameTakesPortAndBracketsOff) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"127.0.0.1:8765", "127.0.0.1"}, {"localhost", "localhost"}, {"[::1]:8765", "::1"},
      {"[::1]", "::1"},                {"::1", "::1"},             {"[::1", "[::1"},
      {"[::1]x", "[::1]x"},            {"evil.test:1", "evil.test"}, {"", ""},
  };
  for (const auto& [authority, name] : cases) EXPECT_EQ(hostName(authority), name) << authority;
}

TEST(HostCheckTest, LoopbackNamesOrTheConfiguredAddressOnly) {
  struct Case {
    std::string_view host;
    std::string_view configured;
    bool allowed;
  };
  // The non-ASCII row is refused although both sides are equal byte for byte. Its literals are
  // split after \xBC because a hex escape runs on through every following hex digit and would
  // swallow the "c" of "cher".
  const Case cases[] = {
      {"127.0.0.1:4000", "127.0.0.1:8765", true},
      {"localhost:4000", "127.0.0.1:8765", true},
      {"[::1]:4000", "127.0.0.1:8765", true},
      {"localhost", "127.0.0.1:8765", true},
      {"evil.test:4000", "127.0.0.1:8765", false},
      {"127.0.0.1.evil.test:4000", "127.0.0.1:8765", false},
      {"", "127.0.0.1:8765", false},
      {"", "", false},
      {"192.0.2.10:8765", "192.0.2.10:8765", true},
      {"My-Box.Example:8765", "my-box.example:8765", true},
      {"192.0.2.10:8766", "192.0.2.10:8765", false},
      {"192.0.2.10", "192.0.2.10:8765", false},
      // One authority only: no list, blanks, userinfo or stray characters, whatever the names.
      {"127.0.0.1:4000, evil.example", "127.0.0.1:8765", false},
      {"127.0.0.1:4000,evil.example", "127.0.0.1:8765", false},
      {"127.0.0.1 evil.example", "127.0.0.1:8765", false},
      {" 127.0.0.1:4000", "127.0.0.1:8765", false},
      {"evil.example@127.0.0.1:4000", "127.0.0.1:8765", false},
      {"127.0.0.1:4000@evil.example", "127.0.0.1:8765", false},
      {"127.0.0.1:", "127.0.0.1:8765", false},
      {"127.0.0.1:40a0", "127.0.0.1:8765", false},
      {"127.0.0.1:123456", "127.0.0.1:8765", false},
      {"127.0.0.1:4000:5000", "127.0.0.1:8765", false},
      {"::1", "127.0.0.1:8765", false},
      {"[::1]x", "127.0.0.1:8765", false},
      {"[::1]:", "127.0.0.1:8765", false},
      {"[]:4000", "127.0.0.1:8765", false},
      {"[::1,evil]:4000", "127.0.0.1:8765", false},
      {"my_box-1.local:8765", "my_box-1.local:8765", true},
      // Names are ASCII; addresses in brackets take hex digits in either case.
      {"b\xC3\xBC" "cher.example:8765", "b\xC3\xBC" "cher.example:8765", false},
      {"[::FFFF:127.0.0.1]:4000", "127.0.0.1:8765", true},
      {"[::1g]:4000", "127.0.0.1:8765", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostAllowed(c.host, c.configured), c.allowed) << c.host << " / " << c.configured;
}

// A blank origin passes, and so do the velmar origins, whatever the host. Other origins must name
// the request's own host and port over plain http.
TEST(CrossOriginTest, StateChangingOriginsAllowed) {
  struct Case {
    std::string_view origin;
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {"", "127.0.0.1:4000", true},
      {"   ", "127.0.0.1:4000", true},
      {"http://127.0.0.1:4000", "127.0.0.1:4000", true},
      {" HTTP://LOCALHOST:4000 ", "localhost:4000", true},
      {"http://localhost:4000", "LOCALHOST:4000", true},
      {"velmar://localhost", "127.0.0.1:4000", true},
      {"HTTPS://velmar.localhost", "127.0.0.1:4000", true},
      {"http://velmar.localhost", "127.0.0.1:4000", true},
      {"http://localhost:4000", "127.0.0.1:4000", false},
      {"https://127.0.0.1:4000", "127.0.0.1:4000", false},
      {"http://127.0.0.1:4000/", "127.0.0.1:4000", false},
      {"http://evil.test", "127.0.0.1:4000", false},
      {"null", "127.0.0.1:4000", false},
      {"velmar://localhost.evil.test", "127.0.0.1:4000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(originAllowed(c.origin, c.host), c.allowed) << c.origin << " / " << c.host;
}

}  // namespace
}  // namespace velmar::api
