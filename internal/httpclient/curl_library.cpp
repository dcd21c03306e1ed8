/*
 * Opens libcurl at run time, fills a table with the addresses of its functions and runs its global
 * initialisation through that table. The order is fixed: the initialiser is itself one of the
 * looked-up functions, and callers get the table only after it has succeeded.
 */
#include "internal/httpclient/curl_library.h"

namespace velmar::httpclient {
namespace {

base::Result<CurlLibrary> resolve() {
  // The versioned name selects the library's binary interface, and it exists without the
  // development package installed.
  VELMAR_ASSIGN_OR_RETURN(platform::SharedLibrary lib, platform::SharedLibrary::Open("libcurl.so.4"));
  CurlLibrary curl;
  // A function added to CurlLibrary needs a line here too, because nothing else fills its member.
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_easy_cleanup);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_easy_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_easy_reset);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_easy_setopt);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_easy_strerror);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_global_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_addpart);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_data);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_filedata);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_filename);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_name);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_mime_type);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_add_handle);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_cleanup);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_info_read);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_init);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_perform);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_poll);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_remove_handle);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_strerror);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_timeout);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_multi_wakeup);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_slist_append);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_slist_free_all);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_url);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_url_cleanup);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_url_get);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_url_set);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, curl, curl_url_strerror);
  // libcurl wants this call before its other functions, so it belongs here, where it runs once
  // before the table is shared.
  if (curl.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return base::Fail(base::Error::New("curl: global initialisation failed", base::ErrorKind::kInternal));
  }
  return curl;
}

}  // namespace

// Passing resolve as a template argument ties the single shared table to this loader.
base::Result<const CurlLibrary*> LoadCurl() { return platform::OnceLoaded<CurlLibrary, resolve>(); }

}  // namespace velmar::httpclient
