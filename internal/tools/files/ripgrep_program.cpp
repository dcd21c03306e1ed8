/*
 * Tries the search path before the carried copy and keeps the first answer for the life of the
 * process, so an rg installed later goes unnoticed until a restart.
 */
#include "internal/tools/files/ripgrep_program.h"

#include <string_view>

#include "internal/platform/build_target.h"
#include "internal/platform/process.h"

namespace velmar::tools::files {
namespace {

std::optional<std::string> FindRipgrep() {
  if (auto on_path = platform::LookPath("rg")) return *on_path;
  // The extraction's error text is dropped here; callers see only nullopt.
  if (auto extracted = extractEmbeddedRipgrep(); extracted && !extracted->empty()) return *extracted;
  return std::nullopt;
}

}  // namespace

const std::optional<std::string>& ripgrepPath() {
  static const std::optional<std::string> path = FindRipgrep();
  return path;
}

base::Result<std::string> extractEmbeddedRipgrep() {
  return base::Fail("embedded ripgrep is not available for " + std::string(platform::kBuildSystem) + "/" +
                    std::string(platform::kBuildArchitecture));
}

}  // namespace velmar::tools::files
