// Which shell runs an agent's command on Windows: a Bash when there is one that is not the Windows
// Subsystem for Linux launcher, else PowerShell, else the command interpreter.
//
// Pure logic over the machine's answers (what is on the search path, which files exist, the
// environment), which the caller supplies, so it is tested on any platform.
//
// Thread-safety: pure functions; the lookups passed in must be safe to call from the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::tools::shell {

// What discovery asks of the machine.
struct WindowsShellLookups {
  // The full path of a program found on the search path (with Windows' executable extensions), or
  // nullopt when the lookup finds nothing or fails.
  std::function<std::optional<std::string>(std::string_view name)> lookPath;
  // Whether path names an existing file that is not a folder.
  std::function<bool(const std::string& path)> fileExists;
  // An environment variable's value, empty when unset.
  std::function<std::string(std::string_view name)> getenv;
};

struct WindowsShellCommand {
  std::string program;
  std::vector<std::string> args;

  bool operator==(const WindowsShellCommand&) const = default;
};

// For each of LOCALAPPDATA, ProgramFiles and ProgramFiles(x86) that is set, as V:
// V\Programs\Git\bin\bash.exe, V\Programs\Git\usr\bin\bash.exe, V\Git\bin\bash.exe,
// V\Git\usr\bin\bash.exe.
std::vector<std::string> commonGitBashPaths(const WindowsShellLookups& lookups);

// False for an empty path and for the WSL launchers (bash.exe under Windows\System32, Sysnative,
// SysWOW64 or Microsoft\WindowsApps, in any letter case and with either separator).
bool isUsableWindowsBashPath(std::string_view path);

// The first existing, usable candidate among bash.exe and bash on the search path, the common Git
// Bash paths, then sh.exe and sh on the search path.
std::optional<std::string> findWindowsBash(const WindowsShellLookups& lookups);

// The program and arguments that run command: the Bash found with "-lc"; else powershell.exe with
// "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"; else pwsh.exe with "-NoProfile",
// "-Command"; else cmd.exe (its path on the search path, else the bare name) with "/C".
WindowsShellCommand newWindowsShellCommand(std::string_view command, const WindowsShellLookups& lookups);

}  // namespace velmar::tools::shell
