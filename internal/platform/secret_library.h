// SecretLibrary: the functions of libsecret (and of the GLib objects its calls take) that the
// Secret Service store calls, loaded by the store's first call. A program that keeps no secret
// then never loads libsecret with GLib, GIO and what they pull in (shared_library.h), and the
// credential store is asked for nothing before the program serves.
//
// Errors: LoadSecret fails with the loader's reason (unavailable) when libsecret cannot be loaded;
// the store then counts as absent, and the fallback file keeps the secrets.
// Thread-safety: LoadSecret may be called from any thread; the first call loads, the others wait
// for it and share the one table, which never changes afterwards.
#pragma once

#include <libsecret/secret.h>

#include "internal/base/result.h"
#include "internal/platform/shared_library.h"

namespace velmar::platform {

struct SecretLibrary {
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_collection_for_alias_sync);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_collection_get_locked);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_password_clear_sync);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_password_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_password_lookup_sync);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_password_store_sync);
  VELMAR_SHARED_LIBRARY_FUNCTION(secret_service_get_sync);
  VELMAR_SHARED_LIBRARY_FUNCTION(g_cancellable_cancel);
  VELMAR_SHARED_LIBRARY_FUNCTION(g_cancellable_is_cancelled);
  VELMAR_SHARED_LIBRARY_FUNCTION(g_cancellable_new);
  VELMAR_SHARED_LIBRARY_FUNCTION(g_error_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(g_object_unref);
};

// The process's one table.
base::Result<const SecretLibrary*> LoadSecret();

}  // namespace velmar::platform
