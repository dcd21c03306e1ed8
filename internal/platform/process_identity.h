// The name of a running process that no other process of this machine has had or will have, so
// that a record it leaves (a lease in a shared database) tells a later process whether its owner
// is still there. A process ID alone is not enough: IDs are reused, and they start again after a
// reboot. The name is the boot's ID (/proc/sys/kernel/random/boot_id), the process ID and the
// process's start time in clock ticks since boot (/proc/<pid>/stat), joined by ":".
//
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace velmar::platform {

// The name of the running process pid (getpid() for this one); "" where /proc does not list it
// (the caller then names no process).
std::string ProcessIdentity(pid_t pid);

// Whether the named process has ended: its boot is over, or no process with its ID runs, or the
// one that does started at another time. False while it runs, and for a text that names no
// process in this form (an owner that cannot be judged is never taken for gone).
bool ProcessIdentityGone(std::string_view identity);

}  // namespace velmar::platform
