#include "internal/audioio/video_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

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
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(base / "dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("video") || name.size() == 5) continue;
    const std::string number = name.substr(5);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    nodes.emplace_back(std::stol(number), name);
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
