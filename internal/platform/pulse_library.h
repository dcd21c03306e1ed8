// PulseLibrary: the functions of libpulse that the sound server's client calls, loaded when a
// connection is first opened. Most runs of the program never touch sound, and libpulse with what
// it pulls in (D-Bus, libsndfile and its codecs, X11) is among the dearest libraries to load, so it
// is not linked at exec (shared_library.h).
//
// Errors: LoadPulse fails with kErrNoSoundServer (pulse_connection.h) when libpulse cannot be
// loaded: without it there is no sound server to reach.
// Thread-safety: LoadPulse may be called from any thread; the first call loads, the others wait
// for it and share the one table, which never changes afterwards.
#pragma once

#include <pulse/pulseaudio.h>

#include "internal/base/result.h"
#include "internal/platform/shared_library.h"

namespace velmar::platform {

struct PulseLibrary {
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_connect);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_disconnect);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_get_sink_info_list);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_get_source_info_list);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_get_state);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_new);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_context_unref);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_dispatch);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_free);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_get_api);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_new);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_poll);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_mainloop_prepare);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_operation_cancel);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_operation_get_state);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_operation_unref);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_connect_playback);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_disconnect);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_drain);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_get_state);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_new);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_unref);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_writable_size);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_stream_write);
  VELMAR_SHARED_LIBRARY_FUNCTION(pa_usec_to_bytes);
};

// The process's one table.
base::Result<const PulseLibrary*> LoadPulse();

}  // namespace velmar::platform
