/*
 * Builds the table of libsecret and GLib functions at run time: resolve opens libsecret and looks
 * the names up, and LoadSecret has OnceLoaded run it and returns a pointer to the table.
 */
#include "internal/platform/secret_library.h"

namespace velmar::platform {
namespace {

// The GLib functions come from libsecret's own dependencies, which a lookup in its handle searches.
base::Result<SecretLibrary> resolve() {
  VELMAR_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::Open("libsecret-1.so.0"));
  SecretLibrary secret;
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_collection_for_alias_sync);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_collection_get_locked);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_password_clear_sync);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_password_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_password_lookup_sync);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_password_store_sync);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, secret_service_get_sync);
  // These GLib names are looked up through the same handle, so no second library is opened for
  // them.
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, g_cancellable_cancel);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, g_cancellable_is_cancelled);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, g_cancellable_new);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, g_error_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, secret, g_object_unref);
  return secret;
}

}  // namespace

// The loader's error passes through unchanged; SecretServiceStore::Run puts its own context in
// front of it.
base::Result<const SecretLibrary*> LoadSecret() { return OnceLoaded<SecretLibrary, resolve>(); }

}  // namespace velmar::platform
