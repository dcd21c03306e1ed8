/*
 * Builds a table of libpulse function pointers at run time. The local resolve opens the shared
 * object and fills the fields by name, and LoadPulse has OnceLoaded run it and passes on a pointer
 * to the result. Callers then reach libpulse through that pointer, so this code links against none
 * of its symbols.
 */
#include "internal/platform/pulse_library.h"

#include "internal/platform/pulse_connection.h"

namespace velmar::platform {
namespace {

base::Result<PulseLibrary> resolve() {
  VELMAR_ASSIGN_OR_RETURN(SharedLibrary lib, SharedLibrary::Open("libpulse.so.0"));
  PulseLibrary pulse;
  // A function added to PulseLibrary needs its own line here too: declaring the field does not
  // look it up.
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_connect);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_disconnect);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_get_sink_info_list);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_get_source_info_list);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_get_state);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_new);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_context_unref);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_dispatch);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_free);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_get_api);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_new);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_poll);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_mainloop_prepare);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_operation_cancel);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_operation_get_state);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_operation_unref);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_connect_playback);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_disconnect);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_drain);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_get_state);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_new);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_unref);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_writable_size);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_stream_write);
  VELMAR_SHARED_LIBRARY_RESOLVE(lib, pulse, pa_usec_to_bytes);
  return pulse;
}

}  // namespace

base::Result<const PulseLibrary*> LoadPulse() {
  auto loaded = OnceLoaded<PulseLibrary, resolve>();
  // The loader's own reason is dropped here, so callers can compare against one error whether they
  // meet a missing library or a missing server.
  if (!loaded) return base::Fail(kErrNoSoundServer);
  return loaded;
}

}  // namespace velmar::platform
