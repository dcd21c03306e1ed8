/*
 * Keeps the mark as a file whose presence alone counts; both functions build its path through
 * markPath, so they agree on the place.
 */
#include "cmd/velmar/clean_shutdown_mark.h"

#include <filesystem>
#include <system_error>

#include "internal/platform/atomic_file.h"

namespace velmar::app {
namespace {

std::string markPath(const std::string& state_dir) {
  return (std::filesystem::path(state_dir) / "clean-shutdown").string();
}

}  // namespace

bool TakeCleanShutdownMark(const std::string& state_dir) {
  std::error_code ec;
  // A missing file gives false without an error.
  return std::filesystem::remove(markPath(state_dir), ec) && !ec;
}

void LeaveCleanShutdownMark(const std::string& state_dir) {
  (void)platform::WriteFileAtomic(markPath(state_dir), "");
}

}  // namespace velmar::app
