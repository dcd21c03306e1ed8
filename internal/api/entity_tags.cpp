/*
 * Looks paths up in a map whose keys are fixed at construction, so a lookup takes no lock; the one
 * later write, an entry's tag, happens under that entry's once-flag.
 */
#include "internal/api/entity_tags.h"

#include "internal/base/text.h"

namespace velmar::api {

EntityTags::EntityTags(const resources::EmbeddedFS& files) : files_(files) {
  for (std::string& path : files.WalkFiles(".")) entries_.try_emplace(std::move(path));
}

std::string_view EntityTags::Of(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end()) return {};
  Entry& entry = it->second;
  // A failed read leaves the tag empty and still uses up the flag, so the file is not tried again.
  std::call_once(entry.Hashed, [&] {
    if (auto content = files_.ReadFile(it->first)) entry.Tag = EntityTagOf(*content);
  });
  return entry.Tag;
}

std::string EntityTagOf(std::string_view content) {
  return "\"" + base::HexEncode(base::SHA256(content).substr(0, 16)) + "\"";
}

}  // namespace velmar::api
