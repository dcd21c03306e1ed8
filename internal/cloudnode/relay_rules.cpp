/*
 * Judges a relayed request from its frame fields, method, path and body alone and keeps nothing
 * between calls. validateRelayEnvelope checks the frame and the body's size, while
 * allowedRelayCapability checks method and path and asks of the body only whether it is empty, so
 * neither answer replaces the other. A path is tried first against whole fixed rows, then against
 * two prefixes whose remainder is matched segment by segment. Whatever matches nothing is refused.
 */
#include "internal/cloudnode/relay_rules.h"

#include <vector>

#include "internal/base/text.h"
#include "internal/cloudnode/tokens.h"

namespace velmar::cloudnode {
namespace {

enum class BodyRule { kEmpty, kAny, kNotEmpty };

bool bodyFits(const RelayRequest& request, BodyRule rule) {
  switch (rule) {
    case BodyRule::kEmpty:
      return request.Body.empty();
    case BodyRule::kNotEmpty:
      return !request.Body.empty();
    case BodyRule::kAny:
      return true;
  }
  // Reached only by a value outside the three enumerators, which refuses the body.
  return false;
}

// A path under a prefix: the rest split at "/" gives exactly the segments of shape, where "" marks
// an identifier and any other entry the fixed word.
bool matchesSegments(std::string_view rest, std::initializer_list<std::string_view> shape) {
  // Empty pieces are kept: "n1/targets/t2" gives three segments, while "n1/avatar/" gives "n1",
  // "avatar" and "", one too many for {"", "avatar"}. A doubled or trailing slash therefore never
  // passes as the plain path.
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    size_t slash = rest.find('/', start);
    segments.push_back(
        rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() != shape.size()) return false;
  size_t i = 0;
  for (std::string_view wanted : shape) {
    const std::string_view segment = segments[i++];
    if (wanted.empty() ? !validRelayPathID(segment) : segment != wanted) return false;
  }
  return true;
}

struct FixedRow {
  std::string_view Method;
  std::string_view Path;
  BodyRule Body;
};

constexpr FixedRow kFixedRows[] = {
    {"GET", "/api/mobile/directory", BodyRule::kEmpty},
    {"GET", "/api/mobile/secretary", BodyRule::kEmpty},
    {"POST", "/api/mobile/secretary/messages", BodyRule::kAny},
    {"POST", kRelayTranscriptionPath, BodyRule::kNotEmpty},
    {"GET", "/api/mobile/secretary/avatar", BodyRule::kEmpty},
};

// The closing "/" is part of each prefix, so a longer word that merely begins the same does not
// match, and the remainder starts directly with the identifier.
constexpr std::string_view kConversationsPrefix = "/api/mobile/conversations/";
constexpr std::string_view kEmployeesPrefix = "/api/mobile/employees/";

// A GET must come without a body; a POST may have one or not, since emptiness is not checked for
// it here.
bool allowedMobileConversationRelay(const RelayRequest& request, std::string_view rest) {
  if (request.Method == "GET") return request.Body.empty() && matchesSegments(rest, {"", "targets", ""});
  if (request.Method == "POST") return matchesSegments(rest, {"", "targets", "", "messages"});
  return false;
}

bool allowedMobileEmployeeRelay(const RelayRequest& request, std::string_view rest) {
  if (request.Method == "GET") {
    return request.Body.empty() &&
           (matchesSegments(rest, {"", "avatar"}) || matchesSegments(rest, {"", "configuration"}));
  }
  if (request.Method == "PATCH") return matchesSegments(rest, {"", "configuration"});
  return false;
}

bool isTranscription(const RelayRequest& request) {
  return request.Method == "POST" && request.Path == kRelayTranscriptionPath;
}

}  // namespace

bool validateRelayEnvelope(const RelayRequest& request) {
  if (request.Version != kRelayFrameVersion || request.Type != kRelayRequestType) return false;
  if (!IsUUID(request.RequestID)) return false;
  // The larger limit needs both the method and the path, so a GET of the transcription path is
  // held to the smaller one. A body of exactly the limit passes.
  const size_t limit = isTranscription(request) ? kRelayTranscriptionBodyLimit : kRelayRequestBodyLimit;
  return request.Body.size() <= limit;
}

bool allowedRelayCapability(const RelayRequest& request) {
  for (const FixedRow& row : kFixedRows) {
    // A matching row settles the answer: with the wrong body the request is refused at once and
    // the prefixes are not tried.
    if (request.Method == row.Method && request.Path == row.Path) return bodyFits(request, row.Body);
  }
  const std::string_view path = request.Path;
  if (path.starts_with(kConversationsPrefix)) {
    return allowedMobileConversationRelay(request, path.substr(kConversationsPrefix.size()));
  }
  if (path.starts_with(kEmployeesPrefix))
    return allowedMobileEmployeeRelay(request, path.substr(kEmployeesPrefix.size()));
  return false;
}

bool validRelayPathID(std::string_view id) {
  const std::string_view trimmed = base::TrimSpace(id);
  // The dot names are compared after trimming, so " .. " is refused like "..".
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return false;
  return id.find_first_of("%/?#") == std::string_view::npos;
}

base::Duration relayRequestTimeLimit(const RelayRequest& request) {
  return isTranscription(request) ? std::chrono::seconds(70) : std::chrono::seconds(30);
}

}  // namespace velmar::cloudnode
