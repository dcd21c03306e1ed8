#include "internal/tools/shell/windows_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace velmar::tools::shell {
namespace {

// A Windows machine described by what is on its search path, which files exist and its
// environment.
struct FakeWindows {
  std::map<std::string, std::string, std::less<>> on_path;
  std::set<std::string, std::less<>> files;
  std::map<std::string, std::string, std::less<>> env;

  WindowsShellLookups Lookups() const {
    return {
        .lookPath = [this](std::string_view name) -> std::optional<std::string> {
          auto it = on_path.find(name);
          return it == on_path.end() ? std::nullopt : std::optional(it->second);
        },
        .fileExists = [this](const std::string& path) { return files.contains(path); },
        .getenv = [this](std::string_view name) {
          auto it = env.find(name);
          return it == env.end() ? std::string() : it->second;
        },
    };
  }
};

constexpr std::string_view kWSL = R"(C:\Windows\System32\bash.exe)";
constexpr std::string_view kGitBash = R"(C:\Program Files\Git\bin\bash.exe)";

TEST(WindowsShellTest, CommonGitBashPathsFollowTheVariables) {
  FakeWindows machine{.env = {{"LOCALAPPDATA", R"(C:\Users\u\AppData\Local)"}, {"ProgramFiles(x86)", R"(D:\x86)"}}};
  EXPECT_EQ(commonGitBashPaths(machine.Lookups()), (std::vector<std::string>{
                                                       R"(C:\Users\u\AppData\Local\Programs\Git\bin\bash.exe)",
                                                       R"(C:\Users\u\AppData\Local\Programs\Git\usr\bin\bash.exe)",
                                                       R"(C:\Users\u\AppData\Local\Git\bin\bash.exe)",
                                                       R"(C:\Users\u\AppData\Local\Git\usr\bin\bash.exe)",
                                                       R"(D:\x86\Programs\Git\bin\bash.exe)",
                                                       R"(D:\x86\Programs\Git\usr\bin\bash.exe)",
                                                       R"(D:\x86\Git\bin\bash.exe)",
                                                       R"(D:\x86\Git\usr\bin\bash.exe)",
                                                   }));
}

TEST(WindowsShellTest, TheWSLLaunchersAreNotUsable) {
  const struct {
    std::string_view path;
    bool usable;
  } cases[] = {
      {kWSL, false},
      {R"(c:\windows\SYSNATIVE\Bash.exe)", false},
      {"C:/Windows/SysWOW64/bash.exe", false},
      {R"(C:\Users\u\AppData\Local\Microsoft\WindowsApps\bash.exe)", false},
      {"  ", false},
      {kGitBash, true},
      {R"(C:\msys64\usr\bin\sh.exe)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isUsableWindowsBashPath(c.path), c.usable) << c.path;
}

TEST(WindowsShellTest, PicksTheFirstUsableShell) {
  const std::string wsl(kWSL);
  const std::string git(kGitBash);
  const struct {
    const char* name;
    FakeWindows machine;
    WindowsShellCommand want;
  } cases[] = {
      {"the WSL launcher first on the path falls through to Git Bash under ProgramFiles",
       {.on_path = {{"bash.exe", wsl}, {"powershell.exe", "P"}},
        .files = {wsl, git},
        .env = {{"ProgramFiles", R"(C:\Program Files)"}}},
       {git, {"-lc", "echo hi"}}},
      {"a bash on the path that does not exist is passed over for sh",
       {.on_path = {{"bash", R"(C:\gone\bash.exe)"}, {"sh.exe", R"(C:\tools\sh.exe)"}}, .files = {R"(C:\tools\sh.exe)"}},
       {R"(C:\tools\sh.exe)", {"-lc", "echo hi"}}},
      {"no bash and no sh: PowerShell",
       {.on_path = {{"powershell.exe", R"(C:\ps\powershell.exe)"}, {"pwsh.exe", "X"}, {"cmd.exe", "Y"}}},
       {R"(C:\ps\powershell.exe)", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", "echo hi"}}},
      {"then pwsh",
       {.on_path = {{"pwsh.exe", R"(C:\pwsh\pwsh.exe)"}, {"cmd.exe", "Y"}}},
       {R"(C:\pwsh\pwsh.exe)", {"-NoProfile", "-Command", "echo hi"}}},
      {"then cmd.exe from the path", {.on_path = {{"cmd.exe", R"(C:\Windows\cmd.exe)"}}},
       {R"(C:\Windows\cmd.exe)", {"/C", "echo hi"}}},
      {"and cmd.exe by name when nothing is found", {}, {"cmd.exe", {"/C", "echo hi"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(newWindowsShellCommand("echo hi", c.machine.Lookups()), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::tools::shell
