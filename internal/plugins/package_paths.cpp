/*
 * Trims its input, then returns either a normalised string or a packageError. The two path rules
 * share withoutDotSlash and cleanSlashPath but differ on dot parts: the archive rule refuses them
 * before cleaning, while the package rule folds them and judges the result. The ID rule stands
 * apart and changes nothing but the outer spaces.
 */
#include "internal/plugins/package_paths.h"

#include <vector>

#include "internal/base/text.h"
#include "internal/plugins/plugin_error.h"

namespace velmar::plugins {
namespace {

constexpr std::string_view kOutOfBounds = "插件包包含越界路径";

std::string_view withoutDotSlash(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  return path;
}

// Slash-rule cleaning: empty and "." parts dropped, a part followed by ".." folded away; ".." parts
// that climb above the start are kept in front. An empty result is ".".
std::string cleanSlashPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  for (std::string_view part : base::Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    // Only a real name can be folded. With "a/../../b" the first ".." removes "a"; the second
    // finds nothing to remove and is kept, giving "../b", which cleanPackagePath refuses.
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (part == ".." && rooted) continue;
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

}  // namespace

base::Result<std::string> safeZipEntryPath(std::string_view name) {
  // Stripping comes before the absolute check, so ".//x" becomes "/x" and is refused.
  name = withoutDotSlash(base::TrimSpace(name));
  if (name.empty() || name.starts_with('/') || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return base::Fail(packageError(kOutOfBounds));
  }
  for (std::string_view part : base::Split(name, '/')) {
    if (part == "." || part == "..") return base::Fail(packageError(kOutOfBounds));
  }
  return cleanSlashPath(name);
}

base::Result<std::string> cleanPackagePath(std::string_view path) {
  path = withoutDotSlash(base::TrimSpace(path));
  if (path.find('\\') != std::string_view::npos) return base::Fail(packageError(kOutOfBounds));
  std::string cleaned = cleanSlashPath(path);
  if (path.empty() || cleaned == "." || cleaned == ".." || cleaned.starts_with("../") ||
      cleaned.starts_with('/')) {
    return base::Fail(packageError(kOutOfBounds));
  }
  return cleaned;
}

base::Result<std::string> validPluginID(std::string_view id) {
  const std::string_view trimmed = base::TrimSpace(id);
  if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
      trimmed.find_first_of("/\\") != std::string_view::npos) {
    return base::Fail(packageError("插件 ID 无效"));
  }
  // The check above mostly selects the message, as this loop would refuse dots and slashes too;
  // only an empty ID would pass it.
  for (char c : trimmed) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return base::Fail(packageError("插件 ID 只能包含小写字母、数字、横线和下划线"));
  }
  return std::string(trimmed);
}

}  // namespace velmar::plugins
