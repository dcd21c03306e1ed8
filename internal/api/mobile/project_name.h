// The project a team works on, as the mobile directory names it: the last element of its
// workspace folder. Folders are the desktop's, so Windows paths are read by Windows rules (both
// separators, a drive or UNC volume); a root or an empty path is the company's own ("公司").
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace velmar::api::mobile {

inline constexpr std::string_view kMobileCompanyProjectName = "公司";

// "D:\work\shop\" gives "shop"; "C:\", "/" and "" give "公司".
std::string mobileProjectName(std::string_view folder);

}  // namespace velmar::api::mobile
