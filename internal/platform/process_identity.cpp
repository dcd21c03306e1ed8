#include "internal/platform/process_identity.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "internal/base/text.h"

namespace velmar::platform {
namespace {

std::optional<std::string> bootID() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(in, id)) return std::nullopt;
  id = std::string(base::TrimSpace(id));
  if (id.empty()) return std::nullopt;
  return id;
}

struct ProcessStat {
  char state = '?';
  std::string start_ticks;
};

// The state and start time of /proc/<pid>/stat; nullopt when no such process is listed. The
// program's name, in parentheses, may hold blanks and parentheses itself, so the fields are
// counted from its last closing parenthesis: state is the 3rd field, the start time the 22nd.
std::optional<ProcessStat> processStat(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string stat = text.str();
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::vector<std::string> after_name;
  for (std::string field; fields >> field;) after_name.push_back(field);
  if (after_name.size() < 20 || after_name[0].size() != 1) return std::nullopt;
  return ProcessStat{.state = after_name[0][0], .start_ticks = after_name[19]};
}

}  // namespace

std::string ProcessIdentity(pid_t pid) {
  const std::string id = std::to_string(pid);
  const std::optional<std::string> boot = bootID();
  const std::optional<ProcessStat> stat = processStat(id);
  if (!boot || !stat) return "";
  return *boot + ":" + id + ":" + stat->start_ticks;
}

bool ProcessIdentityGone(std::string_view identity) {
  const std::vector<std::string_view> parts = base::Split(identity, ':');
  if (parts.size() != 3 || parts[0].empty() || !base::ParseDigits(parts[1]) || !base::ParseDigits(parts[2]))
    return false;
  const std::optional<std::string> boot = bootID();
  if (!boot) return false;
  if (*boot != parts[0]) return true;
  const std::optional<ProcessStat> stat = processStat(std::string(parts[1]));
  // A zombie has ended; only its parent has not collected it yet.
  return !stat || stat->start_ticks != parts[2] || stat->state == 'Z' || stat->state == 'X';
}

}  // namespace velmar::platform
