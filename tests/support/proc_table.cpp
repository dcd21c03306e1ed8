/*
 * Turns the text files and links under /proc into process lists, argument vectors and yes-or-no
 * answers. State, group and session come from one parser of the stat file, and a process that has
 * vanished reads as empty text, so it is left out of the lists. Nothing is cached: an answer
 * describes the moment of the read and can be outdated once returned.
 */
#include "tests/support/proc_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "tests/support/state_wait.h"

namespace velmar::testsupport {
namespace {

// Read with plain system calls: a process can end between the open and the read, and the read then
// fails with ESRCH, which a stream would turn into an exception.
std::string ProcFile(pid_t pid, std::string_view name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + std::string(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // A failed read drops the pieces gathered so far, so callers never parse half a file.
  return n < 0 ? std::string() : text;
}

// The fields of /proc/PID/stat after the command name (state, parent, group, session, ...).
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  // The command name may itself hold spaces and parentheses, so only the last ")" marks its end:
  // "7 (a) b) S 1 7 5" leaves S, 1, 7, 5 as fields 0 to 3.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return {};
  std::istringstream rest(stat.substr(end + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

}  // namespace

std::vector<pid_t> ProcessesWithArgument(std::string_view arg) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> argv = ProcessArgv(pid);
    // The whole argument must match: "srv" does not find "--name=srv".
    if (ProcessRunning(pid) && std::find(argv.begin(), argv.end(), arg) != argv.end()) found.push_back(pid);
  }
  return found;
}

std::vector<std::string> ProcessArgv(pid_t pid) {
  const std::string text = ProcFile(pid, "cmdline");
  std::vector<std::string> argv;
  // Each argument ends with a NUL: "node\0a.js\0" gives "node" (0 to 4) and "a.js" (5 to 9), then
  // at is 10, the size, and the loop stops without adding an empty argument. Empty arguments in
  // between are kept.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    argv.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return argv;
}

std::string ProcessCwd(pid_t pid) {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  return ec ? std::string() : cwd.string();
}

pid_t ProcessSession(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return fields.size() > 3 ? std::stoi(fields[3]) : -1;
}

std::vector<pid_t> ProcessGroupMembers(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // After the command name: state, parent, process group.
    const std::vector<std::string> fields = StatFields(pid);
    // State and group come from the same read, so they describe the same moment.
    if (fields.size() > 2 && fields[0] != "Z" && fields[2] == std::to_string(group)) members.push_back(pid);
  }
  return members;
}

bool ProcessRunning(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  // A zombie keeps its /proc entry until its parent waits for it; for that time this and
  // ProcessCollected are both false.
  return !fields.empty() && fields[0] != "Z";
}

bool ProcessCollected(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

bool EventuallyTrue(const std::function<bool()>& pred) {
  return Eventually(pred, kStateWait, std::chrono::milliseconds(10));
}

}  // namespace velmar::testsupport
