// A run's tool permission mode, decided here for every package that reads it: "default" runs
// sandboxed and asks the user before a tool that needs a permission; every other value, the empty
// one included, is full access. Callers may hand a mode on as they received it; whoever decides
// on it asks these functions.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace velmar::toolapi {

inline constexpr std::string_view kToolPermissionDefault = "default";
inline constexpr std::string_view kToolPermissionFullAccess = "full_access";

// kToolPermissionDefault when the trimmed mode is exactly "default" (letter case counts);
// kToolPermissionFullAccess for anything else.
std::string_view NormalizeToolPermissionMode(std::string_view mode);

// Whether the mode, normalised, is full access.
bool IsFullAccess(std::string_view mode);

}  // namespace velmar::toolapi
