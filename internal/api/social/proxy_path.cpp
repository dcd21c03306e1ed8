/*
 * Maps a method and a local path to a cloud path, or to nothing, from lists written out in the
 * code. The whole path is first looked up among the exact pairs; failing that, it is split into
 * checked segments and matched against the business circle's forms or the remaining ones.
 * Client-chosen segments are escaped before they are joined into the result, so a match cannot
 * turn into a different cloud path.
 */
#include "internal/api/social/proxy_path.h"

#include <array>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"

namespace velmar::social {

namespace {

struct ExactPair {
  std::string_view Method;
  std::string_view LocalPath;
  std::string_view CloudPath;
};

// Each pair of method and local path occurs once, so the order of the entries does not affect the
// result. A new method on a listed path needs an entry of its own.
constexpr std::array kExactPairs = {
    ExactPair{"GET", "/companies", "/v1/companies"},
    ExactPair{"GET", "/profile", "/v1/me/profile"},
    ExactPair{"GET", "/secretary-presence", "/v1/me/secretary-presence"},
    ExactPair{"GET", "/friend-candidates", "/v1/friend-candidates"},
    ExactPair{"GET", "/friend-requests", "/v1/friend-requests"},
    ExactPair{"GET", "/friends", "/v1/friends"},
    ExactPair{"GET", "/groups", "/v1/social-groups"},
    ExactPair{"GET", "/group-invitations", "/v1/social-group-invitations"},
    ExactPair{"PATCH", "/profile", "/v1/me/profile"},
    ExactPair{"PUT", "/secretary-presence", "/v1/me/secretary-presence"},
    ExactPair{"POST", "/friend-requests", "/v1/friend-requests"},
    ExactPair{"POST", "/groups", "/v1/social-groups"},
};

bool isDecision(std::string_view segment) { return segment == "accept" || segment == "reject"; }

// The segment forms other than the business circle's. The ID segment goes into the cloud path
// escaped whole, so that whatever it holds (a NUL, a space, a non-ASCII byte) stays inside that one
// segment of a well-formed address.
std::optional<std::string> segmentPath(std::string_view method, const std::vector<std::string>& s) {
  // The size is compared before s[0] is read, and a caller that passes n as 3 may then read s[2]
  // behind the same &&.
  const auto is = [&](std::string_view m, size_t n, std::string_view first) {
    return method == m && s.size() == n && s[0] == first;
  };
  // Must precede the escaping below, which reads s[1].
  if (s.size() < 2) return std::nullopt;
  const std::string id = httpclient::PathSegmentEscape(s[1]);
  // The last segment can go in unescaped because isDecision has limited it to two plain words.
  if (is("POST", 3, "friend-requests") && isDecision(s[2])) return "/v1/friend-requests/" + id + "/" + s[2];
  if (is("DELETE", 2, "friends")) return "/v1/friends/" + id;
  if (is("GET", 2, "groups") || is("PATCH", 2, "groups")) return "/v1/social-groups/" + id;
  if (is("POST", 3, "groups") && s[2] == "invitations") return "/v1/social-groups/" + id + "/invitations";
  if (is("DELETE", 3, "groups") && s[2] == "secretary") return "/v1/social-groups/" + id + "/secretary";
  if (is("POST", 3, "group-invitations") && isDecision(s[2])) {
    return "/v1/social-group-invitations/" + id + "/" + s[2];
  }
  return std::nullopt;
}

// The business circle's forms, given the segments after "business-circle".
bool businessCircleForm(std::string_view method, const std::vector<std::string>& s) {
  const bool get = method == "GET", post = method == "POST", put = method == "PUT", del = method == "DELETE";
  if (s.size() == 1 && s[0] == "posts") return get || post;
  if (s.size() == 2 && s[0] == "posts") return get || del;
  if (s.size() == 3 && s[0] == "posts" && s[2] == "comments") return post;
  if (s.size() == 2 && s[0] == "comments") return del;
  // Here the ID is the last segment and the middle one is a fixed word, unlike posts and images,
  // where the ID comes second.
  if (s.size() == 3 && s[0] == "reactions" && (s[1] == "post" || s[1] == "comment")) return put || del;
  if (s.size() == 3 && s[0] == "images" && s[2] == "content") return get;
  return false;
}

}  // namespace

std::optional<std::vector<std::string>> splitSocialPath(std::string_view local_path) {
  while (!local_path.empty() && local_path.front() == '/') local_path.remove_prefix(1);
  while (!local_path.empty() && local_path.back() == '/') local_path.remove_suffix(1);
  std::vector<std::string> segments;
  for (std::string_view segment : base::Split(local_path, '/')) {
    // An empty path is refused here too: splitting it gives one empty segment.
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of("%?#") != std::string_view::npos) {
      return std::nullopt;
    }
    segments.emplace_back(segment);
  }
  return segments;
}

std::optional<std::string> socialProxyPath(std::string_view method, std::string_view local_path) {
  // Compared before any slash is removed. GET "/friends/" therefore misses the table, splits into
  // the single segment "friends" and is refused by segmentPath for having fewer than two.
  for (const ExactPair& pair : kExactPairs) {
    if (pair.Method == method && pair.LocalPath == local_path) return std::string(pair.CloudPath);
  }
  const auto segments = splitSocialPath(local_path);
  if (!segments) return std::nullopt;
  // A bare "/business-circle" does not enter this branch; segmentPath then refuses it.
  if (segments->size() >= 2 && (*segments)[0] == "business-circle") {
    const std::vector<std::string> rest(segments->begin() + 1, segments->end());
    if (!businessCircleForm(method, rest)) return std::nullopt;
    std::string path = "/v1/business-circle";
    // The fixed words pass through the escaping unchanged, so only the ID segments can come out
    // different.
    for (const std::string& segment : rest) path += "/" + httpclient::PathSegmentEscape(segment);
    return path;
  }
  return segmentPath(method, *segments);
}

}  // namespace velmar::social
