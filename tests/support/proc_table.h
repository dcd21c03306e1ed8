// What /proc tells of other processes, for tests of programs that start children of their own:
// which processes run with a given argument, and each one's arguments and working folder.
// Thread-safety: reads of /proc only; any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::testsupport {

// The processes (zombies left out) one of whose arguments, the program's name included, is arg.
std::vector<pid_t> ProcessesWithArgument(std::string_view arg);
// The arguments the process was started with; empty when it is gone.
std::vector<std::string> ProcessArgv(pid_t pid);
// Its working folder; empty when it is gone.
std::string ProcessCwd(pid_t pid);
// Its session; -1 when it is gone.
pid_t ProcessSession(pid_t pid);
// The processes (zombies left out) of a process group.
std::vector<pid_t> ProcessGroupMembers(pid_t group);
// It exists and is not a zombie.
bool ProcessRunning(pid_t pid);
// Its entry is gone: it ended and its parent has collected it.
bool ProcessCollected(pid_t pid);
// Waits, polling, until pred holds (true) or about ten seconds have passed (false).
bool EventuallyTrue(const std::function<bool()>& pred);

}  // namespace velmar::testsupport
