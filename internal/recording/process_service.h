// The process's one recording service, made at its first use with an FFmpegRecorder at its
// defaults, the default folder and the system clock, and never replaced; its store and transcriber
// are set anew by every use. The program ends it at shutdown.
// Thread-safety: both functions may be called from any thread.
#pragma once

#include "internal/recording/service.h"

namespace velmar::recording {

Service& ProcessService();

// Shuts the service down (Service::Shutdown) when it was ever made; otherwise nothing.
void ShutdownProcessService();

}  // namespace velmar::recording
