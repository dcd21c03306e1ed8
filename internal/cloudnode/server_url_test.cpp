/*
 * Runs normalizeServerURL over one table of addresses it must accept, with the exact text expected
 * back, and one list it must refuse with ErrInvalidServerURL. No network is involved.
 */
#include "internal/cloudnode/server_url.h"

#include <gtest/gtest.h>

#include "internal/cloudnode/errors.h"

namespace velmar::cloudnode {
namespace {

TEST(NormalizeServerURL, KeepsSchemeAndHostOfAcceptedAddresses) {
  const struct {
    std::string_view input;
    std::string_view want;
  } kCases[] = {
      {" https://a.example:8443/// ", "https://a.example:8443"},
      {"https://cloud.example", "https://cloud.example"},
      {"HTTPS://Cloud.Example/", "https://Cloud.Example"},
      {"http://LOCALHOST:9", "http://LOCALHOST:9"},
      {"http://localhost", "http://localhost"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.3.4.5", "http://127.3.4.5"},
      {"http://[::1]:2", "http://[::1]:2"},
      {"http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1]"},
  };
  for (const auto& c : kCases) {
    auto got = normalizeServerURL(c.input);
    // The streamed error is evaluated only when the assertion fails, so it is not read from a
    // successful result.
    ASSERT_TRUE(got) << c.input << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

// Private network addresses are refused over plain http just like public names, and "[::2]" shows
// that being close to the IPv6 loopback is not enough.
TEST(NormalizeServerURL, RefusesOtherAddresses) {
  for (std::string_view input : {"", "   ", "http://10.0.0.5", "http://192.168.1.2:80", "http://cloud.example",
                                 "https://a.example/x", "https://user@a.example", "https://u:p@a.example",
                                 "https://a.example?x=1", "https://a.example?", "https://a.example#top",
                                 "ftp://a", "a.example", "https://", "mailto:a@example.com", "http://[::2]"}) {
    auto got = normalizeServerURL(input);
    ASSERT_FALSE(got) << input << " gave " << *got;
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidServerURL)) << input;
  }
}

}  // namespace
}  // namespace velmar::cloudnode
