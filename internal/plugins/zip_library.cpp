/*
 * Opens libzip at run time and fills the table of its functions. resolve does the work, and
 * LoadZip hands out a pointer to the shared result.
 */
#include "internal/plugins/zip_library.h"

namespace velmar::plugins {
namespace {

base::Result<ZipLibrary> resolve() {
  // The versioned file name pins the libzip ABI, which must match the zip.h that the table's types
  // come from.
  VELMAR_ASSIGN_OR_RETURN(platform::SharedLibrary lib, platform::SharedLibrary::Open("libzip.so.4"));
  ZipLibrary zip;
  // A function added to ZipLibrary needs a line here too, or its pointer is never looked up.
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_discard);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_error_fini);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_error_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_fclose);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_file_get_external_attributes);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_file_strerror);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_fopen_index);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_fread);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_get_num_entries);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_open_from_source);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_source_buffer_create);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_source_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_stat_index);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_stat_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, zip, zip_strerror);
  return zip;
}

}  // namespace

base::Result<const ZipLibrary*> LoadZip() { return platform::OnceLoaded<ZipLibrary, resolve>(); }

}  // namespace velmar::plugins
