/*
 * Looks up the rg binary once per process, taking one on PATH first; the embedded fallback here
 * only reports a failure that names the architecture.
 */
#include "internal/tools/ripgrep_program.h"

#include <string_view>

#include "internal/platform/process.h"

namespace velmar::tools {
namespace {

#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "arm64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif

std::optional<std::string> FindRipgrep() {
  if (auto on_path = platform::LookPath("rg")) return *on_path;
  if (auto extracted = extractEmbeddedRipgrep(); extracted && !extracted->empty()) return *extracted;
  return std::nullopt;
}

}  // namespace

const std::optional<std::string>& ripgrepPath() {
  // Initialised on the first call, and a miss is kept too: rg installed later goes unseen until
  // the process restarts.
  static const std::optional<std::string> path = FindRipgrep();
  return path;
}

base::Result<std::string> extractEmbeddedRipgrep() {
  return base::Fail("embedded ripgrep is not available for linux/" + std::string(kArchitecture));
}

}  // namespace velmar::tools
