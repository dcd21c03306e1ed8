#include "internal/tools/shell/windows_shell.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "internal/base/text.h"

namespace velmar::tools::shell {

std::vector<std::string> commonGitBashPaths(const WindowsShellLookups& lookups) {
  constexpr std::array<std::string_view, 4> kBelow = {
      R"(\Programs\Git\bin\bash.exe)", R"(\Programs\Git\usr\bin\bash.exe)", R"(\Git\bin\bash.exe)",
      R"(\Git\usr\bin\bash.exe)"};
  std::vector<std::string> paths;
  for (std::string_view variable : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) {
    const std::string value = lookups.getenv(variable);
    if (value.empty()) continue;
    for (std::string_view below : kBelow) paths.push_back(value + std::string(below));
  }
  return paths;
}

bool isUsableWindowsBashPath(std::string_view path) {
  std::string normal(base::TrimSpace(path));
  if (normal.empty()) return false;
  std::ranges::replace(normal, '\\', '/');
  std::ranges::transform(normal, normal.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view launcher : {"/windows/system32/bash.exe", "/windows/sysnative/bash.exe",
                                    "/windows/syswow64/bash.exe", "/microsoft/windowsapps/bash.exe"}) {
    if (normal.ends_with(launcher)) return false;
  }
  return true;
}

std::optional<std::string> findWindowsBash(const WindowsShellLookups& lookups) {
  std::vector<std::string> candidates;
  auto on_search_path = [&](std::string_view name) {
    if (auto found = lookups.lookPath(name)) candidates.push_back(*found);
  };
  on_search_path("bash.exe");
  on_search_path("bash");
  for (std::string& path : commonGitBashPaths(lookups)) candidates.push_back(std::move(path));
  on_search_path("sh.exe");
  on_search_path("sh");
  for (const std::string& candidate : candidates) {
    if (lookups.fileExists(candidate) && isUsableWindowsBashPath(candidate)) return candidate;
  }
  return std::nullopt;
}

WindowsShellCommand newWindowsShellCommand(std::string_view command, const WindowsShellLookups& lookups) {
  const std::string line(command);
  if (auto bash = findWindowsBash(lookups)) return {*bash, {"-lc", line}};
  if (auto powershell = lookups.lookPath("powershell.exe")) {
    return {*powershell, {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", line}};
  }
  if (auto pwsh = lookups.lookPath("pwsh.exe")) return {*pwsh, {"-NoProfile", "-Command", line}};
  return {lookups.lookPath("cmd.exe").value_or("cmd.exe"), {"/C", line}};
}

}  // namespace velmar::tools::shell
