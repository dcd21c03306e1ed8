// A ZIP archive read from memory (libzip): its entries in archive order, each with its raw name,
// declared size and UNIX mode, and their content read with a limit. libzip checks each entry's
// CRC-32 when the entry is read to its end; a mismatch is a read failure. libzip is loaded by the
// first archive opened (zip_library.h).
// Thread-safety: one archive is used by one thread at a time (reads move libzip's state).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/result.h"

struct zip;

namespace velmar::plugins {

struct ZipLibrary;

struct ZipEntry {
  uint64_t Index = 0;
  std::string Name;  // as stored, not converted
  uint64_t DeclaredSize = 0;
  // The entry's UNIX mode (type and permission bits) when the archive recorded one, else 0.
  uint32_t Mode = 0;

  // A name ending in "/", or a folder's mode.
  bool IsFolder() const;
  bool IsSymlink() const;
  bool HasExecuteBit() const { return (Mode & 0111) != 0; }
};

class ZipArchive {
 public:
  // Opens a copy of the bytes; fails when they are not a ZIP archive, or with the loader's reason
  // (unavailable) when libzip cannot be loaded.
  static base::Result<std::shared_ptr<ZipArchive>> Open(std::string_view bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  uint64_t Size() const;
  base::Result<ZipEntry> Entry(uint64_t index) const;
  // The entry's content; more than limit bytes gives "插件文件过大", a read failure libzip's text.
  base::Result<std::string> Read(const ZipEntry& entry, size_t limit) const;
  // At most max_bytes of the entry's content, read to the end (so that its CRC-32 is checked)
  // unless it holds more; a caller that gets max_bytes bytes knows only that there may be more.
  base::Result<std::string> ReadUpTo(const ZipEntry& entry, size_t max_bytes) const;

 private:
  ZipArchive(const ZipLibrary& lib, std::string bytes) : lib_(lib), bytes_(std::move(bytes)) {}
  const ZipLibrary& lib_;
  std::string bytes_;  // what the archive reads; kept for its lifetime
  zip* archive_ = nullptr;
};

}  // namespace velmar::plugins
