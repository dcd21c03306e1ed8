// The path forms of the mobile companion's requests, which the cloud relay reads to choose a
// handler of MobileCompanion and to hand it the IDs the path names. Each parser takes the path as
// it arrived, still escaped: an ID is unescaped as one path segment, so that an ID holding "/"
// reaches the handler whole.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::api::mobile {

// "/api/mobile/employees/{ID}/avatar": the unescaped ID (untrimmed, but not blank once trimmed).
std::optional<std::string> mobileEmployeeAvatarRoute(std::string_view escaped_path);
// "/api/mobile/employees/{ID}/configuration", as above.
std::optional<std::string> mobileEmployeeConfigurationRoute(std::string_view escaped_path);

struct MobileCompanyConversationPath {
  std::string ConversationID;  // unescaped, untrimmed
  std::string Target;          // unescaped, untrimmed: "group" or a participant ID
  bool Messages = false;       // the path ends in "/messages"
};

// "/api/mobile/conversations/{conversation ID}/targets/{target}" with an optional "/messages";
// both IDs unescaped and not blank once trimmed.
std::optional<MobileCompanyConversationPath> mobileCompanyConversationRoute(std::string_view escaped_path);

}  // namespace velmar::api::mobile
