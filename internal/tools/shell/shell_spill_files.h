// The files into which a command's output spills once it outgrows memory, and their removal.
//
// A spill file keeps everything a command wrote, which may include secrets it printed, so it is
// created private (0600) in the temporary folder as "velmar-bash-<random>.log". It stays after the
// call so the model (or the user) can read the whole output; start-up removes those older than a
// day.
//
// Thread-safety: functions of the file system; they keep no state.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/clock.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::logging {
class Logger;
}  // namespace velmar::logging

namespace velmar::tools::shell {

inline constexpr std::string_view kShellSpillPrefix = "velmar-bash-";
inline constexpr std::string_view kShellSpillSuffix = ".log";

// The temporary folder: TMPDIR when it is set and not empty, else "/tmp".
std::string shellSpillFolder();

// A new spill file in folder, open for writing (close-on-exec), and its path. Errors read like the
// operating system's ("open /tmp/velmar-bash-*.log: permission denied").
base::Result<std::pair<int, std::string>> createShellSpillFile(const std::string& folder);

// Removes the regular files of folder named like spill files, owned by this process's user, whose
// modification time is before cutoff; symbolic links and other files stay. Returns the paths
// removed; an error names the folder that could not be read or the first file that could not be
// removed, and the rest are still tried.
base::Result<std::vector<std::string>> removeShellSpillFilesOlderThan(const std::string& folder, base::Time cutoff);

// Start-up's clean-up: the spill files of shellSpillFolder() older than a day by clock, each removal
// logged, a failure logged as a warning.
void RemoveStaleShellSpillFiles(const logging::Logger& log, const base::Clock& clock = base::SystemClock());

}  // namespace velmar::tools::shell
