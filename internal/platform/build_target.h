// The operating system and processor this program was built for, in the words release folders and
// the agents' environment line use ("linux", "amd64"). Constants only; no library needed.
#pragma once

#include <string_view>

namespace velmar::platform {

#if defined(_WIN32)
inline constexpr std::string_view kBuildSystem = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view kBuildSystem = "darwin";
#else
inline constexpr std::string_view kBuildSystem = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kBuildArchitecture = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArchitecture = "arm64";
#else
inline constexpr std::string_view kBuildArchitecture = "unknown";
#endif

}  // namespace velmar::platform
