#include "internal/api/mobile/mobile_paths.h"

#include <vector>

#include "internal/base/text.h"
#include "internal/httpserver/url.h"

namespace velmar::api::mobile {
namespace {

constexpr std::string_view kEmployeesPrefix = "/api/mobile/employees/";
constexpr std::string_view kConversationsPrefix = "/api/mobile/conversations/";

// The segments after the prefix; nothing when the path lacks it or nothing follows.
std::optional<std::vector<std::string_view>> segmentsAfter(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
  return base::Split(path.substr(prefix.size()), '/');
}

// The segment unescaped, when that works and leaves something besides white space.
std::optional<std::string> pathID(std::string_view segment) {
  auto id = httpserver::PathUnescape(segment);
  if (!id || base::TrimSpace(*id).empty()) return std::nullopt;
  return std::move(*id);
}

std::optional<std::string> employeeRoute(std::string_view path, std::string_view action) {
  auto segments = segmentsAfter(path, kEmployeesPrefix);
  if (!segments || segments->size() != 2 || (*segments)[1] != action) return std::nullopt;
  return pathID((*segments)[0]);
}

}  // namespace

std::optional<std::string> mobileEmployeeAvatarRoute(std::string_view escaped_path) {
  return employeeRoute(escaped_path, "avatar");
}

std::optional<std::string> mobileEmployeeConfigurationRoute(std::string_view escaped_path) {
  return employeeRoute(escaped_path, "configuration");
}

std::optional<MobileCompanyConversationPath> mobileCompanyConversationRoute(std::string_view escaped_path) {
  auto segments = segmentsAfter(escaped_path, kConversationsPrefix);
  if (!segments || segments->size() < 3 || segments->size() > 4) return std::nullopt;
  if ((*segments)[1] != "targets") return std::nullopt;
  const bool messages = segments->size() == 4;
  if (messages && (*segments)[3] != "messages") return std::nullopt;
  auto conversation = pathID((*segments)[0]);
  auto target = pathID((*segments)[2]);
  if (!conversation || !target) return std::nullopt;
  return MobileCompanyConversationPath{
      .ConversationID = std::move(*conversation), .Target = std::move(*target), .Messages = messages};
}

}  // namespace velmar::api::mobile
