/*
 * Lists the embedded folder and copies each readable ".zip" file into a map. A folder that cannot
 * be listed gives an empty map and an unreadable file is left out, both without an error.
 */
#include "internal/plugins/official_packages.h"

namespace velmar::plugins {

std::map<std::string, std::string> embeddedOfficialPackages() {
  const resources::EmbeddedFS official(OfficialPackageFiles());
  std::map<std::string, std::string> packages;
  auto entries = official.ReadDir("official");
  if (!entries) return packages;
  for (const resources::DirEntry& entry : *entries) {
    const size_t dot = entry.Name.rfind('.');
    if (entry.IsDir || dot == std::string::npos || entry.Name.substr(dot) != ".zip") continue;
    if (auto bytes = official.ReadFile("official/" + entry.Name)) packages[entry.Name] = std::string(*bytes);
  }
  return packages;
}

}  // namespace velmar::plugins
