// ZipLibrary: the functions of libzip that ZipArchive calls, loaded by the first archive opened
// rather than at exec. libzip needs the shared libcrypto, whose load binds thousands of symbols,
// and a start opens no archive before it serves (shared_library.h).
//
// Errors: LoadZip fails with the loader's reason (unavailable) when libzip cannot be loaded.
// Thread-safety: LoadZip may be called from any thread; the first call loads libzip, the others
// wait for it and share the one table, which never changes.
#pragma once

#include <zip.h>

#include "internal/base/result.h"
#include "internal/platform/shared_library.h"

namespace velmar::plugins {

struct ZipLibrary {
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_discard);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_error_fini);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_error_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_fclose);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_file_get_external_attributes);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_file_strerror);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_fopen_index);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_fread);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_get_num_entries);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_open_from_source);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_source_buffer_create);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_source_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_stat_index);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_stat_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(zip_strerror);
};

// The process's one table.
base::Result<const ZipLibrary*> LoadZip();

}  // namespace velmar::plugins
