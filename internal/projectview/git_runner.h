// Running git for the project view: git from the search path, in the workspace folder, with this
// program's environment, an empty standard input and no program that the repository chose (the
// options and configuration of git_guard.h, read afresh before each command with one more git
// command, "git config --list"); in a workspace whose .git folder holds a "commondir" file (which
// would send git to another folder's configuration and hooks) git is not run and every call fails
// with kPlantedCommonDir, on the shared child-process runner
// (platform/process.h), so that a command that outlives its time-out, or whose client hung up (the
// request's context), is killed with every process it started (a filter included).
//
// Errors: git could not start (`exec: "git": executable file not found in $PATH`), it exited with
// another status than 0 ("exit status 128"), or it was killed ("signal: killed").
// Thread-safety: every function may run on many threads at once.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::projectview {

inline constexpr std::string_view kPlantedCommonDir = "the workspace's .git folder names another repository folder";

// Every reading command (status, log, diff, ...) has this long.
inline constexpr std::chrono::milliseconds kGitReadTimeout{2000};

// The time-outs of the commands that change the repository.
struct GitActionTimeouts {
  std::chrono::milliseconds Switch{15'000};
  std::chrono::milliseconds Stage{15'000};
  std::chrono::milliseconds Commit{20'000};
  std::chrono::milliseconds Push{60'000};
};

// Standard output of git with the arguments, run in dir under kGitReadTimeout; on any failure an
// error and no output.
base::Result<std::string> runGit(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& args);

// Standard output and standard error together, in the order written, and the failure if any: the
// output is kept also when git failed, for the messages that are read from it.
struct GitCombinedOutput {
  std::string Output;
  std::optional<base::Error> Error;
};
GitCombinedOutput runGitCombined(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& args);

// A command that changes the repository, as runGitCombined with its own time-out. One that finds
// the index locked by another git (the page's own status read refreshes the index under its lock
// for a moment) is run again after kIndexLockPause on the clock, at most kIndexLockAttempts times
// in all: it did nothing the first time, so trying again is safe.
inline constexpr int kIndexLockAttempts = 4;
inline constexpr std::chrono::milliseconds kIndexLockPause{100};
GitCombinedOutput runGitAction(const base::Context& ctx, const base::Clock& clock, const std::string& dir,
                               std::chrono::milliseconds timeout, const std::vector<std::string>& args);

}  // namespace velmar::projectview
