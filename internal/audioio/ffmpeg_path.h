// ResolveFFmpegPath: the one place that finds the ffmpeg program the device listing, the recorder
// and the capture tools run.
//
// Order: a configured path (alone, when not blank); the copy shipped beside the running executable;
// VELMAR_FFMPEG_PATH (alone, when not blank: the search path is not tried); "ffmpeg" on PATH. A
// candidate counts only when it is a usable file: it exists, is not a folder and has at least one
// execute permission bit.
//
// Errors: kErrFFmpegNotFound ("ffmpeg not found") when no candidate is usable.
// Thread-safety: stateless; reads the file system and the environment given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/config/env.h"

namespace velmar::audioio {

extern const base::Error kErrFFmpegNotFound;  // "ffmpeg not found"

// The program's file name where it is looked for.
inline constexpr std::string_view kBundledFFmpegName = "ffmpeg";

// What the search looks at besides the configured path.
struct FFmpegLocations {
  // The running executable's path; nullopt when it cannot be read (the beside-the-executable copy is
  // then skipped).
  std::optional<std::string> ExecutablePath;
  // VELMAR_FFMPEG_PATH and PATH are read through it.
  config::Env Env;
};

// This process: /proc/self/exe and the real environment.
FFmpegLocations ProcessFFmpegLocations();

base::Result<std::string> ResolveFFmpegPath(std::string_view configured,
                                            const FFmpegLocations& locations = ProcessFFmpegLocations());

// Whether path names a usable program file (see above).
bool executableFile(const std::string& path);

}  // namespace velmar::audioio
