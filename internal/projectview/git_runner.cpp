#include "internal/projectview/git_runner.h"

#include <filesystem>
#include <system_error>

#include "internal/platform/process.h"
#include "internal/projectview/git_guard.h"

namespace velmar::projectview {
namespace {

// Far beyond any listing or diff the view shows (diffs are cut to 600 lines), and a bound on what
// one command can make the server hold.
constexpr size_t kGitOutputLimit = 16 << 20;

// git takes a repository's configuration, hooks and objects from the folder a "commondir" file in
// its .git folder names. Only a linked worktree's administrative folder has one (a worktree's own
// .git is a file): in a .git folder the file was planted to point git at configuration and hooks
// of someone else's making, and git is not run there at all.
bool PlantedCommonDir(const std::string& dir) {
  const std::filesystem::path git = std::filesystem::path(dir) / ".git";
  std::error_code ec;
  return std::filesystem::is_directory(git, ec) && std::filesystem::exists(git / "commondir", ec);
}

// This program's environment with the configuration that leaves git only the chairman's programs
// (git_guard.h), read afresh for each command: the repository may have changed since the last.
base::Result<std::vector<std::string>> GuardedEnvironment(const base::Context& ctx, const std::string& dir) {
  platform::BoundedCapture listed(kGitOutputLimit);
  auto exit = platform::RunProcess(ctx, {.program = "git",
                                         .args = {"config", "--list", "--show-scope", "-z"},
                                         .dir = dir,
                                         .stdout_sink = &listed,
                                         .timeout = kGitReadTimeout});
  if (!exit) return base::Fail(exit.error());
  if (!exit->Success()) return base::Fail(exit->Describe());
  // A configuration cut short could hide the very filter that must not run.
  if (listed.Truncated()) return base::Fail("git configuration too large");
  return platform::EnvironmentWith(gitOverrideEnvironment(gitProgramOverrides(parseGitConfigList(listed.Text()))));
}

// git's refusal when another git holds the index: "Unable to create '<dir>/.git/index.lock': File exists."
bool IndexLockHeld(std::string_view output) {
  return output.find("index.lock': File exists") != std::string_view::npos;
}

GitCombinedOutput Run(const base::Context& ctx, const std::string& dir, std::chrono::milliseconds timeout,
                      const std::vector<std::string>& args, bool combined) {
  if (PlantedCommonDir(dir)) return {"", base::Error::New(std::string(kPlantedCommonDir))};
  auto env = GuardedEnvironment(ctx, dir);
  if (!env) return {"", env.error()};
  platform::BoundedCapture output(kGitOutputLimit);
  std::vector<std::string> argv;
  // A repository rooted in the folder works on that folder, whatever working tree its configuration
  // names: core.worktree could otherwise send a switch's writes anywhere on the disk.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(dir) / ".git", ec)) argv = {"--work-tree", dir};
  argv.insert(argv.end(), gitGuardOptions().begin(), gitGuardOptions().end());
  argv.insert(argv.end(), args.begin(), args.end());
  auto exit = platform::RunProcess(ctx, {.program = "git",
                                         .args = std::move(argv),
                                         .dir = dir,
                                         .env = std::move(*env),
                                         .stdout_sink = &output,
                                         .stderr_to_stdout = combined,
                                         .timeout = timeout});
  if (!exit) return {"", exit.error()};
  if (!exit->Success()) return {output.Text(), base::Error::New(exit->Describe())};
  return {output.Text(), std::nullopt};
}

}  // namespace

base::Result<std::string> runGit(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& args) {
  GitCombinedOutput result = Run(ctx, dir, kGitReadTimeout, args, /*combined=*/false);
  if (result.Error) return base::Fail(*result.Error);
  return std::move(result.Output);
}

GitCombinedOutput runGitCombined(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& args) {
  return Run(ctx, dir, kGitReadTimeout, args, /*combined=*/true);
}

GitCombinedOutput runGitAction(const base::Context& ctx, const base::Clock& clock, const std::string& dir,
                               std::chrono::milliseconds timeout, const std::vector<std::string>& args) {
  for (int attempt = 1;; ++attempt) {
    GitCombinedOutput result = Run(ctx, dir, timeout, args, /*combined=*/true);
    if (!result.Error || attempt == kIndexLockAttempts || !IndexLockHeld(result.Output)) return result;
    if (!clock.WaitFor(ctx, kIndexLockPause)) return result;
  }
}

}  // namespace velmar::projectview
