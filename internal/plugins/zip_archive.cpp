/*
 * Reads ZIP archives out of memory through the libzip function table that LoadZip returns. Open
 * hands libzip the archive's own copy of the bytes; Entry then describes one index, and Read and
 * ReadUpTo fetch content by the Index of the ZipEntry they are given. The libzip handle lives from
 * Open until the destructor.
 */
#include "internal/plugins/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>

#include "internal/plugins/plugin_error.h"
#include "internal/plugins/zip_library.h"

namespace velmar::plugins {

bool ZipEntry::IsSymlink() const { return (Mode & S_IFMT) == S_IFLNK; }
bool ZipEntry::IsFolder() const { return Name.ends_with('/') || (Mode & S_IFMT) == S_IFDIR; }

base::Result<std::shared_ptr<ZipArchive>> ZipArchive::Open(std::string_view bytes) {
  VELMAR_ASSIGN_OR_RETURN(const ZipLibrary* lib, LoadZip());
  std::shared_ptr<ZipArchive> opened(new ZipArchive(*lib, std::string(bytes)));
  zip_error_t error;
  lib->zip_error_init(&error);
  // The 0 leaves the buffer with bytes_, which libzip reads in place, so bytes_ must not change
  // while the archive is open.
  zip_source_t* source =
      lib->zip_source_buffer_create(opened->bytes_.data(), opened->bytes_.size(), 0, &error);
  if (source != nullptr) {
    opened->archive_ = lib->zip_open_from_source(source, ZIP_RDONLY, &error);
    // On success the archive owns the source; only a failed open leaves it to be freed here.
    if (opened->archive_ == nullptr) lib->zip_source_free(source);
  }
  lib->zip_error_fini(&error);
  if (opened->archive_ == nullptr) return base::Fail(packageError("插件包不是有效 ZIP"));
  return opened;
}

ZipArchive::~ZipArchive() {
  // zip_discard closes without writing anything back, and runs before bytes_ is destroyed.
  if (archive_ != nullptr) lib_.zip_discard(archive_);
}

uint64_t ZipArchive::Size() const {
  const zip_int64_t n = lib_.zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

base::Result<ZipEntry> ZipArchive::Entry(uint64_t index) const {
  zip_stat_t stat;
  lib_.zip_stat_init(&stat);
  if (lib_.zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    return base::Fail(base::Error::New(lib_.zip_strerror(archive_)));
  }
  ZipEntry entry{
      .Index = index, .Name = stat.name, .DeclaredSize = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0};
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (lib_.zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 &&
      opsys == ZIP_OPSYS_UNIX) {
    // The upper 16 bits hold the mode: 0x81A40000 gives 0x81A4, octal 0100644, a regular file.
    entry.Mode = attributes >> 16;
  }
  return entry;
}

base::Result<std::string> ZipArchive::Read(const ZipEntry& entry, size_t limit) const {
  // With a limit of 10, 11 bytes are asked for: 10 returned pass, 11 fail.
  VELMAR_ASSIGN_OR_RETURN(std::string content, ReadUpTo(entry, limit + 1));
  if (content.size() > limit) return base::Fail(packageError("插件文件过大"));
  return content;
}

base::Result<std::string> ZipArchive::ReadUpTo(const ZipEntry& entry, size_t max_bytes) const {
  zip_file_t* file = lib_.zip_fopen_index(archive_, entry.Index, 0);
  if (file == nullptr) return base::Fail(base::Error::New(lib_.zip_strerror(archive_)));
  std::string content;
  char buffer[64 * 1024];
  while (content.size() < max_bytes) {
    const size_t wanted = std::min(sizeof buffer, max_bytes - content.size());
    const zip_int64_t n = lib_.zip_fread(file, buffer, wanted);
    if (n < 0) {
      // The text belongs to file, so it is fetched before zip_fclose frees it.
      base::Error failed = base::Error::New(lib_.zip_file_strerror(file));
      lib_.zip_fclose(file);
      return base::Fail(std::move(failed));
    }
    if (n == 0) {
      if (lib_.zip_fclose(file) != 0) return base::Fail(base::Error::New("zip: checksum error"));
      return content;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  lib_.zip_fclose(file);
  return content;
}

}  // namespace velmar::plugins
