// EntityTags: the entity tags of a read-only file tree's files, so that a browser can revalidate a
// file it holds (If-None-Match) instead of fetching it again.
//
// A file's tag is strong and names its bytes: a double-quoted run of 32 lowercase hex digits, the
// first half of the SHA-256 of the content. The files are listed when the object is made; each
// file is hashed once, on the first request for its tag, so that start-up hashes nothing.
//
// Ownership: the tree is borrowed and must outlive the object.
// Thread-safety: Of may be called from any number of threads at once.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/resources/embedded_files.h"

namespace velmar::api {

class EntityTags {
 public:
  explicit EntityTags(const resources::EmbeddedFS& files);
  EntityTags(const EntityTags&) = delete;
  EntityTags& operator=(const EntityTags&) = delete;

  // The tag of the file at path; "" when the tree holds no such file.
  std::string_view Of(std::string_view path) const;

 private:
  struct Entry {
    std::once_flag Hashed;
    std::string Tag;
  };

  const resources::EmbeddedFS& files_;
  // One entry per file, made at construction; only each entry's Tag is written later, under its flag.
  mutable std::map<std::string, Entry, std::less<>> entries_;
};

// The tag of content, as EntityTags gives it.
std::string EntityTagOf(std::string_view content);

}  // namespace velmar::api
