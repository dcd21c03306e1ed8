// The files into which a command's output spills once it outgrows memory, and their removal.
//
// A spill file keeps everything a command wrote, which may include secrets it printed, so it is
// created private (0600) in the temporary folder as "velmar-bash-<random>.log". It stays after the
// call so the model (or the user) can read the whole output; start-up removes those older than a
// day. Together they are bounded too: before a new one is made, the oldest are removed until the
// rest leave room for it to grow to its own bound within kShellSpillTotalLimit. Files that other
// calls are writing at that moment count at the size they have reached, so calls spilling side by
// side can pass the total by at most one file's bound each.
//
// The spill files are the regular files of the folder named like them and owned by this process's
// user; symbolic links and other files are never touched.
//
// Thread-safety: functions of the file system; they keep no state.
#pragma once

#include <cstdint>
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
// Four whole spills of the shell's bound (limited_output_capture.h), so the latest outputs stay.
inline constexpr uint64_t kShellSpillTotalLimit = uint64_t{256} << 20;

// The temporary folder: TMPDIR when it is set and not empty, else "/tmp".
std::string shellSpillFolder();

// A new spill file in folder that may grow to size_bound bytes, open for writing (close-on-exec),
// and its path, with room made for it within kShellSpillTotalLimit as removeOldestShellSpillFiles
// does. Errors read like the operating system's ("open /tmp/velmar-bash-*.log: permission
// denied"); no file is left when room could not be made.
base::Result<std::pair<int, std::string>> createShellSpillFile(const std::string& folder,
                                                               uint64_t size_bound);

// Removes the spill files of folder whose modification time is before cutoff. Returns the paths
// removed; an error names the folder that could not be read or the first file that could not be
// removed, and the rest are still tried.
base::Result<std::vector<std::string>> removeShellSpillFilesOlderThan(const std::string& folder, base::Time cutoff);

// Removes the spill files of folder, the least recently modified first, until the sizes of the
// rest and room together are at most total. Returns the paths removed; errors as
// removeShellSpillFilesOlderThan's.
base::Result<std::vector<std::string>> removeOldestShellSpillFiles(const std::string& folder, uint64_t room,
                                                                   uint64_t total);

// Start-up's clean-up: the spill files of shellSpillFolder() older than a day by clock, each removal
// logged, a failure logged as a warning.
void RemoveStaleShellSpillFiles(const logging::Logger& log, const base::Clock& clock = base::SystemClock());

}  // namespace velmar::tools::shell
