#include "internal/desktoppet/candidates.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace velmar::desktoppet {

const base::Error kErrExecutableNotFound = base::Error::Sentinel(
    "没有找到 velmar-pet 可执行文件，请先构建桌宠程序", base::ErrorKind::kFailedPrecondition);

std::string ExecutableName(std::string_view os) { return os == "windows" ? "velmar-pet.exe" : "velmar-pet"; }

std::vector<std::string> CandidateExecutablePaths(std::string_view own_executable, std::string_view working_folder,
                                                  std::string_view os, std::string_view arch) {
  namespace fs = std::filesystem;
  const std::string name = ExecutableName(os);
  std::vector<std::string> found;
  if (!own_executable.empty()) found.push_back((fs::path(own_executable).parent_path() / name).string());
  if (!working_folder.empty()) {
    const fs::path folder(working_folder);
    found.push_back((folder / "dist" / (std::string(os) + "-" + std::string(arch)) / name).string());
    found.push_back((folder / name).string());
  }
  std::vector<std::string> candidates;
  for (std::string& path : found) {
    if (path.empty() || std::find(candidates.begin(), candidates.end(), path) != candidates.end()) continue;
    candidates.push_back(std::move(path));
  }
  return candidates;
}

base::Result<std::string> findExecutable(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(candidate, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return candidate;
  }
  return base::Fail(kErrExecutableNotFound);
}

}  // namespace velmar::desktoppet
