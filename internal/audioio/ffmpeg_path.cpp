#include "internal/audioio/ffmpeg_path.h"

#include <sys/stat.h>

#include <filesystem>

#include "internal/base/text.h"

namespace velmar::audioio {

const base::Error kErrFFmpegNotFound = base::Error::Sentinel("ffmpeg not found", base::ErrorKind::kUnavailable);

namespace {

base::Result<std::string> UsableOrNotFound(const std::string& path) {
  if (executableFile(path)) return path;
  return base::Fail(kErrFFmpegNotFound);
}

std::optional<std::string> OnSearchPath(const config::Env& env) {
  std::optional<std::string> search = env.LookupEnv ? env.LookupEnv("PATH") : std::nullopt;
  if (!search) return std::nullopt;
  for (std::string_view dir : base::Split(*search, ':')) {
    const std::string candidate =
        (dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir)) / kBundledFFmpegName;
    if (executableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool executableFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

FFmpegLocations ProcessFFmpegLocations() {
  FFmpegLocations locations{.Env = config::OsEnv()};
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) locations.ExecutablePath = self.string();
  return locations;
}

base::Result<std::string> ResolveFFmpegPath(std::string_view configured, const FFmpegLocations& locations) {
  const std::string explicit_path(base::TrimSpace(configured));
  if (!explicit_path.empty()) return UsableOrNotFound(explicit_path);

  if (locations.ExecutablePath) {
    const std::string beside =
        (std::filesystem::path(*locations.ExecutablePath).parent_path() / kBundledFFmpegName).string();
    if (executableFile(beside)) return beside;
  }
  if (locations.Env.LookupEnv) {
    if (std::optional<std::string> named = locations.Env.LookupEnv("VELMAR_FFMPEG_PATH")) {
      const std::string trimmed(base::TrimSpace(*named));
      if (!trimmed.empty()) return UsableOrNotFound(trimmed);
    }
  }
  if (std::optional<std::string> found = OnSearchPath(locations.Env)) return *found;
  return base::Fail(kErrFFmpegNotFound);
}

}  // namespace velmar::audioio
