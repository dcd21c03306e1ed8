// CurlLibrary: the functions of libcurl that the HTTP client calls, loaded by the first request
// or URL resolution rather than at exec. libcurl pulls in some thirty libraries (TLS, SSH, LDAP,
// Kerberos, RTMP over GnuTLS, IDN, ...) whose loading and constructors were the largest part of
// the program's start, which sends no request before it serves (shared_library.h).
//
// Errors: LoadCurl fails with the loader's reason (unavailable) when libcurl cannot be loaded.
// Thread-safety: LoadCurl may be called from any thread; the first call loads libcurl and runs its
// global initialisation, the others wait for it and share the one table, which never changes.
#pragma once

#include <curl/curl.h>

#include "internal/base/result.h"
#include "internal/platform/shared_library.h"

namespace velmar::httpclient {

struct CurlLibrary {
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_easy_cleanup);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_easy_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_easy_reset);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_easy_setopt);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_easy_strerror);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_global_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_addpart);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_data);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_filedata);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_filename);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_name);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_mime_type);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_add_handle);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_cleanup);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_info_read);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_init);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_perform);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_poll);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_remove_handle);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_strerror);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_timeout);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_multi_wakeup);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_slist_append);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_slist_free_all);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_url);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_url_cleanup);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_url_get);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_url_set);
  VELMAR_SHARED_LIBRARY_FUNCTION(curl_url_strerror);
};

// The process's one table.
base::Result<const CurlLibrary*> LoadCurl();

}  // namespace velmar::httpclient
