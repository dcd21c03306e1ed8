// How the project view's git is kept from running a program that the workspace's repository chose.
// The repository may have been made by an agent (a "git init" in its sandbox), so its
// configuration, its attributes and its hooks are not trusted to name a command that git would run
// here, outside any sandbox, with the chairman's rights:
//
//   hooks        none run (core.hooksPath=/dev/null), the chairman's own included
//   fsmonitor    off
//   filters      a clean, smudge or process filter that the repository's configuration (its own
//                files and whatever they include) defines or redefines runs as the chairman's
//                configuration has it, or not at all
//   signatures   log and show verify none; gpg.program and its kin are the chairman's, else git's
//   credentials  helpers, askpass and the ssh command are the chairman's only; the git:// proxy
//                is the environment's GIT_PROXY_COMMAND or none (core.gitProxy is not read)
//   transports   ext:: (a command line as remote) and file (a repository on this disk, whose own
//                hooks would run) are refused
//   submodules   never entered by recursion (submodule.recurse=false)
//   work tree    a repository rooted in the view's folder works on that folder (--work-tree), not
//                where its core.worktree points
//
// Textconv, external diff drivers and nested repositories' working trees are kept out at each
// command line (git_review.cpp, git_handlers.cpp).
//
// The chairman's configuration is that of the scopes "system", "global" and "command" (the
// environment's GIT_CONFIG_* and GIT_CONFIG_PARAMETERS); the repository's is "local" and
// "worktree". The values given here reach git as GIT_CONFIG_COUNT entries after any the
// environment holds, so they win over every file.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/config/env.h"

namespace velmar::projectview {

// One entry of `git config --list --show-scope -z`.
struct GitConfigEntry {
  std::string Scope;
  std::string Key;  // as git prints it: section and name in lower case, a subsection as written
  std::string Value;
};

// The options that precede every git command's own arguments.
const std::vector<std::string>& gitGuardOptions();

// The entries of `git config --list --show-scope -z`; a key without a value ("[x] y") has "".
std::vector<GitConfigEntry> parseGitConfigList(std::string_view output);

// The configuration values, in order, that leave only the chairman's programs for git to run, given
// the whole configuration git would read; env is the environment git runs with (GIT_SSH,
// GIT_SSH_COMMAND).
std::vector<std::pair<std::string, std::string>> gitProgramOverrides(
    const std::vector<GitConfigEntry>& config, const config::Env& env = config::OsEnv());

// The "NAME=value" entries that hand the overrides to git after the GIT_CONFIG_COUNT entries env
// holds already, and that leave git no git:// proxy command but env's own GIT_PROXY_COMMAND.
std::vector<std::string> gitOverrideEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides,
    const config::Env& env = config::OsEnv());

}  // namespace velmar::projectview
