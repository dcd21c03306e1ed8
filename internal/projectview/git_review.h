// What the project view reads from git: the state of the workspace's repository (branch,
// branches, remote, upstream, ahead and behind, uncommitted changes with their diffs, recent
// commits) and the changed files of one commit. Every request reads the repository afresh with
// git commands (git_runner.h), one after another; nothing is kept. A workspace in a subfolder of
// its repository sees the files under it only, by paths from the workspace.
//
// A failed command only empties its own part of the answer; only a folder where git can read
// nothing at all gives a state that is not Available.
// Thread-safety: pure functions over the repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::projectview {

// One changed file: uncommitted (Source "uncommitted") or in a commit ("commit", with the commit's
// hash and title).
struct ProjectGitChange {
  std::string ID;
  std::string Source;
  std::optional<std::string> CommitHash;
  std::optional<std::string> CommitTitle;
  std::string Path;        // absolute: the workspace joined with git's path
  std::string Summary;
  std::string ChangeType;  // "add", "delete" or "modify"
  std::string Diff;        // cut by trimGitDiff; "" when the diff could not be read
};

struct ProjectGitCommit {
  std::string Hash;
  std::string ShortHash;
  std::string Title;
  base::Time AuthoredAt;  // the committer time, UTC
  // Empty in the state's list; the commit's files in commit details, absent when they could not
  // be read.
  std::optional<std::vector<ProjectGitChange>> Changes;
  bool ChangesLoaded = false;
};

struct ProjectGitState {
  bool Available = false;  // false: nothing else is meaningful, and nothing else is written
  std::string Branch;      // "" on a detached head
  std::vector<std::string> Branches;
  std::string Remote;
  std::string Upstream;
  int64_t Ahead = 0;
  int64_t Behind = 0;
  std::string Head;
  int64_t DirtyFiles = 0;
  std::vector<ProjectGitChange> UncommittedChanges;
  std::optional<std::vector<ProjectGitCommit>> Commits;  // the last 20; absent when the log failed
};

// One line of git's name-status output: the status letters ("M", "A", "R100") and the path (for a
// rename or copy, the new one).
struct GitNameStatus {
  std::string Status;
  std::string Path;
};

ProjectGitState readGitStatus(const base::Context& ctx, const std::string& workspace);
// "git status --porcelain" without a look into the working trees of nested repositories: what the
// state's availability and the actions' checks read.
base::Result<std::string> readGitPorcelainStatus(const base::Context& ctx, const std::string& workspace);
// The local branch names in byte order; empty when they cannot be read.
std::vector<std::string> readGitBranches(const base::Context& ctx, const std::string& workspace);
// The remote of the upstream ("origin" of "origin/main"), else "origin" when the repository has
// it, else its first remote; "" without remotes.
std::string preferredGitRemote(const base::Context& ctx, const std::string& workspace, std::string_view upstream);
// The commit named by hash, with its changed files; fails when git does not know it.
base::Result<ProjectGitCommit> readGitCommitDetails(const base::Context& ctx, const std::string& workspace,
                                                    std::string_view hash);

std::vector<GitNameStatus> parseGitNameStatus(std::string_view output);
// The diff cut after 600 lines, with a closing notice.
std::string trimGitDiff(std::string_view diff);
// The text in lower case with every character but a-z and 0-9 turned into "-", then stripped of
// "-" at both ends: "src/App.tsx" gives "src-app-tsx".
std::string gitReviewID(std::string_view text);
// A path as git prints it: names with unusual characters come in double quotes with C escapes
// ("\"\\303\\234ber.md\"" for Über.md); others as they are.
std::string unquoteGitPath(std::string_view path);

}  // namespace velmar::projectview
