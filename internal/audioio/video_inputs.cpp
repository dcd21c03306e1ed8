#include "internal/audioio/video_inputs.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "internal/audioio/device_id.h"
#include "internal/base/text.h"

namespace velmar::audioio {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, trimmed; empty when it cannot be read.
std::string attribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return std::string(base::TrimSpace(line));
}

}  // namespace

std::vector<VideoInput> ListV4L2Cameras(const std::string& root) {
  const fs::path base = root.empty() ? fs::path("/") : fs::path(root);
  std::vector<std::pair<int64_t, std::string>> nodes;
  // Stepped with an error code: a range-for's increment throws when reading the folder fails.
  std::error_code ec;
  for (fs::directory_iterator it(base / "dev", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("video") || name.size() == 5) continue;
    const std::optional<int64_t> number = base::ParseDigits(std::string_view(name).substr(5));
    if (!number) continue;  // beyond the 64-bit range too: no device
    nodes.emplace_back(*number, name);
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<VideoInput> cameras;
  for (const auto& [number, name] : nodes) {
    const fs::path sysfs = base / "sys" / "class" / "video4linux" / name;
    if (const std::string index = attribute(sysfs / "index"); !index.empty() && index != "0") continue;
    std::string display = attribute(sysfs / "name");
    if (display.empty()) display = name;
    const std::string path = (base / "dev" / name).string();
    cameras.push_back({.ID = DeviceID(kV4L2VideoPrefix, path), .Name = std::move(display), .Path = path});
  }
  return cameras;
}

}  // namespace velmar::audioio
