// Environment lists as a process launcher hands them to a child ("NAME=value" entries): which
// entries name the same variable, and what Windows needs in every list.
//
// On Windows variable names are compared without regard to case ("Path" and "PATH" are one
// variable); elsewhere exactly. The rules for both are here as pure functions, so the Windows ones
// are tested on any build; kBuildEnvNameCase is the rule of the system this program was built for.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/build_target.h"

namespace velmar::platform {

enum class EnvNameCase { kExact, kIgnoreCase };

inline constexpr EnvNameCase kBuildEnvNameCase =
    kBuildSystem == "windows" ? EnvNameCase::kIgnoreCase : EnvNameCase::kExact;

// The name of an entry: what comes before its first "=", not counting a leading one (Windows keeps
// per-drive folders in variables such as "=C:"). An entry without "=" is all name.
std::string_view EnvEntryName(std::string_view entry);

bool SameEnvName(std::string_view a, std::string_view b, EnvNameCase names);

// The last entry of each name, each in the place of that last entry: a later entry overrides an
// earlier one of the same name.
std::vector<std::string> LastOfEachName(const std::vector<std::string>& entries, EnvNameCase names);

// What the Windows launcher adds to a child's environment: "SYSTEMROOT=" + own_system_root (this
// program's value) when no entry names SYSTEMROOT in any case, since a Windows program without it
// cannot load its system libraries (sockets, cryptography). A list that has it is kept as it is.
std::vector<std::string> WithSystemRoot(std::vector<std::string> env, std::string_view own_system_root);

}  // namespace velmar::platform
