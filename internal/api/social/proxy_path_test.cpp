/*
 * Pins down the path mapping from both sides: which method and path pairs are forwarded and to
 * what address, and which must yield nothing. One test runs a table of requests through
 * socialProxyPath; the other calls splitSocialPath directly, so that a fault in the splitting
 * shows up apart from the mapping.
 */
#include "internal/api/social/proxy_path.h"

#include <gtest/gtest.h>

namespace velmar::social {
namespace {

// One request and its expected result; a cloud_path of nullopt means that the request must not be
// forwarded.
struct ProxyCase {
  std::string_view method;
  std::string_view local_path;
  std::optional<std::string> cloud_path;
};

// Checks each entry of the exact table and each segment form at least once, followed by near
// misses. The misses differ from an accepted request in a single respect where possible, such as
// PUT in place of PATCH on "/profile", or "ignore" in place of "accept". A form added to the
// mapping needs a row here, and its neighbours that stay refused deserve one as well.
TEST(SocialProxyPathTest, ForwardsOnlyTheTablesForms) {
  // Extra slashes at the ends are tolerated for segment forms: "//friends/abc//" is stripped to
  // "friends/abc" and forwarded. A doubled slash in the middle, as in "/friends/a//b", leaves an
  // empty segment and is refused. GET "/friends/abc/messages" is refused because no form has three
  // segments under "friends".
  const ProxyCase cases[] = {
      {"GET", "/companies", "/v1/companies"},
      {"GET", "/profile", "/v1/me/profile"},
      {"PATCH", "/profile", "/v1/me/profile"},
      {"GET", "/secretary-presence", "/v1/me/secretary-presence"},
      {"PUT", "/secretary-presence", "/v1/me/secretary-presence"},
      {"GET", "/friend-candidates", "/v1/friend-candidates"},
      {"GET", "/friend-requests", "/v1/friend-requests"},
      {"POST", "/friend-requests", "/v1/friend-requests"},
      {"GET", "/friends", "/v1/friends"},
      {"GET", "/groups", "/v1/social-groups"},
      {"POST", "/groups", "/v1/social-groups"},
      {"GET", "/group-invitations", "/v1/social-group-invitations"},
      {"POST", "/friend-requests/abc/accept", "/v1/friend-requests/abc/accept"},
      {"POST", "/friend-requests/abc/reject", "/v1/friend-requests/abc/reject"},
      {"DELETE", "/friends/abc", "/v1/friends/abc"},
      {"DELETE", "/friends/abc/", "/v1/friends/abc"},
      {"DELETE", "//friends/abc//", "/v1/friends/abc"},
      {"GET", "/groups/g1", "/v1/social-groups/g1"},
      {"PATCH", "/groups/g1", "/v1/social-groups/g1"},
      {"POST", "/groups/g1/invitations", "/v1/social-groups/g1/invitations"},
      {"DELETE", "/groups/g1/secretary", "/v1/social-groups/g1/secretary"},
      {"POST", "/group-invitations/i1/accept", "/v1/social-group-invitations/i1/accept"},
      {"POST", "/group-invitations/i1/reject", "/v1/social-group-invitations/i1/reject"},
      {"GET", "/business-circle/posts", "/v1/business-circle/posts"},
      {"POST", "/business-circle/posts", "/v1/business-circle/posts"},
      {"GET", "/business-circle/posts/p1", "/v1/business-circle/posts/p1"},
      {"DELETE", "/business-circle/posts/p1", "/v1/business-circle/posts/p1"},
      {"POST", "/business-circle/posts/p1/comments", "/v1/business-circle/posts/p1/comments"},
      {"DELETE", "/business-circle/comments/c1", "/v1/business-circle/comments/c1"},
      {"PUT", "/business-circle/reactions/post/p1", "/v1/business-circle/reactions/post/p1"},
      {"DELETE", "/business-circle/reactions/comment/c1", "/v1/business-circle/reactions/comment/c1"},
      {"GET", "/business-circle/images/m1/content", "/v1/business-circle/images/m1/content"},
      // Refused: no such method, trailing "/" on an exact pair, wrong counts, refused segments.
      {"GET", "/friends/", std::nullopt},
      {"POST", "/friends", std::nullopt},
      {"PUT", "/profile", std::nullopt},
      {"GET", "/", std::nullopt},
      {"GET", "", std::nullopt},
      {"DELETE", "/friends/a/b", std::nullopt},
      {"DELETE", "/friends/..", std::nullopt},
      {"DELETE", "/friends/.", std::nullopt},
      {"DELETE", "/friends/a%b", std::nullopt},
      {"DELETE", "/friends/a?b", std::nullopt},
      {"DELETE", "/friends/a#b", std::nullopt},
      {"DELETE", "/friends/a//b", std::nullopt},
      {"POST", "/friend-requests/abc/ignore", std::nullopt},
      {"GET", "/friends/abc/messages", std::nullopt},
      {"POST", "/business-circle/images", std::nullopt},
      {"POST", "/business-circle/images/m1/content", std::nullopt},
      {"GET", "/business-circle", std::nullopt},
      {"PATCH", "/business-circle/posts", std::nullopt},
      {"PUT", "/business-circle/reactions/user/u1", std::nullopt},
      {"GET", "/business-circle/../posts", std::nullopt},
      {"GET", "/events", std::nullopt},
      {"GET", "/session", std::nullopt},
  };
  // The expectation does not stop the loop, so one run reports every row that fails, each with its
  // method and path.
  for (const ProxyCase& c : cases) {
    EXPECT_EQ(socialProxyPath(c.method, c.local_path), c.cloud_path) << c.method << " " << c.local_path;
  }
}

// Covers the splitting by itself, where a refusal cannot be confused with a path that merely has
// no matching form.
TEST(SocialProxyPathTest, SplitsSegmentsAndRefusesUnsafeOnes) {
  // The slashes at both ends vanish without leaving empty segments.
  EXPECT_EQ(splitSocialPath("/friends/abc/"), (std::vector<std::string>{"friends", "abc"}));
  // A leading slash is not required, and a single segment is a valid result.
  EXPECT_EQ(splitSocialPath("friends"), (std::vector<std::string>{"friends"}));
  // Both "" and "/" come down to an empty path and are refused, not returned as an empty list. The
  // others each hold one refused thing: an empty segment, "..", ".", "%", "?" or "#".
  for (std::string_view refused : {"", "/", "/a//b", "/a/../b", "/./a", "/a%2Fb", "/a/b?c", "/a/#"}) {
    EXPECT_EQ(splitSocialPath(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace velmar::social
